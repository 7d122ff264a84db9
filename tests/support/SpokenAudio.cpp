#include "support/SpokenAudio.h"

#include "support/TestAudioFiles.h"

#include <QDir>
#include <QFileInfo>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SpokenAudio {

std::vector<float> speak(const QString &sentence, int sampleRate, QString *why, const QString &voice, int wordsPerMinute,
                         bool markup)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::vector<float>{};
    };
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    // espeak-ng opens a playback stream even when it only writes a file: kept
    // off the test sound server, it never shows up in a capture test running
    // beside this one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-sound-server")));
    espeak.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("-w"), wav};
    if (!voice.isEmpty())
        arguments << QStringLiteral("-v") << voice;
    if (markup)
        arguments << QStringLiteral("-m");
    if (wordsPerMinute > 0)
        arguments << QStringLiteral("-s") << QString::number(wordsPerMinute);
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

std::vector<std::vector<float>> speakEach(const QStringList &words, int sampleRate, QString *why, const QString &voice,
                                          int wordsPerMinute)
{
    // As SSML, with a break espeak-ng keeps as over half a second of
    // silence; no word holds a silence a third as long.
    QStringList escaped;
    for (const QString &word : words)
        escaped << word.toHtmlEscaped();
    const QString text = QStringLiteral("<speak>%1</speak>").arg(escaped.join(QStringLiteral("<break time=\"700ms\"/>")));
    const std::vector<float> spoken = speak(text, sampleRate, why, voice, wordsPerMinute, true);
    if (spoken.empty())
        return {};
    float peak = 0;
    for (float s : spoken)
        peak = std::max(peak, std::abs(s));
    const auto gap = size_t(sampleRate * 3 / 10);
    std::vector<std::vector<float>> out;
    size_t first = 0, last = 0;
    bool open = false;
    for (size_t i = 0; i <= spoken.size(); ++i) {
        const bool heard = i < spoken.size() && std::abs(spoken[i]) > peak * 1e-3f;
        if (open && (i == spoken.size() || (heard && i - last > gap))) {
            out.emplace_back(spoken.begin() + ptrdiff_t(first), spoken.begin() + ptrdiff_t(last + 1));
            open = false;
        }
        if (heard && !open) {
            first = i;
            open = true;
        }
        if (heard)
            last = i;
    }
    if (out.size() != size_t(words.size())) {
        if (why)
            *why = QStringLiteral("espeak-ng's pauses between %1 words gave %2 pieces").arg(words.size()).arg(out.size());
        return {};
    }
    return out;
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

double writeMeetingRecording(const QString &path, const QStringList &ffmpegArguments, int repeats, QString *why)
{
    constexpr int kRate = 48000;
    const QString source = QFileInfo(path).dir().filePath(QStringLiteral("spoken-meeting.wav"));
    if (!QFileInfo::exists(source)) {
        const QStringList sentences{
            QStringLiteral("Good morning everyone, thanks for joining the weekly planning call today."),
            QStringLiteral("First on the list is the budget for the next quarter, which is still open."),
            QStringLiteral("Maria will send the numbers by Friday, and we review them next week."),
            QStringLiteral("The release moves to the end of the month, because testing needs more time."),
            QStringLiteral("Any questions about the plan? No? Then let us look at the hiring update."),
            QStringLiteral("That is all for today, thank you, and see you again on Monday morning."),
        };
        std::vector<double> starts, ends;
        std::vector<float> audio = sentencesWithPauses(sentences, 1.3, kRate, &starts, &ends, why);
        if (audio.empty())
            return 0;
        // Voice from the first moment to the last, as a recorder started and
        // stopped by hand keeps it: a silent start would make FFmpeg's guess
        // too long rather than too short.
        audio.resize(size_t((ends.back() + 0.05) * kRate));
        const auto lead = ptrdiff_t(std::max(0.0, starts.front() - 0.05) * double(kRate));
        audio.erase(audio.begin(), audio.begin() + lead);
        if (!TestAudioFiles::writeWav(source, audio, kRate)) {
            if (why)
                *why = QStringLiteral("cannot write ") + source;
            return 0;
        }
    }
    const double seconds = TestAudioFiles::decodedSeconds(source);
    const QStringList input{QStringLiteral("-stream_loop"), QString::number(std::max(0, repeats - 1)),
                            QStringLiteral("-i"), source};
    if (seconds <= 0 || !TestAudioFiles::runFfmpeg(input + ffmpegArguments + QStringList{path}, why, 300000))
        return 0;
    return seconds * std::max(1, repeats);
}

} // namespace SpokenAudio
