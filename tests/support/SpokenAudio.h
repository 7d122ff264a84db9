#pragma once

#include <QString>

#include <vector>

// Real speech for voice-activity tests: espeak-ng reads a sentence aloud, and
// ffmpeg turns its voice into mono float samples at the rate asked for.
namespace SpokenAudio {

// Empty (and `why` set) when espeak-ng or ffmpeg fails. `voice` is one of
// espeak-ng's (-v), such as "en+whisper"; its default when empty.
std::vector<float> speak(const QString &sentence, int sampleRate, QString *why = nullptr, const QString &voice = {});

// Sentences separated by `pauseSeconds` of silence, with that much silence
// before the first and after the last. `starts` and `ends` receive where each
// sentence's voice begins and ends, in seconds (espeak-ng's own trailing
// silence belongs to the pause after it).
std::vector<float> sentencesWithPauses(const QStringList &sentences, double pauseSeconds, int sampleRate,
                                       std::vector<double> *starts = nullptr, std::vector<double> *ends = nullptr,
                                       QString *why = nullptr);

} // namespace SpokenAudio
