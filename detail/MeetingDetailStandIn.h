#pragma once

#include <QWidget>

class AppState;
class PLTextLabel;
class QPlainTextEdit;

// Stands in the detail column for the meeting detail screen until that screen
// exists: the title and the notes of the current meeting (the selected one,
// else the one being recorded), read-only, kept current. The detail screen
// replaces this class and its use in DetailHost.
class MeetingDetailStandIn : public QWidget
{
    Q_OBJECT

public:
    explicit MeetingDetailStandIn(AppState &state, QWidget *parent = nullptr);

    QString title() const;
    QString notes() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    PLTextLabel *m_title = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
