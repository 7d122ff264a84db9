#include "menubar/CalendarPromptView.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/PLCheckBoxStyle.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFilledButton.h"
#include "design/PLSecondaryButton.h"
#include "design/PLShape.h"
#include "menubar/MeetingStartText.h"
#include "model/AppSettings.h"
#include "state/Plurals.h"

namespace {

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

CalendarPromptView::CalendarPromptView(QWidget *parent)
    : QWidget(parent)
    , m_leadTime(new QLabel(this))
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_dismiss(new PLSecondaryButton(tr("Don't record"), this))
    , m_record(new PLFilledButton(PLFilledButton::Record, tr("Record this meeting"), this))
    , m_autoRecord(new QCheckBox(tr("Auto-record when this prompt appears"), this))
{
    setFixedWidth(kWidth);
    m_leadTime->setFont(MenuFont::system(11, QFont::DemiBold, 0.8));
    m_title->setFont(MenuFont::system(16, QFont::DemiBold));
    m_subtitle->setFont(MenuFont::system(12, QFont::Normal));
    m_autoRecord->setFont(MenuFont::system(11, QFont::Normal));
    PLCheckBoxStyle::apply(m_autoRecord);
    m_title->setWordWrap(true);
    m_subtitle->setWordWrap(true);
    m_dismiss->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_record->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(m_title);
    heading->addWidget(m_subtitle);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_dismiss);
    buttons->addWidget(m_record);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(12);
    stack->addWidget(m_leadTime);
    stack->addLayout(heading);
    stack->addSpacing(4); // extra space above the buttons, on top of the stack's 12 pt
    stack->addLayout(buttons);
    stack->addWidget(m_autoRecord);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, kShadowOpacity));
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, kShadowOffsetY);
    setGraphicsEffect(shadow);

    connect(m_dismiss, &QAbstractButton::clicked, this, &CalendarPromptView::dismissRequested);
    connect(m_record, &QAbstractButton::clicked, this, &CalendarPromptView::recordRequested);
    connect(m_autoRecord, &QCheckBox::toggled, this, &CalendarPromptView::autoRecordToggled);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &CalendarPromptView::restyle);
    restyle();
    setContent({});
}

void CalendarPromptView::setContent(const Content &content)
{
    m_content = content;
    m_leadTime->setText(leadTimeText(content.minutesUntilStart).toUpper());
    m_title->setText(content.meetingTitle);
    m_subtitle->setText(subtitleText(content.meetingTime, content.meetingApp, content.attendeeCount));
}

void CalendarPromptView::bindAutoRecord(AppSettings &settings)
{
    m_autoRecord->setChecked(settings.calendarAutoStartOnPrompt());
    connect(m_autoRecord, &QCheckBox::toggled, &settings, &AppSettings::setCalendarAutoStartOnPrompt);
    connect(&settings, &AppSettings::calendarAutoStartOnPromptChanged, m_autoRecord,
            [this, &settings] { m_autoRecord->setChecked(settings.calendarAutoStartOnPrompt()); });
}

bool CalendarPromptView::autoRecordEnabled() const
{
    return m_autoRecord->isChecked();
}

CalendarPromptView::Content CalendarPromptView::contentFor(const UpcomingMeeting &meeting, const QDateTime &now)
{
    Content content;
    content.meetingTitle = meeting.title;
    content.meetingTime = MeetingStartText::timeRange(meeting.startDate, meeting.endDate);
    content.meetingApp = meeting.conferenceProvider.value_or(meeting.calendarTitle);
    content.attendeeCount = int(meeting.attendees.size());
    content.minutesUntilStart = MeetingStartText::minutesUntilStart(meeting.startDate, now);
    return content;
}

QString CalendarPromptView::leadTimeText(int minutes)
{
    if (minutes <= 0)
        return QStringLiteral("Starting now");
    if (minutes == 1)
        return QStringLiteral("Starts in 1 minute");
    return QStringLiteral("Starts in %1 minutes").arg(minutes);
}

QString CalendarPromptView::subtitleText(const QString &meetingTime, const QString &meetingApp, int attendeeCount)
{
    return meetingTime + QStringLiteral(" · ") + meetingApp + QStringLiteral(" · ")
        + Plurals::counted("%n people", attendeeCount);
}

void CalendarPromptView::restyle()
{
    setTextColor(m_leadTime, PLColor::recText());
    setTextColor(m_title, PLColor::ink1());
    setTextColor(m_subtitle, PLColor::ink2());
    setTextColor(m_autoRecord, PLColor::ink3Text());
    update();
}

void CalendarPromptView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PLShape::continuousRoundedRect(QRectF(rect()), kCornerRadius), PLColor::bgElevated());
}
