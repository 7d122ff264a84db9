#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Records from the PulseAudio server (PipeWire's pulse server included) on a
// threaded main loop of its own: one record stream at a time, as interleaved
// 32-bit float at the rate and channel count asked for (the server converts).
//
// Streams are opened on an explicitly named source and may never be moved by
// the server: when a device goes away the stream ends rather than silently
// continuing on another device (a microphone in place of a monitor, say).
// To record what the computer plays, follow the default sink: the capture then
// reopens on the monitor of each new default output by itself.
class PulseCapture {
public:
    struct SourceFormat {
        QString name;
        int sampleRate = 0;
        int channels = 0;
        bool isMonitor = false; // the monitor of a sink, not a real input
        QString description;    // the device's name for people ("Built-in Audio Analog Stereo")
        bool operator==(const SourceFormat &) const = default;
    };

    enum class Event {
        DefaultSinkChanged,   // the default output changed (a following capture has moved)
        DefaultSourceChanged, // the default input changed
        DeviceListChanged,    // a sink or source appeared or went away
        StreamLost,           // the record stream ended and could not be reopened
    };

    // Called on the capture thread for every block: at most `maxFrames` frames.
    // `samples` is null for a hole (frames the server lost); `streamStart` is true
    // for the first block of each newly opened stream.
    using DataHandler = std::function<void(const float *samples, int frames, bool streamStart)>;
    // Called on the main-loop thread; it must not call back into this object.
    using EventHandler = std::function<void(Event)>;

    PulseCapture();
    ~PulseCapture();
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    // Connects to the server. Returns 0 or a PulseAudio error code, with its text in `error`.
    int connect(QString *error = nullptr);
    // Ends the stream and the connection: nothing of it runs or wakes until
    // the next connect(). The handlers go; ignoreServerChangeEvents() stays.
    void disconnect();
    bool isConnected() const;

    QString defaultSourceName();
    QString defaultSinkName();
    std::optional<SourceFormat> sourceFormat(const QString &sourceName);
    // The monitor source of a sink (empty when the sink does not exist).
    QString monitorOfSink(const QString &sinkName);
    // A sink's name for people (empty when the sink does not exist).
    QString sinkDescription(const QString &sinkName);

    void setEventHandler(EventHandler handler);
    // Acts as if the server never sent its change events (PipeWire's server
    // sometimes does not): defaults are then learnt from sink and source
    // changes and from looking now and then. For tests.
    void ignoreServerChangeEvents();

    // Opens a record stream on `sourceName` and waits until it runs.
    // Returns 0 or a PulseAudio error code (text in `error`).
    int startRecording(const QString &sourceName, int sampleRate, int channels, int blockFrames,
                       DataHandler handler, QString *error = nullptr);
    // Opens a record stream on the default sink's monitor and keeps following the default sink.
    int startRecordingDefaultOutput(int sampleRate, int channels, int blockFrames, DataHandler handler,
                                    QString *error = nullptr);
    // Ends the stream; no data callback runs once this returns.
    void stopRecording();
    bool isRecording() const;
    QString recordingSource() const;

    static QString errorText(int code);

    struct Impl;

private:
    struct SinkNames {
        QString monitor;
        QString description;
    };
    SinkNames sinkNames(const QString &sinkName);

    std::unique_ptr<Impl> d;
};
