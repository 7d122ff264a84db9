#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "integrations/UpcomingMeeting.h"

class AppSettings;
class QCheckBox;
class QLabel;
class PLFilledButton;
class PLSecondaryButton;

// The card that offers to record a calendar meeting about to start: when it
// starts, its title, time, conference service or calendar and invitee count,
// "Don't record", "Record this meeting" and the auto-record checkbox. It only
// shows what it is given and reports the choices through its signals.
class CalendarPromptView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString meetingTitle;
        QString meetingTime; // shown verbatim
        QString meetingApp;  // shown verbatim
        int attendeeCount = 0;
        int minutesUntilStart = 0; // 0 or less once the meeting has begun
    };

    static constexpr int kWidth = 300;
    static constexpr int kInset = 16;
    static constexpr qreal kCornerRadius = 10;
    static constexpr qreal kShadowOpacity = 0.15;
    static constexpr qreal kShadowBlur = 12;
    static constexpr qreal kShadowOffsetY = 4;

    explicit CalendarPromptView(QWidget *parent = nullptr);

    void setContent(const Content &content);
    Content content() const { return m_content; }

    // The checkbox, kept equal to calendarAutoStartOnPrompt both ways.
    void bindAutoRecord(AppSettings &settings);
    bool autoRecordEnabled() const;

    // What the menu-bar popover shows for a pending prompt at `now`.
    static Content contentFor(const UpcomingMeeting &meeting, const QDateTime &now);
    // "Starting now", "Starts in 1 minute", "Starts in N minutes" (shown in upper case).
    static QString leadTimeText(int minutesUntilStart);
    static QString subtitleText(const QString &meetingTime, const QString &meetingApp, int attendeeCount);

Q_SIGNALS:
    void recordRequested();
    void dismissRequested();
    void autoRecordToggled(bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    Content m_content;
    QLabel *m_leadTime;
    QLabel *m_title;
    QLabel *m_subtitle;
    PLSecondaryButton *m_dismiss;
    PLFilledButton *m_record;
    QCheckBox *m_autoRecord;
};
