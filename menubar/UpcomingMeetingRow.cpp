#include "menubar/UpcomingMeetingRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "menubar/MeetingStartText.h"
#include "menubar/MenuRow.h"

UpcomingMeetingRow::UpcomingMeetingRow(const UpcomingMeeting &meeting, const QDateTime &now, QWidget *parent)
    : MenuButton(parent)
    , m_meeting(meeting)
    , m_title(new MenuLabel(meeting.title, MenuFont::system(13), PLColorToken::ink1, this))
    , m_start(new MenuLabel(MeetingStartText::startTimeText(meeting.startDate), MenuFont::mono(10), PLColorToken::ink3Text,
                            this))
    , m_relative(new MenuLabel(QString(), MenuFont::system(10), PLColorToken::ink3Text, this))
    , m_record(new MenuSymbol(QStringLiteral("record.circle"), 12, PLColorToken::ink3, QSize(15, 15), this))
{
    setText(meeting.title);
    setToolTip(tr("Record this meeting"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setElided(true);

    auto *detail = new QHBoxLayout;
    detail->setSpacing(6);
    m_detail << m_start << new MenuLabel(QStringLiteral("\u00B7"), MenuFont::system(10), PLColorToken::ink4Text, this)
             << m_relative;
    if (meeting.conferenceProvider) {
        m_detail << new MenuLabel(QStringLiteral("\u00B7"), MenuFont::system(10), PLColorToken::ink4Text, this)
                 << new MenuLabel(*meeting.conferenceProvider, MenuFont::system(10, QFont::Medium), PLColorToken::accent,
                                  this);
    }
    for (MenuLabel *part : std::as_const(m_detail))
        detail->addWidget(part);
    detail->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(m_title);
    column->addLayout(detail);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(MenuRow::kOuterInset + MenuRow::kPaddingH, MenuRow::kPaddingV,
                            MenuRow::kOuterInset + MenuRow::kPaddingH, MenuRow::kPaddingV);
    row->setSpacing(10);
    row->addLayout(column, 1);
    // The flexible space of at least 6 pt, with the row's 10 pt on either side
    // (a layout adds no spacing next to a spacer).
    row->addSpacing(10 + 6 + 10);
    row->addWidget(m_record, 0, Qt::AlignVCenter);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh(now);
}

void UpcomingMeetingRow::refresh(const QDateTime &now)
{
    m_relative->setText(MeetingStartText::relativeStartText(m_meeting.startDate, now));
    setAccessibleName(tr("Record %1, %2 %3").arg(m_meeting.title, m_start->text(), m_relative->text()));
}

QString UpcomingMeetingRow::titleText() const
{
    return m_title->text();
}

QStringList UpcomingMeetingRow::detailTexts() const
{
    QStringList texts;
    for (const MenuLabel *part : m_detail)
        texts << part->text();
    return texts;
}

QColor UpcomingMeetingRow::recordMarkColor() const
{
    return m_record->resolvedTint();
}

QSize UpcomingMeetingRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize UpcomingMeetingRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void UpcomingMeetingRow::highlightChanged()
{
    m_record->setTint(isHovering() || hasKeyboardFocus() ? PLColorToken::rec : PLColorToken::ink3);
}

void UpcomingMeetingRow::paintEvent(QPaintEvent *)
{
    if (!isHovering() && !hasKeyboardFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRowHighlight(painter, MenuRow::kOuterInset, MenuRow::kRadius);
}
