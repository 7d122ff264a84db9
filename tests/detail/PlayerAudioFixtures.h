#pragma once

// Generated recordings for the meeting player's tests.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "model/Meeting.h"
#include "support/TestAudioFiles.h"

namespace PlayerAudioFixtures {

// One stretch of a recording: a sine at `frequency` Hz (0: silence).
struct Stretch {
    double frequency;
    double seconds;
    float amplitude;
};

inline std::vector<float> stretches(std::initializer_list<Stretch> parts, int rate = 48000)
{
    std::vector<float> out;
    for (const Stretch &part : parts) {
        const size_t count = size_t(std::llround(part.seconds * rate));
        for (size_t i = 0; i < count; ++i)
            out.push_back(part.frequency > 0 ? float(part.amplitude * std::sin(2 * M_PI * part.frequency * double(i) / rate)) : 0.0f);
    }
    return out;
}

// A rising chirp: no stretch of it looks like another, so any offset shows.
inline std::vector<float> chirp(double seconds, float amplitude, int rate = 48000)
{
    std::vector<float> out(size_t(std::llround(seconds * rate)));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        out[i] = float(amplitude * std::sin(2 * M_PI * (200 * t + 400 * t * t)));
    }
    return out;
}

// Mono 32-bit float WAV (exact values), or AAC in .m4a made from it when `aac`.
inline QString writeRecording(const QDir &dir, const QString &name, const std::vector<float> &samples, bool aac = false,
                              int rate = 48000)
{
    const QString wav = dir.filePath(name + QStringLiteral(".wav"));
    if (!TestAudioFiles::writeWav(wav, samples, rate, 1, true))
        return {};
    if (!aac)
        return wav;
    const QString m4a = dir.filePath(name + QStringLiteral(".m4a"));
    QString why;
    if (!TestAudioFiles::runFfmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac"),
                                    QStringLiteral("-b:a"), QStringLiteral("192k"), m4a},
                                   &why))
        return {};
    return m4a;
}

inline Meeting meetingWith(const QString &micPath, const QString &systemPath)
{
    Meeting meeting;
    meeting.title = QStringLiteral("Playback");
    if (!micPath.isEmpty())
        meeting.micAudioURL = QUrl::fromLocalFile(micPath);
    if (!systemPath.isEmpty())
        meeting.systemAudioURL = QUrl::fromLocalFile(systemPath);
    return meeting;
}

} // namespace PlayerAudioFixtures
