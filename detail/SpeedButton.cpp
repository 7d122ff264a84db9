/*
 * Shows the player's playback rate and lets a menu change it. A menu entry only calls the player;
 * the label, the menu and the size follow when playbackRateChanged comes back. The button so shows
 * what the player reports, wherever the change came from. The player is held by reference and must
 * outlive the button.
 */
#include "detail/SpeedButton.h"

#include <QMenu>
#include <QPainter>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "detail/MeetingMenuEntries.h"
#include "detail/MeetingPlayer.h"

namespace {

QFont labelFont()
{
    return PLFont::make(PLFontFamily::Sans, SpeedButton::kTextSize, QFont::Medium);
}

} // namespace

SpeedButton::SpeedButton(MeetingPlayer &player, QWidget *parent) : PLButton(parent), m_player(player)
{
    setObjectName(QStringLiteral("speedButton"));
    setToolTip(tr("Playback speed"));
    setAccessibleName(tr("Playback speed"));
    m_menu = new QMenu(this);
    // Has to be read before rebuildMenu, which ticks the entry that matches m_rate.
    m_rate = m_player.playbackRate();
    rebuildMenu();
    connect(&m_player, &MeetingPlayer::playbackRateChanged, this, [this](float rate) {
        m_rate = rate;
        setAccessibleDescription(text());
        rebuildMenu();
        updateGeometry();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height() + 2))); });
    setAccessibleDescription(text());
}

const QList<float> &SpeedButton::rates()
{
    static const QList<float> values{0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    return values;
}

QString SpeedButton::rateLabel(float rate)
{
    const double value = rate;
    // %g drops trailing zeros, so 1.5 does not become 1.500000; 2.0 equals its truncated value and
    // prints as 2.
    const QString number = value == std::trunc(value) ? QString::asprintf("%.0f", value) : QString::asprintf("%g", value);
    return number + QChar(0x00D7);
}

void SpeedButton::rebuildMenu()
{
    // A chosen entry may be what changed the rate.
    MeetingMenuEntries::clear(m_menu);
    for (const float rate : rates()) {
        // The rate is captured by value because the loop variable is gone when the entry is
        // chosen.
        QAction *action = m_menu->addAction(rateLabel(rate), this, [this, rate] { m_player.setPlaybackRate(rate); });
        action->setCheckable(true);
        // Floats are compared with a small tolerance. A rate outside the list, such as 1.1, leaves
        // every entry unticked.
        action->setChecked(std::fabs(rate - m_rate) < 0.001f);
    }
}

QSize SpeedButton::sizeHint() const
{
    // Measured in the font that paintButton draws with; a change to one needs the other.
    const QSizeF text = textSize(this->text(), labelFont());
    return {int(std::ceil(text.width() + 2 * kPaddingX)), int(std::ceil(text.height() + 2 * kPaddingY))};
}

void SpeedButton::paintButton(QPainter &painter)
{
    const QRectF frame = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::withOpacity(PLColor::ink4(), 0.12));
    painter.drawPath(PLShape::continuousRoundedRect(frame, kRadius));
    drawCenteredText(painter, frame, text(), labelFont(), PLColor::ink3Text());
}
