/*
 * Carries a tally of cut-off engine work from one run of the program to the next, in two string
 * lists of the defaults store. The constructor takes a snapshot of both lists, givesUp copies into
 * m_counted what is to be kept, and save writes that back, so save belongs after the last givesUp.
 * markUnderWay edits the stored list directly.
 */
#include "state/EngineInterruptions.h"

#include "platform/DefaultsStore.h"

namespace {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

EngineInterruptions::EngineInterruptions(DefaultsStore &defaults, Keys keys)
    : m_defaults(defaults)
    , m_keys(keys)
    , m_cutOff(defaults.stringListValue(QString::fromLatin1(keys.underWay)).value_or(QStringList{}))
    , m_earlier(defaults.stringListValue(QString::fromLatin1(keys.interrupted)).value_or(QStringList{}))
{
}

bool EngineInterruptions::givesUp(const QUuid &meetingId)
{
    const QString id = idText(meetingId);
    const bool cutOff = m_cutOff.contains(id);
    const qsizetype earlier = m_earlier.count(id);
    // With two earlier counts and a fresh mark the third cut-off gives up. Nothing is added to
    // m_counted then, so save forgets the meeting's tally.
    if (cutOff && earlier >= kMostInterruptions)
        return true;
    for (qsizetype i = 0; i < earlier + (cutOff ? 1 : 0); ++i)
        m_counted.append(id);
    return false;
}

void EngineInterruptions::save()
{
    const QString countKey = QString::fromLatin1(m_keys.interrupted);
    if (m_counted != m_earlier) {
        if (m_counted.isEmpty())
            m_defaults.remove(countKey);
        else
            m_defaults.setStringList(countKey, m_counted);
    }
    // Removes the whole key, so marks this run set before save would go too.
    if (!m_cutOff.isEmpty())
        m_defaults.remove(QString::fromLatin1(m_keys.underWay));
}

void EngineInterruptions::markUnderWay(DefaultsStore &defaults, Keys keys, const QUuid &meetingId, bool underWay)
{
    const QString key = QString::fromLatin1(keys.underWay);
    QStringList ids = defaults.stringListValue(key).value_or(QStringList{});
    const QString id = idText(meetingId);
    // Once for each piece: a retry's may begin before the one it replaces has answered.
    if (underWay)
        ids.append(id);
    else if (!ids.removeOne(id))
        return;
    if (ids.isEmpty())
        defaults.remove(key);
    else
        defaults.setStringList(key, ids);
}
