/*
 * Declares a fixed-size keycap widget whose text is given at construction and has no setter.
 */
#pragma once

#include <QWidget>

// A keycap showing one key of a shortcut ("Ctrl", "F").
class Kbd : public QWidget
{
    Q_OBJECT

public:
    // Applied on both sides, so it adds 8 to the width, and kPaddingV adds 2 to the height.
    static constexpr qreal kPaddingH = 4;
    static constexpr qreal kPaddingV = 1;
    static constexpr qreal kRadius = 3;
    static constexpr qreal kOutline = 0.5;

    explicit Kbd(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};
