#include "support/SpokenAudio.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SpokenAudio {

std::vector<float> speak(const QString &sentence, int sampleRate, QString *why, const QString &voice)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::vector<float>{};
    };
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    QStringList arguments{QStringLiteral("-w"), wav};
    if (!voice.isEmpty())
        arguments << QStringLiteral("-v") << voice;
    espeak.start(QStringLiteral("espeak-ng"), arguments << sentence);
    if (!espeak.waitForFinished(30000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        return fail(QStringLiteral("espeak-ng failed: ") + espeak.errorString() +
                    QString::fromLocal8Bit(espeak.readAllStandardError()));

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-i"), wav, QStringLiteral("-ac"), QStringLiteral("1"),
                                            QStringLiteral("-ar"), QString::number(sampleRate), QStringLiteral("-f"),
                                            QStringLiteral("f32le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return fail(QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    if (samples.empty())
        return fail(QStringLiteral("espeak-ng produced no audio"));
    return samples;
}

std::vector<float> sentencesWithPauses(const QStringList &sentences, double pauseSeconds, int sampleRate,
                                       std::vector<double> *starts, std::vector<double> *ends, QString *why)
{
    const size_t pause = size_t(pauseSeconds * sampleRate);
    std::vector<float> audio(pause, 0.0f);
    // espeak-ng ends every sentence with about 0.3 s of silence: the places
    // given are where the voice is heard (above -50 dBFS), not its buffer's.
    const auto audible = [](float sample) { return std::abs(sample) > 0.003f; };
    for (const QString &sentence : sentences) {
        const std::vector<float> spoken = speak(sentence, sampleRate, why);
        if (spoken.empty())
            return {};
        const auto first = std::find_if(spoken.cbegin(), spoken.cend(), audible);
        const auto last = std::find_if(spoken.crbegin(), spoken.crend(), audible).base();
        if (starts)
            starts->push_back(double(audio.size() + size_t(first - spoken.cbegin())) / sampleRate);
        if (ends)
            ends->push_back(double(audio.size() + size_t(std::max(first, last) - spoken.cbegin())) / sampleRate);
        audio.insert(audio.end(), spoken.begin(), spoken.end());
        audio.insert(audio.end(), pause, 0.0f);
    }
    return audio;
}

} // namespace SpokenAudio
