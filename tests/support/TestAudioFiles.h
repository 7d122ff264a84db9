#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Audio fixtures written by the tests themselves: exact PCM in WAV files, and
// other containers/codecs produced from them by the ffmpeg command-line tool.
namespace TestAudioFiles {

// 16-bit PCM WAV (or 32-bit float WAV when `asFloat`, to keep exact values);
// `samples` is interleaved when channels > 1, values in [-1, 1].
bool writeWav(const QString &path, const std::vector<float> &samples, int sampleRate, int channels = 1,
              bool asFloat = false);

// A file's bytes (empty when it cannot be read), and a file written anew
// with `bytes`: for recordings cut or damaged by hand.
QByteArray fileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// Runs `ffmpeg -nostdin -v error -y <arguments>`; returns false and sets `why` on failure.
bool runFfmpeg(const QStringList &arguments, QString *why = nullptr, int timeoutMs = 60000);

// The seconds of audio the ffmpeg command-line tool decodes from the file's
// first audio stream: what another player would play of it (0 when it
// refuses the file).
double decodedSeconds(const QString &path, int timeoutMs = 60000);

// A sine tone at `amplitude`, `seconds` long.
std::vector<float> sine(double frequency, double seconds, int sampleRate, float amplitude);

} // namespace TestAudioFiles
