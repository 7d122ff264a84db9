#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "model/Meeting.h"

// Generated meetings for library-file tests and benchmarks: every field set,
// `segments` transcript segments each, insights without parts (so a list read
// back compares equal), dates in whole seconds. `seed` varies titles and times.
// Header-only so that benchmarks can use it without the test libraries.
namespace SampleMeetings {

using namespace Qt::StringLiterals;

inline Meeting meeting(int index, int segments, int seed = 0)
{
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(index) * 86400 + seed);
    Meeting m;
    m.title = u"Meeting %1 (%2)"_s.arg(index).arg(seed);
    m.startedAt = start;
    m.endedAt = start.addSecs(3600);
    m.micAudioURL = QUrl::fromLocalFile(u"/home/user/.local/share/Brevicanto/recordings/%1.m4a"_s.arg(index));
    m.systemAudioURL = QUrl::fromLocalFile(u"/home/user/.local/share/Brevicanto/recordings/%1-system.m4a"_s.arg(index));
    Transcript transcript;
    transcript.segments.reserve(segments);
    for (int i = 0; i < segments; ++i) {
        const bool other = i % 3 != 0;
        transcript.segments.append({.startTime = i * 6.0 + 0.25,
                                    .endTime = i * 6.0 + 5.5,
                                    .speaker = other ? u"Speaker %1"_s.arg(i % 4) : u"You"_s,
                                    .speakerProfileId = other ? std::optional(u"profile-%1"_s.arg(i % 4)) : std::nullopt,
                                    .text = u"Segment %1 of meeting %2: we went over the plan and agreed on the next "
                                            "milestone before the review."_s.arg(i).arg(index)});
    }
    m.transcript = std::move(transcript);
    m.insights = MeetingInsights{.summary = u"A productive session."_s,
                                 .decisions = QList<QString>{u"Ship on Friday"_s},
                                 .openQuestions = QList<QString>{u"Budget?"_s}};
    m.transcriptionStatus = TranscriptionStatus::done;
    m.notes = u"## Summary\nA productive session.\n\n## Decisions\n- Ship on Friday"_s;
    m.notesAIRanges = {{.startLine = 0, .endLine = 2, .section = AISection::summary}};
    m.insightsStatus = InsightsStatus::done;
    m.insightsProvider = u"ollama"_s;
    m.diarizationStatus = DiarizationStatus::done;
    m.speakerCount = 4;
    m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"profile-1"_s, u"Ann"_s, 812.5, 0}, {u"profile-2"_s, u"Bo"_s, 401, 1}};
    m.folderId = u"customers"_s;
    m.tags = {u"weekly"_s};
    m.attendees = QList<Attendee>{{u"Ann"_s, u"ann@example.com"_s}};
    return m;
}

inline QList<Meeting> library(int meetings, int segments, int seed = 0)
{
    QList<Meeting> list;
    list.reserve(meetings);
    for (int i = 0; i < meetings; ++i)
        list.append(meeting(i, segments, seed));
    return list;
}

// The text as a program in another encoding writes it: each Cyrillic
// letter one byte of cp1251 (no UTF-8), every other character as it was.
inline QByteArray inCp1251(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    const QString text = QString::fromUtf8(utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const qsizetype length = QChar::isHighSurrogate(c) ? 2 : 1;
        if (c >= 0x0410 && c <= 0x044F)
            out += char(0xC0 + (c - 0x0410));
        else
            out += text.mid(i, length).toUtf8();
        i += length - 1;
    }
    return out;
}

} // namespace SampleMeetings
