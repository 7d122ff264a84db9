/*
 * Lays out one permission as a symbol tile, a title with its tag, a description and a trailing
 * widget that depends on the status. The constructor builds the fixed parts once; setStatus() then
 * refreshes the description and replaces the trailing widget when accessoryFor() yields a
 * different accessory. An undecided permission that can be granted leads to the grant callback, a
 * denied or restricted one to the settings callback.
 */
#include "onboarding/OnbPermissionRow.h"

#include <QHBoxLayout>
#include <QAbstractButton>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "onboarding/OnbSecondaryButton.h"

namespace {

using Status = OnboardingState::PermissionStatus;

// A symbol and a short text side by side, spacing 5, in one colour (the text
// in that colour's deeper text shade where it has one).
QWidget *markedText(const QString &symbol, qreal symbolSize, const QString &text, const QFont &font,
                    PLColorToken color)
{
    // Made without a parent: it belongs to the caller until setStatus() puts it under the row. The
    // symbol and label are children of the box and go with it.
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new MenuSymbol(symbol, symbolSize, color, QSize(14, 14), box));
    row->addWidget(new MenuLabel(text, font, PLColor::textToken(color), box));
    box->setAccessibleName(text);
    return box;
}

QWidget *grantedBadge()
{
    QFont font = MenuFont::system(11, QFont::DemiBold, 0.6);
    // Capitalization affects only the drawing, so the label's text and the accessible name remain
    // "Granted".
    font.setCapitalization(QFont::AllUppercase);
    QWidget *badge = markedText(QStringLiteral("checkmark"), 11, QStringLiteral("Granted"), font, PLColorToken::ok);
    badge->setObjectName(QStringLiteral("grantedBadge"));
    return badge;
}

} // namespace

OnbPermissionRow::OnbPermissionRow(Content content, std::function<void()> grant, std::function<void()> openSettings,
                                   QWidget *parent)
    : OnbSurface({}, parent), m_content(std::move(content)), m_grant(std::move(grant)),
      m_openSettings(std::move(openSettings))
{
    setAccessibleName(m_content.title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);

    auto *tile = new OnbSurface({8, PLColorToken::bgSunken, PLColorToken::bgSunken, 0, false}, this);
    tile->setFixedSize(36, 36);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new MenuSymbol(m_content.symbol, 18, PLColorToken::ink2, QSize(22, 22), tile), 0,
                          Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(new MenuLabel(m_content.title, MenuFont::system(14, QFont::DemiBold, -0.14),
                                       PLColorToken::ink1, this));
    titleLine->addWidget(new OnbTag(m_content.tag, m_content.tone, this));
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    m_description = new MenuLabel(m_content.description, MenuFont::system(12), PLColorToken::ink3Text, this);
    m_description->setWordWrap(true);
    text->addWidget(m_description);
    row->addLayout(text, 1);

    // Starts empty and holds one accessory widget at a time, put there by setStatus().
    m_trailing = new QHBoxLayout;
    row->addLayout(m_trailing);
    // Until a status is reported the row counts as undecided, showing the grant button or, if the
    // permission is not grantable, the checking note.
    setStatus(Status::notDetermined);
}

// `grantable` matters only while the permission is undecided. Denied with grantable true still
// gives settingsButton.
OnbPermissionRow::Accessory OnbPermissionRow::accessoryFor(Status status, bool grantable)
{
    switch (status) {
    case Status::granted:
        return Accessory::grantedBadge;
    case Status::denied:
    case Status::restricted:
        return Accessory::settingsButton;
    case Status::notDetermined:
        break;
    }
    return grantable ? Accessory::grantButton : Accessory::checkingNote;
}

QString OnbPermissionRow::description() const
{
    return m_description->text();
}

void OnbPermissionRow::setStatus(Status status)
{
    const Accessory accessory = accessoryFor(status, m_content.grantable);
    const bool denied = status == Status::denied || status == Status::restricted;
    // A permission without a text for the denied case keeps its ordinary description.
    m_description->setText(denied && !m_content.deniedDescription.isEmpty() ? m_content.deniedDescription
                                                                             : m_content.description);
    // Going from denied to restricted ends here, as both map to settingsButton, and the button
    // stays in place. m_hasStatus lets the first call through whatever m_accessory holds.
    if (m_hasStatus && accessory == m_accessory)
        return;
    m_hasStatus = true;
    m_accessory = accessory;
    // The old button may be the one whose click got here: it goes once the click is over.
    if (m_accessoryWidget) {
        // Hidden and taken out of the layout at once, because deletion waits for the event loop
        // and the old widget would otherwise stand beside the new one.
        m_accessoryWidget->hide();
        m_trailing->removeWidget(m_accessoryWidget);
        m_accessoryWidget->deleteLater();
    }
    // The badge and the note have no button, so without this reset m_button would still point at a
    // widget about to be deleted.
    m_button = nullptr;
    switch (accessory) {
    case Accessory::grantedBadge:
        m_accessoryWidget = grantedBadge();
        break;
    case Accessory::grantButton:
        // The callback is passed without a move, since a later return to this state builds a new
        // button from it.
        m_button = new OnbSecondaryButton(QStringLiteral("Grant access"), {}, false, m_grant);
        m_accessoryWidget = m_button;
        break;
    case Accessory::settingsButton:
        m_button = new OnbSecondaryButton(m_content.settingsTitle, {}, false, m_openSettings);
        m_accessoryWidget = m_button;
        break;
    case Accessory::checkingNote:
        m_accessoryWidget = markedText(QStringLiteral("info.circle"), 11, QStringLiteral("Checking\u2026"),
                                       MenuFont::system(11, QFont::Medium), PLColorToken::ink3);
        break;
    }
    // The accessory was created without a parent; from here the row owns it and deletes it if no
    // later status does. setParent() also leaves a widget hidden, which is why show() follows.
    m_accessoryWidget->setParent(this);
    m_trailing->addWidget(m_accessoryWidget, 0, Qt::AlignVCenter);
    m_accessoryWidget->show();
}
