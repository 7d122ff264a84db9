#pragma once

#include <QWidget>

// The program's mark on the welcome page: an opening quotation mark cut out
// of an 88-point ink square, with a soft shadow below.
class OnbBrandMark : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSide = 88;

    explicit OnbBrandMark(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
