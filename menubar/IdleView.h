#pragma once

#include <QWidget>

#include "integrations/UpcomingMeeting.h"
#include "menubar/PopoverEnvironment.h"

class AppState;
class CalendarPromptView;
class MenuHeader;
class MenuRow;
class QAbstractButton;
class QVBoxLayout;
class UpcomingMeetingRow;

// The panel while nothing records: what the calendar holds next, the card of
// the meeting offered for recording, "Start recording" (Ctrl+R), up to three
// upcoming meetings to record with one click, the way to the library and the
// settings, and quit. Times are worked out again whenever the panel shows or
// the calendar or the offer changes.
class IdleView : public QWidget
{
    Q_OBJECT

public:
    IdleView(AppState &state, PopoverEnvironment environment, QWidget *parent = nullptr);

    MenuHeader *header() const { return m_header; }
    CalendarPromptView *calendarPrompt() const { return m_prompt; }
    QAbstractButton *startButton() const { return m_start; }
    QList<UpcomingMeetingRow *> upNextRows() const { return m_upNextRows; }
    bool isUpNextShown() const;
    MenuRow *searchRow() const { return m_search; }
    MenuRow *libraryRow() const { return m_library; }
    MenuRow *settingsRow() const { return m_settings; }
    MenuRow *quitRow() const { return m_quit; }

    void refresh();
    // While the setup fills the main window (onboarding), "Start recording",
    // Ctrl+R and the meetings offered record nothing, as the window's own
    // New Recording: they bring the window and its setup forward instead.
    void followOnboarding(bool shown) { m_onboardingShown = shown; }

Q_SIGNALS:
    // The main window is to come forward (after a start, or a library row).
    void openMainWindowRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void record(const std::optional<UpcomingMeeting> &meeting);

    AppState &m_state;
    PopoverEnvironment m_environment;
    MenuHeader *m_header;
    QWidget *m_promptHolder;
    CalendarPromptView *m_prompt;
    QAbstractButton *m_start;
    QWidget *m_upNext;
    QVBoxLayout *m_upNextList;
    QList<UpcomingMeetingRow *> m_upNextRows;
    MenuRow *m_search;
    MenuRow *m_library;
    MenuRow *m_settings;
    MenuRow *m_quit;
    bool m_onboardingShown = false;
};
