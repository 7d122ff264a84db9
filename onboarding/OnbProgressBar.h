#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// A thin progress bar (4 points) with an optional monospaced figure beside
// it, set aside at least 96 points so changing figures never move the bar.
class OnbProgressBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLabelMinimumWidth = 96;

    OnbProgressBar(double value, std::optional<QString> label, QWidget *parent = nullptr);

    void setValue(double value);
    void setLabel(std::optional<QString> label);
    double value() const { return m_value; }
    std::optional<QString> label() const { return m_label; }
    // The value drawn: between 0 and 1; below 0 is 0, 1 or more (or NaN) is 1.
    static double clamped(double value);
    // The filled part of the bar in the widget.
    QRectF fillRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF barRect() const;

    double m_value;
    std::optional<QString> m_label;
};
