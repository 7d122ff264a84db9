#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class UpdateService;

// The About page: the version and the update checks.
class AboutTab : public QWidget
{
    Q_OBJECT

public:
    explicit AboutTab(UpdateService &updates, QWidget *parent = nullptr);

    QCheckBox *automaticChecks() const { return m_automatic; }
    QString lastCheckText() const;

private:
    void refresh();

    UpdateService &m_updates;
    QCheckBox *m_automatic = nullptr;
    QLabel *m_lastCheck = nullptr;
};
