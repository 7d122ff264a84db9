#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Audio file decoding over FFmpeg (libavformat, libavcodec, libswresample).
// Reads any container/codec FFmpeg knows (wav, m4a/aac, mp3, aiff, caf, ...).
//
// Two ways in:
//  - AudioDecoder::decodeMono(path, rate): the whole file as float mono samples
//    at the requested rate (16 kHz for the speech engines).
//  - AudioDecoder::open(path): a reader that keeps the file open, reports the
//    native format and reads frames at the file's own rate from any position
//    (used to sample short windows of a long recording without decoding all of it),
//    or streams it from a position at any rate (playback).

struct AudioFileInfo {
    int sampleRate = 0;
    int channels = 0;
    // Frames at the native rate: the container's duration when it records
    // one, else (no duration, or one FFmpeg only guessed from the bitrate)
    // the sum of the packets' durations, read once when the file is opened.
    int64_t frameCount = 0;
    double durationSeconds = 0.0;
    // Set when FFmpeg refused the whole file, a fragmented one cut short, and
    // only its complete fragments are read: how many bytes they take.
    std::optional<int64_t> completeFragmentBytes;
};

// Float samples, interleaved when channels > 1, full scale 1.0.
struct DecodedAudio {
    std::vector<float> samples;
    int sampleRate = 0;
    int channels = 0;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
    int64_t frameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    double durationSeconds() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }
};

class AudioDecoder {
public:
    // Return true to stop a long decode; the result then carries kCancelledError.
    using CancelCheck = std::function<bool()>;
    static const QString kCancelledError;

    // Opens the file for frame reads. On failure returns null and sets *error.
    static std::unique_ptr<AudioDecoder> open(const QString &path, QString *error = nullptr);

    // Whole file, downmixed to mono (average of the channels) and resampled.
    static DecodedAudio decodeMono(const QString &path, int sampleRate, const CancelCheck &cancelled = {});

    // Native format of a file without decoding it.
    static std::optional<AudioFileInfo> probe(const QString &path, QString *error = nullptr);

    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    const AudioFileInfo &info() const;

    // Up to `frameCount` frames starting at `startFrame` (native rate, all channels,
    // interleaved). Fewer frames come back at the end of the file (info().frameCount
    // when known); none past it. `cancelled` is asked between decoded frames; when
    // it answers true the read stops and carries kCancelledError.
    DecodedAudio readFrames(int64_t startFrame, int64_t frameCount, const CancelCheck &cancelled = {});

    // Sequential reading for playback: seekStream() places the stream at
    // `startFrame` counted at `sampleRate` (the file is resampled when its own
    // rate differs), readStream() then returns the frames that follow, all
    // channels interleaved, without seeking again, so block boundaries are
    // seamless. readStream() comes back short only at the end of the file.
    // readFrames() in between invalidates the stream: seek it again.
    bool seekStream(int sampleRate, int64_t startFrame, QString *error = nullptr);
    DecodedAudio readStream(int64_t frameCount);

private:
    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
