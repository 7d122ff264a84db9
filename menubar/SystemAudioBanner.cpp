/*
 * Shows a warning symbol and a short wrapped message on a faint tint. Callers can build the
 * message with one of the two prefix functions and then hand it to setText(), which adds nothing
 * itself. The banner does not decide when it is visible.
 */
#include "menubar/SystemAudioBanner.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLTextLabel.h"

SystemAudioBanner::SystemAudioBanner(QWidget *parent)
    : QWidget(parent), m_text(new PLTextLabel(QString(), PLTextStyle::uiSmall, PLColorToken::ink3Text, this))
{
    m_text->setWordWrap(true);
    m_text->setMaximumLines(kMaximumLines);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // Top alignment keeps the symbol beside the first line when the message wraps to a second.
    row->addWidget(new MenuSymbol(QStringLiteral("exclamationmark.triangle.fill"), 11, PLColorToken::warn, QSize(14, 16), this),
                   0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QString SystemAudioBanner::textFor(const QString &message)
{
    // "No device" becomes "System audio: No device".
    return QStringLiteral("System audio: ") + message;
}

QString SystemAudioBanner::microphoneTextFor(const QString &message)
{
    return QStringLiteral("Microphone: ") + message;
}

void SystemAudioBanner::setText(const QString &text)
{
    m_text->setText(text);
    // The banner's accessible name follows the label, so it has to be renewed with each new text.
    setAccessibleName(m_text->text());
}

QString SystemAudioBanner::text() const
{
    return m_text->text();
}

void SystemAudioBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The tint is 6% of the warning colour, so what lies behind the banner shows through.
    painter.fillRect(rect(), PLColor::withOpacity(PLColor::warn(), kFillOpacity));
}
