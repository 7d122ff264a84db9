#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <QMetaType>

// What a test track's speech is heard over, or what a track without speech
// holds, at an RMS level of its own over the whole track.
struct Background {
    enum Kind {
        Silence,         // exact zeros
        WhiteNoise,      // flat, as line or converter hiss
        PinkNoise,       // falling 3 dB an octave, as a room's air
        BrownRumble,     // falling 6 dB an octave, as traffic or a desk knocked
        MainsHum,        // 50 Hz and its first harmonics, up to 200 Hz
        GroundLoopBuzz,  // 60 Hz with harmonics up to 1 kHz, well inside speech's band
        SpeechBandNoise, // white noise kept to 300-3400 Hz
        AirConditioning, // rumble and room air together
        MusicBed,        // a soft band: chords, a bass line and a plucked tune
        FanWhine,        // a fan's air and its motor's whine, a few tones that wobble
        Typing,          // keystrokes in bursts of words, each a click and its release
        Traffic,         // a street's rumble and cars passing, each a swell of tyre noise
    };
    Kind kind = Silence;
    double dbfs = -INFINITY;
    unsigned seed = 7; // of its noise, and of when keys are struck or cars pass
};
Q_DECLARE_METATYPE(Background)

namespace BackgroundSound {

// `samples` of the background at `sampleRate`, the same every time.
std::vector<float> make(const Background &sound, size_t samples, int sampleRate = 16000);

// The RMS level, in dBFS, of `count` samples from `samples` in the band where
// speech lives (300-3400 Hz, fourth-order high pass, second-order low pass).
double speechBandDb(const float *samples, size_t count, int sampleRate = 16000);

// `samples` as the far side of a call comes through a telephone line or a
// narrow-band codec: kept to 300-3400 Hz, then coded and decoded as G.711
// mu-law, which turns every sample under about -72 dBFS into an exact zero.
void overCallLine(std::vector<float> &samples, int sampleRate = 16000);

} // namespace BackgroundSound
