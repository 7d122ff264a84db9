#pragma once

#include <QWidget>

#include "design/PLColorToken.h"

// The speaker under the playhead: a coloured dot and the speaker's label on
// a capsule.
class NowPlayingSpeakerChip : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kDot = 6;
    static constexpr qreal kSpacing = 6;
    static constexpr qreal kTextSize = 11;

    explicit NowPlayingSpeakerChip(QWidget *parent = nullptr);

    void setSpeaker(const QString &name, PLColorToken color);
    QString name() const { return m_name; }
    PLColorToken color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    PLColorToken m_color = PLColorToken::spk4;
};
