#pragma once

#include <QList>

#include "design/PLButton.h"

class MeetingPlayer;
class QMenu;

// The playback speed as a compact label ("1×", "1.25×") that opens a menu of
// the six speeds; the current one carries a check mark.
class SpeedButton : public PLButton
{
    Q_OBJECT

public:
    static constexpr qreal kTextSize = 11;
    static constexpr qreal kPaddingX = 6;
    static constexpr qreal kPaddingY = 2;
    static constexpr qreal kRadius = 4;

    explicit SpeedButton(MeetingPlayer &player, QWidget *parent = nullptr);

    static const QList<float> &rates();
    // "1×", "0.75×", "1.5×": whole rates without decimals, others as short as they go.
    static QString rateLabel(float rate);

    QString text() const { return rateLabel(m_rate); }
    // The menu as it stands (rebuilt when the rate changes).
    QMenu *menu() const { return m_menu; }

    QSize sizeHint() const override;

protected:
    qreal cornerRadius() const override { return kRadius; }
    void paintButton(QPainter &painter) override;

private:
    void rebuildMenu();

    MeetingPlayer &m_player;
    float m_rate = 1.0f;
    QMenu *m_menu = nullptr;
};
