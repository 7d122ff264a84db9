#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A meeting's transcript as the pipeline hands it to a notes engine
// ("[83:45] Speaker 2: ..." lines, as Transcript::transcriptText writes
// them), made up at the pace of a real one: 566 lines and about 76,000
// characters an hour. Speaker 2 introduces themself in the first minute
// ("I'm Priya"); each quarter of the meeting mentions marker words of its
// own, "mk" + quarter + index (mk101 and mk102 in the first quarter when it
// has two), a few times each.
namespace LongMeetingTranscript {

inline const QString kIntroducedLabel = QStringLiteral("Speaker 2");
inline const QString kIntroducedName = QStringLiteral("Priya");

struct Line {
    int second = 0; // from the meeting's start
    QString speaker;
    QString text;
};

QList<Line> lines(int minutes, int markersPerQuarter = 2, quint32 seed = 7);
// The lines as one transcript text.
QString make(int minutes, int markersPerQuarter = 2, quint32 seed = 7);

// The markers of quarter 1 to 4.
QStringList markersOfQuarter(int quarter, int markersPerQuarter = 2);

} // namespace LongMeetingTranscript
