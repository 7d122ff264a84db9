#pragma once

#include <QAbstractButton>

// A small on/off switch: a rounded track (the accent colour when on) with a
// white knob at the end that is on. Click, Space or Return flips it; the
// owner binds `toggled` to the value it stands for.
class PLSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr QSize kSize{30, 18};

    explicit PLSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
