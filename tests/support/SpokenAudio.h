#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Real speech for voice-activity tests: espeak-ng reads a sentence aloud, and
// ffmpeg turns its voice into mono float samples at the rate asked for.
namespace SpokenAudio {

// Empty (and `why` set) when espeak-ng or ffmpeg fails. `voice` is one of
// espeak-ng's (-v), such as "en+whisper"; its default when empty. A
// `wordsPerMinute` over zero sets how fast it speaks (-s; 175 by default);
// with `markup`, `sentence` is SSML.
std::vector<float> speak(const QString &sentence, int sampleRate, QString *why = nullptr, const QString &voice = {},
                         int wordsPerMinute = 0, bool markup = false);

// Each of `words` as spoken alone, trimmed to where it is heard, from one run
// of espeak-ng that pauses between them: much faster than a run each. Empty
// (and `why` set) when espeak-ng or ffmpeg fails or the pauses cannot be found.
std::vector<std::vector<float>> speakEach(const QStringList &words, int sampleRate, QString *why = nullptr,
                                          const QString &voice = {}, int wordsPerMinute = 0);

// Sentences separated by `pauseSeconds` of silence, with that much silence
// before the first and after the last. `starts` and `ends` receive where each
// sentence's voice begins and ends, in seconds (espeak-ng's own trailing
// silence belongs to the pause after it).
std::vector<float> sentencesWithPauses(const QStringList &sentences, double pauseSeconds, int sampleRate,
                                       std::vector<double> *starts = nullptr, std::vector<double> *ends = nullptr,
                                       QString *why = nullptr);

// A recording of a meeting as people import it: about 31 s of sentences
// with pauses between them (no steady tone, whose bitrate stays the same
// throughout), from the first word to the last, so its last second is heard, played
// `repeats` times over and encoded by ffmpeg with `ffmpegArguments` into
// `path`. The mono 48 kHz WAV it is made from is kept beside it and reused.
// Returns the seconds of speech written, or 0 (and `why` set) on failure.
double writeMeetingRecording(const QString &path, const QStringList &ffmpegArguments, int repeats = 1,
                             QString *why = nullptr);

} // namespace SpokenAudio
