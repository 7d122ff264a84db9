#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A meeting's transcript as the pipeline hands it to a notes engine
// ("[83:45] Speaker 2: ..." lines, as Transcript::transcriptText writes
// them), made up at the pace of a real one: 566 lines and about 76,000
// characters an hour in English and German; in Japanese (a business
// meeting's words, kanji-heavy), Korean and Chinese, lines as long as make
// them about as many tokens an hour as real meetings in those languages take
// (Phi-3: about 21,000 an hour in Japanese, 47,000 in Korean); Japanese as
// spoken, with kana and commas around the same words, in lines as long as
// English ones. Speaker 2
// introduces themself in the first minute ("I'm Priya", "ich bin Priya",
// "Priyaです", "저는 Priya입니다", "我是Priya"); each quarter
// of the meeting mentions marker words of its own, "mk" + quarter + index
// (mk101 and mk102 in the first quarter when it has two), a few times each.
namespace LongMeetingTranscript {

enum class Language { English, German, Japanese, SpokenJapanese, Korean, Chinese };

inline const QString kIntroducedLabel = QStringLiteral("Speaker 2");
inline const QString kIntroducedName = QStringLiteral("Priya");

struct Line {
    int second = 0; // from the meeting's start
    QString speaker;
    QString text;
};

QList<Line> lines(int minutes, int markersPerQuarter = 2, quint32 seed = 7, Language language = Language::English);
// The lines as one transcript text.
QString make(int minutes, int markersPerQuarter = 2, quint32 seed = 7, Language language = Language::English);
QString join(const QList<Line> &lines);

// The markers of quarter 1 to 4.
QStringList markersOfQuarter(int quarter, int markersPerQuarter = 2);

} // namespace LongMeetingTranscript
