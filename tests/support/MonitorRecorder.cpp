/*
 * Records PulseAudio monitor sources into growing mono tracks and places each track on the steady
 * clock, so that tracks from different outputs can be cut from one moment and summed. PulseAudio's
 * own loop thread fills the tracks through callbacks, while the test's thread polls and copies
 * them. Two locks divide the work: the threaded main loop's lock covers calls on the connection
 * and its streams while the loop runs, and the mutex in Impl covers samples, origins, failure
 * flags and the list of streams recorded apart. Callbacks already hold the first when they take
 * the second; the readers take the mutex alone.
 */
#include "support/MonitorRecorder.h"

#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Adds `track` into `mix` sample by sample, lengthening the mix to fit.
void addInto(std::vector<float> &mix, const std::vector<float> &track)
{
    // Both vectors start at the same moment, so an index means the same instant in each. A mix of
    // 3 samples and a track of 5 give 5, the last two from the track alone.
    if (track.size() > mix.size())
        mix.resize(track.size(), 0.0f);
    for (size_t i = 0; i < track.size(); ++i)
        mix[i] += track[i];
}

} // namespace

struct MonitorRecorder::Impl {
    // One monitor's record stream and what it delivered.
    struct Monitor {
        QString sink;
        pa_stream *stream = nullptr;
        std::vector<float> samples; // mono: the channels' mean, as a decoder's downmix
        // When the first sample played, as each delivery tells it: the server's
        // latency says when the sample at the read index played (a monitor's
        // data may come before it plays: a negative latency).
        std::vector<Clock::time_point> origins;
        bool failed = false;
        std::mutex *lock = nullptr; // the recorder's, guarding the above
    };

    // When the first sample played, by the typical word of all deliveries (a late
    // timing update misleads a few); none before the first timed delivery.
    static std::optional<Clock::time_point> origin(const Monitor &monitor)
    {
        if (monitor.origins.empty())
            return std::nullopt;
        // nth_element reorders its range, so the median is taken on a copy and the monitor keeps
        // its deliveries in order. With an even count the later middle one is taken: index 2 of 4.
        std::vector<Clock::time_point> origins = monitor.origins;
        std::nth_element(origins.begin(), origins.begin() + ptrdiff_t(origins.size() / 2), origins.end());
        return origins[origins.size() / 2];
    }

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::vector<std::unique_ptr<Monitor>> monitors;
    // Streams recorded apart as they begin on `apartSink` (its monitor: `apartSource`).
    uint32_t apartSink = PA_INVALID_INDEX;
    QByteArray apartSource;
    std::vector<std::unique_ptr<Monitor>> streams;
    // Keeps the later change events of a stream from starting a second recording; touched on the
    // loop's thread alone.
    std::set<uint32_t> recordedApart; // their indexes
    mutable std::mutex lock; // the samples and origins, read by the test's thread
    QString failure;

    // Wakes the constructor and recordStreamsBeginningOn(), which sleep in
    // pa_threaded_mainloop_wait() and then look at the state again.
    static void onContextState(pa_context *, void *self) { pa_threaded_mainloop_signal(static_cast<Impl *>(self)->loop, 0); }

