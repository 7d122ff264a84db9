#pragma once

#include <QWidget>

class MenuLabel;

// One line of a list: a dash, then the text, wrapping as far as it needs.
class OnbBullet : public QWidget
{
    Q_OBJECT

public:
    explicit OnbBullet(const QString &text, QWidget *parent = nullptr);

    QString text() const;

private:
    MenuLabel *m_text;
};
