#pragma once

#include <QWidget>

class AppState;
class QListWidget;
class PLTextLabel;

// The library content of the main window until the library screens arrive:
// starting and stopping a recording, the recording state and the meetings in
// library order, kept current from the application state.
class LibraryPlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit LibraryPlaceholderPage(AppState &state, QWidget *parent = nullptr);

    QListWidget *meetingList() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    PLTextLabel *m_status = nullptr;
    QListWidget *m_list = nullptr;
};
