#pragma once

#include <QWidget>

class AppState;
class PLFilledButton;

// Start and stop in one place: "New Recording" while nothing records (also
// after a failed start), "Stop Recording" while recording, and a disabled
// button while a start or stop is under way.
class RecordControl : public QWidget
{
    Q_OBJECT

public:
    explicit RecordControl(AppState &state, QWidget *parent = nullptr);

    PLFilledButton *startButton() const { return m_start; }
    PLFilledButton *stopButton() const { return m_stop; }

private:
    void refresh();

    AppState &m_state;
    PLFilledButton *m_start = nullptr;
    PLFilledButton *m_stop = nullptr;
};