    static void onRead(pa_stream *stream, size_t, void *userdata)
    {
        auto *monitor = static_cast<Monitor *>(userdata);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            const auto now = Clock::now();
            pa_usec_t latency = 0;
            int negative = 0;
            // Asked before the drop below moves the read index on, so the latency belongs to the
            // sample about to be stored at `at`. It fails until the first timing data has come;
            // such a delivery is stored but adds no origin.
            const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
            // Zero bytes mean an empty queue, and nothing is dropped then. A hole is different: it
            // has a length but null data, and must be dropped like any other delivery.
            if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0)
                break;
            const size_t frames = bytes / (2 * sizeof(float));
            {
                std::lock_guard guard(*monitor->lock);
                auto &samples = monitor->samples;
                const size_t at = samples.size();
                if (timed) {
                    // How long ago sample 0 played: the age of this delivery's first sample plus
                    // the time the track already spans. With 48000 samples stored and a latency of
                    // 20 ms that is 1.02 s before now; with a negative latency of 20 ms, 0.98 s.
                    const double played = (negative ? -1.0 : 1.0) * double(latency) / 1e6 + double(at) / kRate;
                    monitor->origins.push_back(now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(played)));
                }
                samples.resize(at + frames, 0.0f); // a hole (no data) stays silent
                const auto *stereo = static_cast<const float *>(data);
                for (size_t i = 0; data && i < frames; ++i)
                    samples[at + i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            }
            pa_stream_drop(stream);
        }
    }

    // Stereo, as the outputs are: a server's own downmix may not be a mean.
    // Small fragments, so that some delivery comes soon after its capture and
    // bounds the origin closely; a long queue, so a busy test loses nothing.
    bool record(Monitor &monitor, const QByteArray &source, uint32_t sinkInput)
    {
        // Must run with the loop's lock held or on its thread. `monitor` has to keep its address,
        // as the callbacks hold a pointer to it; the lists therefore store unique_ptrs, so that
        // growing leaves the monitors in place.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2};
        pa_buffer_attr attributes{};
        // Eight seconds of stereo floats, 3072000 bytes; the fragment below is 10 ms, 3840 bytes.
        attributes.maxlength = uint32_t(8 * kRate * 2 * sizeof(float));
        attributes.fragsize = uint32_t(kRate / 100 * 2 * sizeof(float));
        attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
        // Set before the callbacks, which lock through it.
        monitor.lock = &lock;
        monitor.stream = pa_stream_new(context, "monitor recording", &spec, nullptr);
        if (!monitor.stream)
            return false;
        // Has to precede the connect; it narrows what the monitor source delivers to this one
        // stream.
        if (sinkInput != PA_INVALID_INDEX)
            pa_stream_set_monitor_stream(monitor.stream, sinkInput);
        pa_stream_set_read_callback(monitor.stream, &Impl::onRead, &monitor);
        pa_stream_set_state_callback(monitor.stream, &Impl::onStreamState, &monitor);
        // The latency query in onRead() depends on the timing updates, interpolated between the
        // server's reports. The stream may not be moved, or the track would go on with another
        // output's sound.
        return pa_stream_connect_record(monitor.stream, source.constData(), &attributes,
                                        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE
                                                          | PA_STREAM_INTERPOLATE_TIMING))
            == 0;
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        // PipeWire tells of a new stream before it is on an output, and of its output with a change.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT
            && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) {
            if (pa_operation *op = pa_context_get_sink_input_info(c, index, &Impl::onNewSinkInput, userdata))
                pa_operation_unref(op);
        }
    }

    static void onNewSinkInput(pa_context *, const pa_sink_input_info *info, int, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        // The server ends its answer with a call without info. The output is compared before the
        // index is inserted, so a stream reported before it reaches the output isn't used up, and
        // a later change event can still start its recording.
        if (!info || info->sink != self->apartSink || !self->recordedApart.insert(info->index).second)
            return;
        const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (pid && QByteArray(pid) == QByteArray::number(qint64(::getpid())))
            return; // the program's own playback
        auto stream = std::make_unique<Monitor>();
        stream->sink = QStringLiteral("stream %1").arg(info->index);
        if (!self->record(*stream, self->apartSource, info->index))
            stream->failed = true;
        // The insertion needs the mutex because streamsSince() may be walking the list. No
        // callback can touch the new stream earlier, as they run on this same thread.
        std::lock_guard guard(self->lock);
        self->streams.push_back(std::move(stream));
    }

    // What `monitor` held from `from` on, silence before its first delivery (lock held).
    static std::vector<float> placed(const Monitor &monitor, Clock::time_point from)
    {
        const auto first = origin(monitor);
        if (!first)
            return {};
        const auto offset = std::chrono::duration<double>(*first - from).count();
        const auto shift = int64_t(std::llround(offset * kRate));
        const auto &samples = monitor.samples;
        // An origin 0.5 s after `from` puts 24000 zeros in front; one 0.25 s before it skips the
        // first 12000 samples. A track that ended before `from` gives nothing.
        if (shift >= 0) {
            std::vector<float> out(size_t(shift), 0.0f);
            out.insert(out.end(), samples.begin(), samples.end());
            return out;
        }
        if (size_t(-shift) >= samples.size())
            return {};
        return std::vector<float>(samples.begin() + ptrdiff_t(-shift), samples.end());
    }

    static void onStreamState(pa_stream *stream, void *userdata)
    {
        auto *monitor = static_cast<Monitor *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // stop() takes this callback off before it disconnects, so an orderly end doesn't mark the
        // track as failed.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            std::lock_guard guard(*monitor->lock);
            monitor->failed = true;
        }
    }
};

