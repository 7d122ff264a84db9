/*
 * Builds a row of at most two pills from a meeting's speaker names. This happens once, in the
 * constructor, so a changed meeting needs a new widget. names takes the first source that has
 * entries: speaker profiles, then attendees, then the bare count. It and namedSpeakerCount both
 * ask localTalkTime whether to add the local speaker, which keeps the list and the number in step.
 */
#include "detail/SpeakersPill.h"

#include <QHBoxLayout>
#include <QMenu>

#include "detail/BatchSegmentRow.h"
#include "detail/MetaPill.h"

SpeakersPill::SpeakersPill(const Meeting &meeting, int visibleLimit, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("speakersPill"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QStringList all = names(meeting);
    if (all.isEmpty()) {
        // The explicit hide() keeps the widget hidden when its parent is shown. The pill and menu
        // pointers stay null on this path, so users of the accessors must check them.
        hide();
        return;
    }
    const QStringList shown = all.mid(0, visibleLimit);
    m_names = new MetaPill({QStringLiteral("person.2")}, shown.join(QStringLiteral(", ")), this);
    row->addWidget(m_names);
    // With a limit of 2 and five names, two are shown and the other three go into the menu behind
    // "+3".
    if (all.size() > visibleLimit) {
        const QStringList extras = all.mid(visibleLimit);
        m_overflow = new MetaPill({}, QStringLiteral("+%1").arg(extras.size()), this);
        m_overflow->setAccessibleName(tr("%n more speakers", nullptr, int(extras.size())));
        m_menu = new QMenu(m_overflow);
        for (const QString &name : extras)
            m_menu->addAction(name);
        m_overflow->setMenu(m_menu);
        row->addWidget(m_overflow);
    }
}

// No value and zero mean different things: the first local segment fills the optional even if it
// lasts 0 seconds. Callers test for presence, so such a speaker still counts.
std::optional<double> SpeakersPill::localTalkTime(const Meeting &meeting)
{
    if (!meeting.transcript)
        return std::nullopt;
    std::optional<double> seconds;
    for (const TranscriptSegment &segment : meeting.transcript->segments) {
        // A segment that ends before it starts adds 0 instead of lowering the sum: 2 to 5 and 7 to
        // 6 give 3 seconds.
        if (segment.speaker == QLatin1String(BatchSegmentRow::kLocalSpeaker))
            seconds = seconds.value_or(0) + std::max(0.0, segment.endTime - segment.startTime);
    }
    return seconds;
}

int SpeakersPill::namedSpeakerCount(const Meeting &meeting)
{
    if (!meeting.speakerProfiles || meeting.speakerProfiles->isEmpty())
        return 0;
    // Three profiles plus local lines in the transcript give 4.
    return int(meeting.speakerProfiles->size()) + (localTalkTime(meeting) ? 1 : 0);
}

QStringList SpeakersPill::names(const Meeting &meeting)
{
    QStringList result;
    if (meeting.speakerProfiles && !meeting.speakerProfiles->isEmpty()) {
        // The speaker list holds the voices of the computer's output; the
        // microphone's speaker is "You", counted in the detected number too.
        QList<MeetingSpeakerInfo> speakers = *meeting.speakerProfiles;
        if (const std::optional<double> local = localTalkTime(meeting))
            speakers.append({.name = QString::fromUtf8(BatchSegmentRow::kLocalSpeaker), .talkTimeSeconds = *local});
        // Sorting comes after the local speaker is appended, so that one is also placed by talk
        // time. The list is a copy, so the meeting keeps its own order.
        MeetingSpeakerInfo::sortByTalkTimeDescending(speakers);
        for (const MeetingSpeakerInfo &speaker : std::as_const(speakers))
            result.append(speaker.name);
    } else if (meeting.attendees && !meeting.attendees->isEmpty()) {
        for (const Attendee &attendee : *meeting.attendees)
            result.append(attendee.name);
    } else if (meeting.speakerCount && *meeting.speakerCount >= 1) {
        // One entry holding the whole phrase, not one entry per speaker.
        result.append(tr("%n speakers", nullptr, *meeting.speakerCount));
    }
    return result;
}
