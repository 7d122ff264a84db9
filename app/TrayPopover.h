#pragma once

#include <QWidget>

class AppState;
class PLTextLabel;

// The panel that opens under the tray icon. Until the menu-bar screens arrive
// it shows the recording state, starts and stops a recording, and offers to
// open the main window and the settings, and to quit.
class TrayPopover : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 280;

    explicit TrayPopover(AppState &state, QWidget *parent = nullptr);

    // Shows the panel next to `anchor` (the tray icon's area, global
    // coordinates; empty when the tray does not tell), kept on that screen.
    void popUp(const QRect &anchor);
    QString statusText() const;

Q_SIGNALS:
    void openMainWindowRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    PLTextLabel *m_status = nullptr;
};
