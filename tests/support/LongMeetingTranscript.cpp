#include "support/LongMeetingTranscript.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace LongMeetingTranscript {

namespace {

const QStringList &words()
{
    static const QStringList list = u"we need to ship the beta before the end of the month so that customers can try "
                                    "it and tell us what works what does not and where the new dashboard feels slow "
                                    "I think the budget is fine but hiring is behind and the migration of the billing "
                                    "service still needs a plan for rollback testing on staging takes two days let "
                                    "us ask the support team about the tickets from last week because three of them "
                                    "mention the export and one mentions login problems on mobile devices yes right "
                                    "okay agreed good point maybe later tomorrow Friday next quarter design review "
                                    "roadmap priorities metrics onboarding retention pricing contract legal security"_s
                                        .split(u' ');
    return list;
}

} // namespace

QStringList markersOfQuarter(int quarter, int markersPerQuarter)
{
    QStringList markers;
    for (int i = 1; i <= markersPerQuarter; ++i)
        markers << u"mk%1%2"_s.arg(quarter).arg(i, 2, 10, QChar(u'0'));
    return markers;
}

QList<Line> lines(int minutes, int markersPerQuarter, quint32 seed)
{
    QRandomGenerator random(seed);
    const int count = minutes * 566 / 60;
    const int seconds = minutes * 60;
    QList<Line> out{{4, u"Speaker 1"_s, u"Good morning everyone, thanks for joining the planning call."_s},
                    {9, kIntroducedLabel, u"Morning all, I'm "_s + kIntroducedName + u" and I look after the data platform."_s}};
    for (int i = 2; i < count; ++i) {
        const int at = int(qint64(seconds) * i / count);
        const int quarter = std::min(4, 1 + at * 4 / seconds);
        const QString speaker = random.bounded(8) == 0 ? u"You"_s : u"Speaker %1"_s.arg(1 + random.bounded(5));
        // About 115 characters of speech a line, from a few words to a long turn.
        const int length = 20 + int(random.bounded(180));
        QString text;
        while (text.size() < length)
            text += (text.isEmpty() ? QString() : u" "_s) + words().at(random.bounded(int(words().size())));
        // Every marker of the quarter, in turn, a few times across it.
        if (i % 37 == 0) {
            const QStringList markers = markersOfQuarter(quarter, markersPerQuarter);
            text += u" about "_s + markers.at(i / 37 % markers.size());
        }
        out.append({at, speaker, text + u'.'});
    }
    return out;
}

QString make(int minutes, int markersPerQuarter, quint32 seed)
{
    QStringList out;
    for (const Line &line : lines(minutes, markersPerQuarter, seed))
        out << u"[%1:%2] "_s.arg(line.second / 60, 2, 10, QChar(u'0')).arg(line.second % 60, 2, 10, QChar(u'0'))
                   + line.speaker + u": "_s + line.text;
    return out.join(u'\n');
}

} // namespace LongMeetingTranscript
