#pragma once

#include "platform/SampleWriter.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Writes interleaved float audio into an AAC ".m4a" file (FFmpeg, native aac
// encoder) on a thread of its own.
//
// The producer (one real-time capture thread) only copies into a preallocated
// single-producer/single-consumer ring: append() never allocates, locks or
// touches the file. The writer thread converts with one continuous resampler
// per file, encodes and muxes fragmented MP4 (about one fragment a second,
// flushed to disk as it goes), so a file cut off by a crash stays playable up
// to its last fragment.
//
// Every append names its place on the file's timeline (in input frames); a
// gap before it is filled with silence, so dropped or late audio never shifts
// what follows.
class AacFileWriter : public SampleWriter {
public:
    enum class FinishResult { Completed, Failed, TimedOut };

    struct Settings {
        int inputSampleRate = 48000;
        int channels = 2;
        int outputSampleRate = 48000;
        int bitRate = 0;            // bits per second; 0: a fixed quality (about 96 kbit/s per channel of speech)
        double bufferSeconds = 4.0; // ring between the capture thread and the writer
    };

    // Creates the file exclusively (an existing file is never overwritten) and
    // prepares encoder and muxer. Nothing is written before startWriting().
    static std::unique_ptr<AacFileWriter> create(const QString &path, const Settings &settings, QString *error);

    ~AacFileWriter() override; // cancels when neither finished nor cancelled
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    QString path() const;
    const Settings &settings() const;
    Status status() const override;
    QString errorString() const;
    // Write errors seen (a disk that filled up); the first one fails the file.
    int writeFailures() const;

    // Writes the header and starts the writer thread.
    bool startWriting() override;

    // Producer side, from one thread at a time; real-time safe.
    bool isReadyForMoreMediaData(int frames) const override;
    // Queues `frames` frames to start at `position` on the timeline. A gap
    // after the previous append becomes silence; a block reaching back before
    // the end of the previous one loses its overlapping start. Returns false
    // (and queues nothing) when the ring is full or the file has failed.
    bool append(const float *interleaved, int frames, int64_t position) override;
    // Where the next append continues the timeline without a gap.
    int64_t nextPosition() const;

    // Called once, on the writer thread, when a write fails; the file has
    // been cut back to the end of its last complete fragment by then.
    void setFailureHandler(std::function<void(const QString &)> handler);
    // Called on the writer thread about every 10 ms: a non-real-time place for
    // the producer's owner to log what its capture thread noted.
    void setHousekeeping(std::function<void()> housekeeping);

    // Writes what is queued, flushes the encoder and closes the file. Waits at
    // most `timeout`; after that the writer thread is left to end on its own
    // and the fragments already on disk stay playable.
    FinishResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Stops without finishing and removes the file.
    void cancel();

    // Frames the writer thread has encoded (silence included), at the input rate.
    int64_t framesWritten() const;

    struct Impl;

private:
    explicit AacFileWriter(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};
