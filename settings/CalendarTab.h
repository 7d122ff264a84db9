#pragma once

#include <QWidget>

#include <functional>

class AppSettings;
class CalendarService;
class QButtonGroup;
class SettingsSegmentedPicker;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
class SettingsLabel;
class SettingsToggle;
class StatusDot;

// The Calendar page. Calendars are the .ics files and http(s)/webcal
// subscriptions the user adds here (each with when it was last read or why
// it could not be), then the prompt settings: whether calendars are watched,
// whether a prompt starts the recording, how early it comes and how many
// invitees make a meeting without a video link worth recording.
class CalendarTab : public QWidget
{
    Q_OBJECT

public:
    // Asks for a calendar file; an empty string means cancelled.
    using FileChooser = std::function<QString(QWidget *parent)>;

    CalendarTab(AppSettings &settings, CalendarService *calendar, QWidget *parent = nullptr);

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    SettingsLabel *accessText() const { return m_accessText; }
    StatusDot *accessDot() const { return m_accessDot; }
    QLineEdit *locationField() const { return m_location; }
    SettingsLabel *addError() const { return m_addError; }
    // One row per added calendar, in the order they were added.
    QList<QWidget *> sourceRows() const;
    SettingsToggle *watchSwitch() const { return m_watch; }
    SettingsToggle *autoStartSwitch() const { return m_autoStart; }
    SettingsSegmentedPicker *leadTimePicker() const { return m_lead; }
    QButtonGroup *leadTimeGroup() const;
    QSpinBox *attendeeStepper() const { return m_attendees; }
    SettingsLabel *attendeeLabel() const { return m_attendeeLabel; }

    // Adds what the field holds; false (and the reason shown) when it is not a calendar.
    bool addLocation(const QString &location);

    static QString attendeeText(int count);
    // A subscription address without its query or credentials, which may carry a private token.
    static QString shownLocation(const QString &location);

private:
    void refresh();
    void rebuildSources();
    QWidget *sourceRow(const QString &location);

    AppSettings &m_settings;
    CalendarService *m_calendar;
    FileChooser m_chooseFile;
    StatusDot *m_accessDot;
    SettingsLabel *m_accessText;
    QVBoxLayout *m_sources;
    QLineEdit *m_location;
    SettingsLabel *m_addError;
    SettingsToggle *m_watch;
    SettingsToggle *m_autoStart;
    SettingsSegmentedPicker *m_lead;
    QWidget *m_leadRow;
    QSpinBox *m_attendees;
    SettingsLabel *m_attendeeLabel;
};
