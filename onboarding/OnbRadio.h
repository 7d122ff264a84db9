#pragma once

#include <QWidget>

// The round choice mark of a card: a 14-point ring, with a dot when checked.
class OnbRadio : public QWidget
{
    Q_OBJECT

public:
    explicit OnbRadio(bool checked, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked;
};
