/*
 * Edits the calendar settings and the list of calendars. The switches, picker and spin box write
 * to AppSettings, whose change signals lead to refresh(), which sets the controls from the stored
 * values again. Locations typed or chosen all pass through addLocation() to the CalendarService,
 * and rebuildSources() recreates one row for each of its sources, also whenever the service
 * reports new meetings. The service pointer may be null: the page then still works for the
 * settings, but lists nothing and accepts no calendar.
 */
#include "settings/CalendarTab.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSecondaryButton.h"
#include "design/PLSymbol.h"
#include "integrations/CalendarService.h"
#include "model/AppSettings.h"
#include "platform/CalendarSource.h"
#include "platform/LocaleDateFormatter.h"
#include "settings/CalendarSourceStatus.h"
#include "settings/SettingsSegmentedPicker.h"
#include "settings/SettingsToggle.h"
#include "settings/StatusDot.h"
#include "design/SettingsWidgets.h"

namespace {

// The default file chooser; an empty result means cancelled, and the click handler then adds
// nothing.
QString chooseCalendarFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QObject::tr("Choose a calendar file"), QString(),
                                        QObject::tr("Calendar files (*.ics);;All files (*)"));
}

// Shows the time as well as the date, because calendars are read again within minutes and a date
// alone would not tell two reads apart.
const LocaleDateFormatter &lastReadFormatter()
{
    static const LocaleDateFormatter formatter(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::Short);
    return formatter;
}

} // namespace

CalendarTab::CalendarTab(AppSettings &settings, CalendarService *calendar, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_calendar(calendar), m_chooseFile(&chooseCalendarFile)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    page->addWidget(SettingsPage::header(
        QStringLiteral("Calendar"),
        QStringLiteral("Brevicanto watches the calendars you add here so it can prompt you to record meetings at "
                       "the right time. Your calendar data never leaves your computer.")));

    // ACCESS: the calendars themselves.
    auto *access = SettingsPage::section(this, QStringLiteral("ACCESS"));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_accessDot = new StatusDot(8);
    statusRow->addWidget(m_accessDot);
    m_accessText = SettingsPage::wrapping(QString(), 12.5, PLColorToken::ink1, this);
    statusRow->addWidget(m_accessText, 1);
    access->addLayout(statusRow);
    // Reserved for the source rows: rebuildSources() empties this layout completely, so nothing
    // else may be put into it.
    m_sources = SettingsPage::column(8);
    access->addLayout(m_sources);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_location = new QLineEdit(this);
    m_location->setAccessibleName(tr("Calendar file or address"));
    m_location->setPlaceholderText(QStringLiteral("/path/to/calendar.ics or https://\u2026"));
    addRow->addWidget(m_location, 1);
    auto *choose = new PLSecondaryButton(tr("Choose File\u2026"), this);
    choose->setAccessibleName(tr("Choose File\u2026"));
    addRow->addWidget(choose);
    auto *add = new PLSecondaryButton(tr("Add Calendar"), this);
    add->setAccessibleName(tr("Add Calendar"));
    addRow->addWidget(add);
    access->addLayout(addRow);
    m_addError = SettingsPage::wrapping(QString(), 11, PLColorToken::recText, this);
    m_addError->hide();
    access->addWidget(m_addError);
    page->addLayout(access);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *behavior = SettingsPage::section(this, QStringLiteral("BEHAVIOR"));
    m_watch = new SettingsToggle(QStringLiteral("Watch my calendar for meetings"),
                                 QStringLiteral("Required for pre-meeting prompts and auto-titles."), this);
    m_autoStart = new SettingsToggle(QStringLiteral("Auto-start recording when prompt appears"),
                                     QStringLiteral("Skip the confirmation click. Off by default."), this);
    behavior->addWidget(m_watch);
    behavior->addWidget(m_autoStart);
    page->addLayout(behavior);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *timing = SettingsPage::section(this, QStringLiteral("PROMPT TIMING"));
    auto *leadRow = new QHBoxLayout;
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(0);
    leadRow->addWidget(new SettingsLabel(QStringLiteral("Show prompt"), 12.5, QFont::Normal, PLColorToken::ink1, this));
    leadRow->addSpacing(12);
    m_lead = new SettingsSegmentedPicker(this);
    m_lead->setAccessibleName(QStringLiteral("Show prompt"));
    // The number beside each title is the lead time in minutes that is stored when the segment is
    // chosen, and the one refresh() selects it by.
    m_lead->addSegment(QStringLiteral("At meeting start"), 0);
    m_lead->addSegment(QStringLiteral("1 minute before"), 1);
    m_lead->addSegment(QStringLiteral("5 minutes before"), 5);
    leadRow->addWidget(m_lead);
    leadRow->addStretch();
    // Wrapped in a widget of its own so that refresh() can disable the label and the picker in one
    // step.
    m_leadRow = SettingsPage::wrap(leadRow);
    timing->addWidget(m_leadRow);
    page->addLayout(timing);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *which = SettingsPage::section(this, QStringLiteral("WHICH MEETINGS"));
    which->addWidget(SettingsPage::wrapping(
        QStringLiteral("A meeting is recordable if it has a video link, or this many attendees:"), 12,
        PLColorToken::ink3Text, this));
    auto *stepRow = new QHBoxLayout;
    stepRow->setSpacing(12);
    m_attendees = new QSpinBox(this);
    // The same limits are used for the clamp in refresh(); change both together.
    m_attendees->setRange(1, 10);
    m_attendees->setAccessibleName(tr("Minimum attendees"));
    stepRow->addWidget(m_attendees);
    m_attendeeLabel = new SettingsLabel(QString(), 12.5, QFont::Normal, PLColorToken::ink1, this);
    stepRow->addWidget(m_attendeeLabel);
    stepRow->addStretch();
    which->addLayout(stepRow);
    page->addLayout(which);

    // The button, the Return key and the file dialog share addLocation(), so each gets the same
    // trimming, check and error message.
    connect(add, &QAbstractButton::clicked, this, [this] { addLocation(m_location->text()); });
    connect(m_location, &QLineEdit::returnPressed, this, [this] { addLocation(m_location->text()); });
    connect(choose, &QAbstractButton::clicked, this, [this] {
        const QString file = m_chooseFile(window());
        if (!file.isEmpty())
            addLocation(file);
    });
    connect(m_watch, &SettingsToggle::toggled, &m_settings, &AppSettings::setCalendarIntegrationEnabled);
    connect(m_autoStart, &SettingsToggle::toggled, &m_settings, &AppSettings::setCalendarAutoStartOnPrompt);
    connect(m_lead, &SettingsSegmentedPicker::chosen, &m_settings,
            [this](int minutes) { m_settings.setCalendarLeadMinutes(minutes); });
    // The comparison avoids writing back a value the settings already hold.
    connect(m_attendees, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != m_settings.calendarAttendeeThreshold())
            m_settings.setCalendarAttendeeThreshold(value);
    });
    // Any of these settings may change outside this page, and each change refreshes all controls.
    // The braced list compiles only while the four signals have the same type; one with another
    // signature needs its own connect().
    for (auto signal : {&AppSettings::calendarIntegrationEnabledChanged, &AppSettings::calendarAutoStartOnPromptChanged,
                        &AppSettings::calendarLeadMinutesChanged, &AppSettings::calendarAttendeeThresholdChanged})
        connect(&m_settings, signal, this, &CalendarTab::refresh);
    if (m_calendar) {
        // Every refresh of the watcher (a calendar read, added or removed) redraws the list.
        connect(m_calendar, &CalendarService::upcomingChanged, this, &CalendarTab::rebuildSources);
        connect(m_calendar, &CalendarService::authStatusChanged, this, &CalendarTab::refresh);
    }
    rebuildSources();
    refresh();
}

