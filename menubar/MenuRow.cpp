/*
 * Builds a clickable row out of child widgets on top of a button base. The base holds the title
 * text and the click handling, while the layout holds the visible symbol, label and keycaps and
 * therefore also answers the size questions. Painting adds only the highlight behind the children.
 * Disabling the row puts an opacity effect over all of it.
 */
#include "menubar/MenuRow.h"

#include <QGraphicsOpacityEffect>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "menubar/Kbd.h"

MenuRow::MenuRow(const std::optional<QString> &icon, const QString &title, const QStringList &shortcut, bool danger,
                 QWidget *parent)
    : MenuButton(parent)
    , m_icon(icon)
    , m_shortcut(shortcut)
    , m_danger(danger)
    , m_title(new MenuLabel(title, MenuFont::system(13), danger ? PLColorToken::recText : PLColorToken::ink1, this))
{
    // The base's text is what title() returns; the visible text is in the label.
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title->setWordWrap(true);
    // Mouse events pass through the label to the row, so a click on the title counts as a click on
    // the row.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    // The side margins are 6 + 12 = 18, and the title starts after the slot and the spacing: 18 +
    // 14 + 10 = 42.
    row->setContentsMargins(kOuterInset + kPaddingH, kPaddingV, kOuterInset + kPaddingH, kPaddingV);
    row->setSpacing(kSpacing);
    if (icon) {
        m_symbol = new MenuSymbol(*icon, 12, danger ? PLColorToken::rec : PLColorToken::ink3, QSize(kIconSlot, 16), this);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    } else {
        // An empty slot (not a spacer, which the row's spacing would skip), so
        // titles line up with the rows that have a symbol.
        auto *slot = new QWidget(this);
        slot->setFixedSize(kIconSlot, 1);
        row->addWidget(slot, 0, Qt::AlignVCenter);
    }
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    if (!shortcut.isEmpty()) {
        auto *keys = new QHBoxLayout;
        keys->setSpacing(2);
        for (const QString &key : shortcut)
            keys->addWidget(new Kbd(key, this));
        row->addLayout(keys);
        setToolTip(shortcut.join(QLatin1Char('+')));
    }
}

QList<Kbd *> MenuRow::keycaps() const
{
    // Finds the keycaps by parentage, so they must stay direct children of the row.
    return findChildren<Kbd *>(Qt::FindDirectChildrenOnly);
}

int MenuRow::titleX() const
{
    return m_title->geometry().x();
}

bool MenuRow::isHighlighted() const
{
    return isEnabled() && (isHovering() || hasKeyboardFocus());
}

QSize MenuRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize MenuRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

int MenuRow::heightForWidth(int width) const
{
    // A narrower row may wrap its title onto more lines, and only the layout knows the resulting
    // height.
    return layout()->heightForWidth(width);
}

void MenuRow::paintEvent(QPaintEvent *)
{
    if (!isHighlighted())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRowHighlight(painter, kOuterInset, kRadius);
}

void MenuRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled()) {
            // Setting an effect deletes the one before it, so null both restores full opacity and
            // frees the old dimming effect.
            setGraphicsEffect(nullptr);
        } else {
            auto *dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(kDisabledOpacity);
            setGraphicsEffect(dim);
        }
        update();
    }
    MenuButton::changeEvent(event);
}