MonitorRecorder::MonitorRecorder(const QStringList &sinks) : d(std::make_unique<Impl>())
{
    d->loop = pa_threaded_mainloop_new();
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "monitor recorder");
    pa_context_set_state_callback(d->context, &Impl::onContextState, d.get());
    // Taken before the thread starts, so callbacks run only once the wait below, or the final
    // unlock, lets go of the lock.
    pa_threaded_mainloop_lock(d->loop);
    pa_threaded_mainloop_start(d->loop);
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        // Written only in the constructor, so the other methods read it without a lock. Once it is
        // set, waitUntilRecording() gives up at once.
        d->failure = QStringLiteral("cannot connect: ") + QString::fromUtf8(pa_strerror(pa_context_errno(d->context)));
        pa_threaded_mainloop_unlock(d->loop);
        return;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(d->context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            d->failure = QStringLiteral("the connection failed");
            pa_threaded_mainloop_unlock(d->loop);
            return;
        }
        // Releases the lock while it sleeps and holds it again on return.
        pa_threaded_mainloop_wait(d->loop);
    }
    for (const QString &sink : sinks) {
        auto monitor = std::make_unique<Impl::Monitor>();
        monitor->sink = sink;
        // A monitor that couldn't be opened stays in the list, so that waitUntilRecording() can
        // name it.
        if (!d->record(*monitor, (sink + QStringLiteral(".monitor")).toUtf8(), PA_INVALID_INDEX))
            monitor->failed = true;
        d->monitors.push_back(std::move(monitor));
    }
    pa_threaded_mainloop_unlock(d->loop);
}

MonitorRecorder::~MonitorRecorder()
{
    // The loop must be stopped with its lock free, which stop() has released by then. Stopping
    // joins the thread, so the context can be taken down without the lock, and Impl goes last,
    // after everything that points to it.
    stop();
    if (d->loop) {
        pa_threaded_mainloop_stop(d->loop);
        if (d->context) {
            pa_context_disconnect(d->context);
            pa_context_unref(d->context);
        }
        pa_threaded_mainloop_free(d->loop);
    }
}

bool MonitorRecorder::waitUntilRecording(int msecs, QString *why)
{
    QDeadlineTimer deadline(msecs);
    for (;;) {
        // Collects the names still without samples; an empty string is success. A failed
        // connection ends the wait at once, while a failed stream is reported when the time is up.
        QString missing = d->failure;
        {
            std::lock_guard guard(d->lock);
            for (const auto &monitor : d->monitors)
                if (monitor->failed || monitor->samples.empty())
                    missing += QStringLiteral(" %1%2").arg(monitor->sink, monitor->failed ? QStringLiteral(" (failed)") : QString());
        }
        if (missing.isEmpty())
            return true;
        if (deadline.hasExpired() || !d->failure.isEmpty()) {
            if (why)
                *why = QStringLiteral("no delivery from:") + missing;
            return false;
        }
        QThread::msleep(10);
    }
}

