#pragma once

#include <QWidget>

class AppState;
class MeetingMetaPills;
class NotesHeroPane;
class PLTextLabel;

// Stands in the detail column for the meeting detail screen until that screen
// exists: the title and pills of the current meeting (the selected one, else
// the one being recorded) over its notes pane, kept current. The detail
// screen replaces this class and its use in DetailHost.
class MeetingDetailStandIn : public QWidget
{
    Q_OBJECT

public:
    explicit MeetingDetailStandIn(AppState &state, QWidget *parent = nullptr);

    QString title() const;
    QString notes() const;
    NotesHeroPane *notesPane() const { return m_pane; }
    MeetingMetaPills *pills() const { return m_pills; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    PLTextLabel *m_title = nullptr;
    MeetingMetaPills *m_pills = nullptr;
    NotesHeroPane *m_pane = nullptr;
};
