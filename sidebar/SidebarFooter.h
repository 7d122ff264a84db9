#pragma once

#include <QWidget>

class QAbstractButton;

// The bottom strip of the sidebar: the settings button at its right end.
class SidebarFooter : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarFooter(QWidget *parent = nullptr);

    QAbstractButton *settingsButton() const { return m_settings; }

Q_SIGNALS:
    void settingsRequested();

private:
    QAbstractButton *m_settings = nullptr;
};