bool MonitorRecorder::waitUntilPast(Clock::time_point moment, int msecs)
{
    QDeadlineTimer deadline(msecs);
    for (;;) {
        bool past = true;
        {
            std::lock_guard guard(d->lock);
            for (const auto &monitor : d->monitors) {
                // The track reaches to its origin plus its length: 96000 samples reach 2 s past
                // it. With no origin yet, the monitor counts as not there.
                const auto first = Impl::origin(*monitor);
                past = past && first
                    && *first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(monitor->samples.size()) / kRate)) >= moment;
            }
        }
        if (past)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

void MonitorRecorder::stop()
{
    if (!d->loop)
        return;
    pa_threaded_mainloop_lock(d->loop);
    // Streams that begin on the output from here on no longer match in onNewSinkInput().
    d->apartSink = PA_INVALID_INDEX;
    for (auto *list : {&d->monitors, &d->streams}) {
        for (const auto &monitor : *list) {
            if (!monitor->stream)
                continue;
            // The callbacks go first, so no delivery is added after this. The null pointer at the
            // end makes a second stop(), such as the destructor's, skip the stream.
            pa_stream_set_read_callback(monitor->stream, nullptr, nullptr);
            pa_stream_set_state_callback(monitor->stream, nullptr, nullptr);
            pa_stream_disconnect(monitor->stream);
            pa_stream_unref(monitor->stream);
            monitor->stream = nullptr;
        }
    }
    pa_threaded_mainloop_unlock(d->loop);
}

bool MonitorRecorder::recordStreamsBeginningOn(const QString &sink)
{
    if (!d->loop || !d->failure.isEmpty())
        return false;
    // Lives on this stack frame; the lambda writes to it from the loop's thread while this
    // function waits.
    struct Asked {
        Impl *self;
        uint32_t sink = PA_INVALID_INDEX;
        bool answered = false;
    } asked{d.get()};
    pa_threaded_mainloop_lock(d->loop);
    const QByteArray name = sink.toUtf8();
    pa_operation *op = pa_context_get_sink_info_by_name(
        d->context, name.constData(),
        [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
            auto *a = static_cast<Asked *>(userdata);
            if (info)
                a->sink = info->index;
            if (eol) {
                a->answered = true;
                pa_threaded_mainloop_signal(a->self->loop, 0);
            }
        },
        &asked);
    // Context changes signal the same loop, so each wake checks for the answer again; a broken
    // connection ends the wait.
    while (op && !asked.answered && PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context)))
        pa_threaded_mainloop_wait(d->loop);
    if (op)
        pa_operation_unref(op);
    // Both are in place before the subscription can bring an event, as the lock is held until the
    // end.
    d->apartSink = asked.sink;
    d->apartSource = name + ".monitor";
    pa_context_set_subscribe_callback(d->context, &Impl::onSubscription, d.get());
    if (pa_operation *subscribed = pa_context_subscribe(d->context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(subscribed);
    pa_threaded_mainloop_unlock(d->loop);
    return asked.sink != PA_INVALID_INDEX;
}

std::vector<float> MonitorRecorder::streamsSince(Clock::time_point from) const
{
    std::lock_guard guard(d->lock);
    std::vector<float> mix;
    // A stream without a timed delivery yields an empty track and leaves the mix as it is.
    for (const auto &stream : d->streams)
        addInto(mix, Impl::placed(*stream, from));
    return mix;
}

std::vector<float> MonitorRecorder::since(const QString &sink, Clock::time_point from) const
{
    std::lock_guard guard(d->lock);
    for (const auto &monitor : d->monitors)
        if (monitor->sink == sink && Impl::origin(*monitor))
            return Impl::placed(*monitor, from);
    return {};
}

std::vector<float> MonitorRecorder::mixSince(Clock::time_point from) const
{
    std::vector<float> mix;
    std::vector<QString> sinks;
    {
        // Only the names are taken under the lock: since() locks the same mutex, which isn't
        // recursive, and would hang if it were still held here.
        std::lock_guard guard(d->lock);
        for (const auto &monitor : d->monitors)
            sinks.push_back(monitor->sink);
    }
    for (const QString &sink : sinks)
        addInto(mix, since(sink, from));
    return mix;
}
