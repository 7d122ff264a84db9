#pragma once

#include <QWidget>

// The capsule beside the settings window's title that says a change was
// stored: a check mark and "Saved" in the ok colour on a 12 % ok tint.
class SavedPill : public QWidget
{
    Q_OBJECT

public:
    explicit SavedPill(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal kPaddingH = 7;
    static constexpr qreal kPaddingV = 2;
    static constexpr qreal kSpacing = 4;
    static constexpr qreal kSymbolSize = 9;
    static constexpr qreal kTextSize = 10.5;

protected:
    void paintEvent(QPaintEvent *event) override;
};
