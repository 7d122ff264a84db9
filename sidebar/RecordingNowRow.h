#pragma once

#include "sidebar/SidebarNavRow.h"

class QVariantAnimation;

// "Recording now", first in the smart-list block while a meeting records: a
// solid 8 pt dot in rec with a halo (rec at 30 %, 14 pt) that grows to 1.4
// times its size while fading out, once a second, for as long as the row is
// shown; the text in sidebarItem type and rec. It has no selected look.
class RecordingNowRow : public SidebarNavRow
{
    Q_OBJECT

public:
    static constexpr int kPulseMilliseconds = 1000;

    explicit RecordingNowRow(QWidget *parent = nullptr);

    bool isPulsing() const;
    // The halo's scale and opacity at this moment of the pulse.
    qreal haloScale() const;
    qreal haloOpacity() const;

protected:
    void paintContent(QPainter &painter, const QRectF &iconFrame, qreal titleLeft) override;
    qreal contentHeight() const override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_pulse = nullptr;
};