QButtonGroup *CalendarTab::leadTimeGroup() const
{
    return m_lead->group();
}

// Reads the rows from the layout, top to bottom, which is the order in which the service lists its
// sources. Layout items that hold no widget are skipped.
QList<QWidget *> CalendarTab::sourceRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_sources->count(); ++i)
        if (QWidget *row = m_sources->itemAt(i)->widget())
            rows.append(row);
    return rows;
}

// Returns whether the calendar was added. On failure the typed text stays in the field so that it
// can be corrected, and the message remains until a later attempt succeeds.
bool CalendarTab::addLocation(const QString &location)
{
    // Pasted text often brings spaces or a line break along, which would otherwise become part of
    // the path or address.
    const QString trimmed = location.trimmed();
    // Without a service the right side is not evaluated, and the attempt counts as failed.
    const bool added = m_calendar && m_calendar->addSource(trimmed);
    if (added) {
        m_location->clear();
        m_addError->hide();
        // Shows the new row at once, without waiting for the service to signal a refresh.
        rebuildSources();
        refresh();
    } else {
        m_addError->setText(QStringLiteral("This is not a calendar Brevicanto can read: give an existing .ics file or "
                                           "an http(s) or webcal address that is not already in the list."));
        m_addError->show();
    }
    return added;
}

// One gives "1 attendee minimum", three gives "3 attendees minimum".
QString CalendarTab::attendeeText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" attendee") : QStringLiteral(" attendees"))
        + QStringLiteral(" minimum");
}

// A file path is shown as it is. A remote address loses its user name, password, query and
// fragment, since private feeds often carry their access key there: "/team.ics?key=1#top" is shown
// as "/team.ics". This is for display only; the service is still asked with the full location.
QString CalendarTab::shownLocation(const QString &location)
{
    const std::optional<QUrl> remote = CalendarSource::remoteAddress(location);
    if (!remote)
        return location;
    return remote->adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void CalendarTab::rebuildSources()
{
    // takeAt() removes the item from the layout and returns null once it is empty, which ends the
    // loop.
    while (QLayoutItem *item = m_sources->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once because deleteLater() waits for the event loop; until then the old
            // row would be drawn along with the new ones.
            widget->hide();
            // This can run inside the click handler of the row's own remove button, so deleting
            // the row directly would destroy the button while it is still sending its signal.
            widget->deleteLater();
        }
        // Frees only the layout item; the widget it held is deleted separately above.
        delete item;
    }
    if (m_calendar)
        for (const QString &location : m_calendar->sources())
            m_sources->addWidget(sourceRow(location));
    refresh();
}

