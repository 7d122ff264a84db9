#pragma once

#include <QListView>

#include "state/SmartListID.h"

class AppState;
class MeetingListDelegate;
class MeetingListModel;
class QVariantAnimation;

// The meeting list page of a smart list: its header with the count line, then
// its meetings newest first under their date-group captions, or its empty
// state. Clicking a row (or Return on it) opens that meeting: no smart list
// active, that meeting selected. The page follows the application state: the
// library, the folders and the recording.
class MeetingListView : public QListView
{
    Q_OBJECT

public:
    // One period of the recording dot's pulse (full to 40 % and back is two).
    static constexpr int kPulseMilliseconds = 1000;
    static constexpr qreal kPulseLowOpacity = 0.4;

    MeetingListView(AppState &state, SmartListID list, QWidget *parent = nullptr);

    SmartListID list() const;
    void setList(SmartListID list);

    MeetingListModel &listModel() const { return *m_model; }
    // The rectangle of the meeting's row in viewport coordinates (empty when not listed).
    QRect rowRect(const QUuid &meetingId) const;
    // Whether the recording dot is pulsing.
    bool isPulsing() const;

    QModelIndex indexAt(const QPoint &point) const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void openMeeting(const QModelIndex &index);
    void followPulse();
    void restyle();

    AppState &m_state;
    SmartListID m_list;
    MeetingListModel *m_model = nullptr;
    MeetingListDelegate *m_delegate = nullptr;
    QVariantAnimation *m_pulse = nullptr;
};
