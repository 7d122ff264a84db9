#include "detail/SpeakersPill.h"

#include <QHBoxLayout>
#include <QMenu>

#include "detail/MetaPill.h"

SpeakersPill::SpeakersPill(const Meeting &meeting, int visibleLimit, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("speakersPill"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QStringList all = names(meeting);
    if (all.isEmpty()) {
        hide();
        return;
    }
    const QStringList shown = all.mid(0, visibleLimit);
    m_names = new MetaPill({QStringLiteral("person.2")}, shown.join(QStringLiteral(", ")), this);
    row->addWidget(m_names);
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

QStringList SpeakersPill::names(const Meeting &meeting)
{
    QStringList result;
    if (meeting.speakerProfiles && !meeting.speakerProfiles->isEmpty()) {
        QList<MeetingSpeakerInfo> speakers = *meeting.speakerProfiles;
        MeetingSpeakerInfo::sortByTalkTimeDescending(speakers);
        for (const MeetingSpeakerInfo &speaker : std::as_const(speakers))
            result.append(speaker.name);
    } else if (meeting.attendees && !meeting.attendees->isEmpty()) {
        for (const Attendee &attendee : *meeting.attendees)
            result.append(attendee.name);
    } else if (meeting.speakerCount && *meeting.speakerCount >= 1) {
        result.append(tr("%n speakers", nullptr, *meeting.speakerCount));
    }
    return result;
}
