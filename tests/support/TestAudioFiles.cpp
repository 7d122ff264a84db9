/*
 * Assembles WAV files in memory, makes sine samples to fill them, and runs the ffmpeg command-line
 * tool as a child process to convert or decode files. Samples travel as floats until writeWav
 * turns them into little-endian bytes, so the files come out the same on any host. The functions
 * share no state and can be called in any order. Failure shows in the return value: false, an
 * empty array or 0 seconds.
 */
#include "support/TestAudioFiles.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TestAudioFiles {

namespace {

void appendLE32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLE16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

bool writeWav(const QString &path, const std::vector<float> &samples, int sampleRate, int channels, bool asFloat)
{
    const int bytesPerSample = asFloat ? 4 : 2;
    // The vector holds the values of all channels, so the channel count does not enter here.
    const quint32 dataBytes = quint32(samples.size() * size_t(bytesPerSample));
    QByteArray out;
    out.reserve(int(44 + dataBytes));
    out.append("RIFF", 4);
    // RIFF sizes leave out the tag and the size field itself: of the 44 header bytes, 36 remain to
    // be counted with the data.
    appendLE32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    appendLE32(out, 16);
    appendLE16(out, asFloat ? 3 : 1); // IEEE float or integer PCM
    appendLE16(out, quint16(channels));
    appendLE32(out, quint32(sampleRate));
    appendLE32(out, quint32(sampleRate * channels * bytesPerSample));
    appendLE16(out, quint16(channels * bytesPerSample));
    appendLE16(out, quint16(bytesPerSample * 8));
    out.append("data", 4);
    appendLE32(out, dataBytes);
    for (float sample : samples) {
        if (asFloat) {
            char bytes[4];
            qToLittleEndian(sample, bytes);
            out.append(bytes, 4);
        } else {
            // Clamping comes before the conversion because a value beyond full scale would not fit
            // in 16 bits. The scale is symmetric: -1.0 becomes -32767, and 0.5 becomes 16384.
            appendLE16(out, quint16(qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
        }
    }

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool runFfmpeg(const QStringList &arguments, QString *why, int timeoutMs)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                             QStringLiteral("-y")} + arguments);
    // False both when ffmpeg cannot be started and when it exceeds timeoutMs; a process still
    // running is killed as the QProcess is destroyed on return.
    const bool finished = ffmpeg.waitForFinished(timeoutMs);
    if (finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
        return true;
    if (why)
        *why = QStringLiteral("ffmpeg %1 failed: %2")
                   .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(ffmpeg.readAllStandardError()));
    return false;
}

double decodedSeconds(const QString &path, int timeoutMs)
{
    constexpr int kRate = 48000;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"), QStringLiteral("f32le"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QString::number(kRate),
                  QStringLiteral("pipe:1")});
    // QProcess keeps reading the output while it waits: no full pipe stalls it.
    ffmpeg.waitForFinished(timeoutMs);
    // Mixing down to mono leaves one 4-byte float per instant, so 384000 bytes are 96000 samples,
    // or 2 seconds. The exit code is not consulted: a damaged file counts for as much as ffmpeg
    // could decode.
    return double(ffmpeg.readAllStandardOutput().size()) / double(sizeof(float)) / kRate;
}

std::vector<float> sine(double frequency, double seconds, int sampleRate, float amplitude)
{
    // The cast drops a fraction of a sample: 0.5 s at 48000 Hz gives 24000 values, and a length
    // under one sample gives none.
    std::vector<float> out(size_t(seconds * sampleRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate));
    return out;
}

} // namespace TestAudioFiles
