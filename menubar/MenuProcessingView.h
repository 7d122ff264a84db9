#pragma once

#include <QWidget>

#include "menubar/PopoverEnvironment.h"

class AppState;
class MenuLabel;
class MenuRow;
class ProcessStep;

// The panel from a stop until the stopped meeting is saved: the meeting's
// title and length, its three pipeline steps, a note that the panel may be
// closed, and the way to the library.
class MenuProcessingView : public QWidget
{
    Q_OBJECT

public:
    MenuProcessingView(AppState &state, PopoverEnvironment environment, QWidget *parent = nullptr);

    std::optional<QString> statusWord() const;
    bool isMeetingShown() const;
    QString meetingTitle() const;
    std::optional<QString> lengthText() const;
    QList<ProcessStep *> steps() const { return m_steps; }
    MenuRow *libraryRow() const { return m_library; }

    void refresh();

Q_SIGNALS:
    void openMainWindowRequested();

private:
    AppState &m_state;
    PopoverEnvironment m_environment;
    MenuLabel *m_status;
    QWidget *m_meeting;
    MenuLabel *m_title;
    MenuLabel *m_length;
    QList<ProcessStep *> m_steps;
    MenuRow *m_library;
};
