#pragma once

// Keeps a mix below full scale. The gain drops at once to what the loudest
// sample of a frame allows and recovers smoothly afterwards, so a quiet track
// raised by its gain cannot clip when its speaker later gets loud, and the
// sum of two tracks cannot either.
class PeakLimiter {
public:
    explicit PeakLimiter(int sampleRate, float ceiling = 0.98f, double releaseSeconds = 0.25);

    // Limits `frames` interleaved frames in place.
    void process(float *interleaved, int frames, int channels);
    void reset() { m_gain = 1.0f; }
    float gain() const { return m_gain; }
    float ceiling() const { return m_ceiling; }

private:
    float m_ceiling;
    float m_release; // share of the distance to unity gain recovered per frame
    float m_gain = 1.0f;
};
