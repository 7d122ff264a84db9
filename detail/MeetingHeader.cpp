/*
 * Lays out an editable title, a menu and a row of pills for one meeting, and keeps them in step
 * with AppState. setMeeting() stores a copy of the meeting and feeds the three children; a library
 * change fetches the meeting again by its id and goes through the same method, while recording
 * changes touch the menu alone. Edits travel the other way: Return trims the draft and sends it to
 * AppState, without changing the stored copy.
 */
#include "detail/MeetingHeader.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLTextStyleModifier.h"
#include "detail/MeetingMetaPills.h"
#include "detail/MeetingMoreMenu.h"
#include "detail/MeetingTitleField.h"
#include "detail/NotesHeroPane.h"
#include "state/AppState.h"

namespace {

constexpr int kSideInset = 24;
constexpr int kBottomInset = 12;
constexpr int kSpacing = 12;

} // namespace

MeetingHeader::MeetingHeader(AppState &state, MeetingCommands commands, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("meetingHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSideInset, 0, kSideInset, kBottomInset);
    column->setSpacing(kSpacing);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_title = new MeetingTitleField(this);
    m_title->setObjectName(QStringLiteral("meetingTitle"));
    m_title->setFrame(false);
    m_title->setFont(PLTextStyleModifier(PLTextStyle::heroDisplay).font());
    m_title->setAccessibleName(tr("Meeting title"));
    m_title->setTextMargins(0, 0, 0, 0);
    applyTitleColor();
    connect(m_title, &QLineEdit::returnPressed, this, &MeetingHeader::commitTitle);
    // The stored meeting is read when the menu entry is chosen, not when the menu is built, so the
    // signal carries the id of the meeting shown at that moment.
    m_more = new MeetingMoreMenu(m_state, std::move(commands), [this] {
        if (m_meeting)
            Q_EMIT deleteRequested(m_meeting->id);
    }, this);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_more, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    m_pills = new MeetingMetaPills(m_state, this);
    column->addWidget(m_pills);

    connect(&m_state, &AppState::meetingsChanged, this, [this] {
        if (!m_meeting)
            return;
        // A meeting no longer in the library gives no value here, and the header stays on its last
        // copy.
        if (const std::optional<Meeting> current = m_state.meeting(m_meeting->id))
            setMeeting(*current);
    });
    connect(&m_state, &AppState::recordingStateChanged, this, &MeetingHeader::refreshMenu);
    connect(&m_state, &AppState::activeMeetingIdChanged, this, &MeetingHeader::refreshMenu);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &MeetingHeader::applyTitleColor);
}

void MeetingHeader::setMeeting(const Meeting &meeting)
{
    // Another title (a rename from elsewhere, another meeting) replaces the
    // draft, also an edit not yet saved.
    if (!m_meeting || m_meeting->title != meeting.title) {
        // The comparison is with the stored title, not with the field. With "Sync" stored and
        // "Sync 2" typed, a library change that leaves the title at "Sync" keeps the draft.
        m_title->setText(meeting.title);
        m_title->setCursorPosition(0);
    }
    // Stored after the comparison above, which needs the old title, and before refreshMenu(),
    // which reads the new meeting.
    m_meeting = meeting;
    m_pills->setMeeting(meeting);
    refreshMenu();
}

std::optional<QUuid> MeetingHeader::meetingId() const
{
    return m_meeting ? std::optional(m_meeting->id) : std::nullopt;
}

QString MeetingHeader::draftTitle() const
{
    return m_title->text();
}

QString MeetingHeader::trimmedTitle(const QString &draft)
{
    qsizetype start = 0;
    qsizetype end = draft.size();
    // A tab is a control character, not a space separator, so it is named separately. Line breaks
    // fall in neither case and stay.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(draft.at(start)))
        ++start;
    while (end > start && blank(draft.at(end - 1)))
        --end;
    // For " \tWeekly sync " (14 characters) start is 2 and end is 13, which keeps 11 characters.
    // An all-blank draft gives an empty string, as start reaches end.
    return draft.mid(start, end - start);
}

void MeetingHeader::commitTitle()
{
    if (!m_meeting)
        return;
    const QString title = trimmedTitle(m_title->text());
    // A blank or unchanged title is not sent on, and the field keeps the text as typed.
    if (title.isEmpty() || title == m_meeting->title)
        return;
    m_state.renameMeeting(title, m_meeting->id);
}

void MeetingHeader::refreshMenu()
{
    if (m_meeting)
        m_more->setMeeting(*m_meeting, NotesHeroPane::isLiveMeeting(m_state, m_meeting->id));
}

void MeetingHeader::applyTitleColor()
{
    // The palette holds fixed colours, so this runs again at an appearance change. Starting from
    // the field's own palette leaves its other roles alone.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::Text, PLColor::ink1());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    m_title->setPalette(palette);
}
