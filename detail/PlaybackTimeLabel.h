#pragma once

#include <QFont>
#include <QWidget>

#include "design/PLColorToken.h"

// A time of the playback footer ("12:05") in the monospaced family, so that
// the digits do not jump as they change.
class PlaybackTimeLabel : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kTextSize = 11;

    PlaybackTimeLabel(QFont::Weight weight, PLColorToken color, int minimumWidth, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    PLColorToken m_color;
    int m_minimumWidth;
    QString m_text;
};
