#pragma once

#include <QWidget>

class AppState;
class CalendarPromptView;
class PLTextLabel;

// The panel that opens under the tray icon. Until the menu-bar screens arrive
// it shows the recording state, starts and stops a recording, and offers to
// open the main window and the settings, and to quit.
class TrayPopover : public QWidget
{
    Q_OBJECT

public:
    // Wide enough for the calendar card and the space beside it.
    static constexpr int kCardMargin = 12;
    static constexpr int kWidth = 300 + 2 * kCardMargin;

    explicit TrayPopover(AppState &state, QWidget *parent = nullptr);

    // Shows the panel next to `anchor` (the tray icon's area, global
    // coordinates; empty when the tray does not tell), kept on that screen.
    void popUp(const QRect &anchor);
    QString statusText() const;
    // The calendar card; hidden while nothing is offered.
    CalendarPromptView *calendarPrompt() const { return m_calendarPrompt; }

Q_SIGNALS:
    void openMainWindowRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshCalendarPrompt();

    AppState &m_state;
    PLTextLabel *m_status = nullptr;
    QWidget *m_calendarHolder = nullptr;
    CalendarPromptView *m_calendarPrompt = nullptr;
};
