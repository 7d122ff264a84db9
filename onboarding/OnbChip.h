#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// A short text on a small rounded plate (radius 3, 5 points at the sides and
// 1 above and below), its border stroked inside at 0.5 points: the base of
// the tag and the keycap. The colours are read when painting, so a switch
// between light and dark repaints them.
class OnbChip : public QWidget
{
    Q_OBJECT

public:
    struct Colors {
        QColor text;
        QColor fill;
        QColor border; // transparent for none
    };

    OnbChip(const QString &text, const QFont &font, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    virtual Colors colors() const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