// Uses m_calendar without a check, so it may be called only when there is a service, as
// rebuildSources() ensures.
QWidget *CalendarTab::sourceRow(const QString &location)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *texts = SettingsPage::column(2);
    const QString title = m_calendar->sourceTitle(location);
    texts->addWidget(new SettingsLabel(title, 13, QFont::Medium, PLColorToken::ink1));
    auto *where = new SettingsLabel(shownLocation(location), 11, QFont::Normal, PLColorToken::ink3Text);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(where);
    // Failure and availability are asked separately: a calendar whose latest read failed may still
    // offer the meetings of an earlier one.
    const std::optional<CalendarSource::Failure> failure = m_calendar->sourceFailure(location);
    const bool offered = m_calendar->sourceIsReadable(location);
    const QString text = CalendarSourceStatus::text(CalendarSource::remoteAddress(location).has_value(), failure, offered,
                                                    m_calendar->sourceLastRead(location), lastReadFormatter());
    SettingsLabel *status;
    if (failure)
        // Amber while its meetings are still offered, red when none are.
        status = SettingsPage::wrapping(text, 11, offered ? PLColorToken::warnText : PLColorToken::recText);
    else
        status = new SettingsLabel(text, 11, QFont::Normal, PLColorToken::ink4Text);
    status->setObjectName(QStringLiteral("sourceStatus"));
    texts->addWidget(status);
    row->addLayout(texts, 1);
    // Created without a parent; it gets one when the layout is set on a widget.
    auto *remove = new QToolButton;
    remove->setAutoRaise(true);
    remove->setIcon(PLSymbol::icon(QStringLiteral("trash"), 13, PLColor::ink3()));
    remove->setAccessibleName(tr("Remove %1").arg(title));
    remove->setToolTip(tr("Remove this calendar"));
    // The location is captured by value, because the reference belongs to the list being walked in
    // rebuildSources() and would be dangling by the time of a click.
    connect(remove, &QAbstractButton::clicked, this, [this, location] {
        m_calendar->removeSource(location);
        rebuildSources();
    });
    row->addWidget(remove, 0, Qt::AlignTop);
    QWidget *widget = SettingsPage::wrap(row);
    widget->setObjectName(QStringLiteral("calendarSource"));
    widget->setAccessibleName(title);
    return widget;
}

// Brings the status line and all setting controls in line with the service and the settings. It
// leaves the source rows alone, so rebuildSources() can call it at its end without a loop.
void CalendarTab::refresh()
{
    const CalendarService::AuthStatus status =
        m_calendar ? m_calendar->authStatus() : CalendarService::AuthStatus::NotDetermined;
    const bool anyAdded = m_calendar && !m_calendar->sources().isEmpty();
    // Full access is tested first, so the warning about added calendars appears only when the
    // service does not report it.
    if (status == CalendarService::AuthStatus::FullAccess) {
        m_accessDot->setColor(PLColorToken::ok);
        m_accessText->setText(QStringLiteral("Calendar access granted"));
    } else if (anyAdded) {
        // Added, but none of them could be read (yet): the reasons stand under each one.
        m_accessDot->setColor(PLColorToken::warn);
        m_accessText->setText(QStringLiteral("None of the added calendars could be read"));
    } else {
        // Asked before and closed without adding one is no fault: still nothing to read.
        // ink3, the faintest grey a mark stands out 3:1 in on the page.
        m_accessDot->setColor(PLColorToken::ink3);
        m_accessText->setText(QStringLiteral("No calendar added yet"));
    }

    const bool watching = m_settings.calendarIntegrationEnabled();
    m_watch->setValue(watching);
    m_autoStart->setValue(m_settings.calendarAutoStartOnPrompt());
    // Turning the watch off disables the dependent controls but keeps their values, so they are
    // back as before when it is turned on again.
    m_autoStart->setEnabled(watching);
    m_lead->setValue(int(m_settings.calendarLeadMinutes()));
    m_leadRow->setEnabled(watching);
    // Clamped as a 64-bit number before the conversion to int, so a huge stored value becomes 10
    // rather than wrapping round; 0 becomes 1.
    const int threshold = int(std::clamp<qint64>(m_settings.calendarAttendeeThreshold(), 1, 10));
    {
        // Showing a value must not store it. With 25 in the settings the box is set to 10, and
        // without the blocker its valueChanged would overwrite the 25 with 10.
        const QSignalBlocker blocker(m_attendees);
        m_attendees->setValue(threshold);
    }
    m_attendees->setEnabled(watching);
    m_attendeeLabel->setText(attendeeText(int(m_settings.calendarAttendeeThreshold())));
    m_attendeeLabel->setEnabled(watching);
}
