#pragma once

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <optional>

#include "bench/BenchModels.h"
#include "bench/BenchSpeech.h"
#include "support/TestAudioFiles.h"

// A 1-hour two-track meeting with turns: the benchmarks' two voices taking
// turns (speechTurns, a second's pause after each), the first on the
// microphone track and the second on the system-audio track, each track
// silent while the other speaks. Written once as 16 kHz mono WAV files into
// the benchmarks' cache.
struct HourMeeting
{
    static constexpr double kSeconds = 3600.0;
    static constexpr int kRate = 16000;

    // A stretch of one voice, in seconds from the start.
    struct Turn
    {
        double start = 0;
        double end = 0;
    };

    QString mic;
    QString system;
    double voicedShare = 0; // of the microphone track (the other's is about the same)
    QList<Turn> micTurns;
    QList<Turn> systemTurns;
};

// The voiced stretches of a track: runs of sound joined across the pauses
// within a sentence (under half a second).
inline QList<HourMeeting::Turn> voicedTurns(const std::vector<float> &samples, int rate)
{
    const size_t join = size_t(rate / 2);
    QList<HourMeeting::Turn> turns;
    size_t start = 0, lastSound = 0;
    bool open = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f)
            continue;
        if (open && i - lastSound > join) {
            turns.append({double(start) / rate, double(lastSound + 1) / rate});
            open = false;
        }
        if (!open) {
            start = i;
            open = true;
        }
        lastSound = i;
    }
    if (open)
        turns.append({double(start) / rate, double(lastSound + 1) / rate});
    return turns;
}

// The meeting, written on first use; none, and `why`, when it cannot be made.
// `seconds` makes a shorter one of the same turns, for a quick look.
inline std::optional<HourMeeting> hourMeetingWithTurns(QString *why, double seconds = HourMeeting::kSeconds)
{
    HourMeeting meeting;
    const QString length = seconds == HourMeeting::kSeconds ? QStringLiteral("hour") : QString::number(seconds) + u's';
    meeting.mic = benchCacheFile(length + QStringLiteral("-turns-mic-16k.wav"));
    meeting.system = benchCacheFile(length + QStringLiteral("-turns-system-16k.wav"));
    const SpeechTurns turns = speechTurns(HourMeeting::kRate, seconds, 1.0);
    if (turns.first.empty()) {
        *why = QStringLiteral("the speech clips made at build time cannot be read");
        return std::nullopt;
    }
    double voiced = 0;
    for (float sample : turns.first)
        voiced += sample != 0.0f ? 1.0 : 0.0;
    meeting.voicedShare = voiced / double(turns.first.size());
    meeting.micTurns = voicedTurns(turns.first, HourMeeting::kRate);
    meeting.systemTurns = voicedTurns(turns.second, HourMeeting::kRate);
    if (!QFileInfo::exists(meeting.system)) {
        for (const auto &[path, samples] : {std::pair{meeting.mic, &turns.first}, std::pair{meeting.system, &turns.second}}) {
            const QString part = path + QStringLiteral(".part.wav");
            QFile::remove(path);
            if (!TestAudioFiles::writeWav(part, *samples, HourMeeting::kRate) || !QFile::rename(part, path)) {
                *why = QStringLiteral("could not write the meeting's tracks");
                return std::nullopt;
            }
        }
    }
    return meeting;
}
