#include "support/MonitorRecorder.h"

#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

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
        std::vector<Clock::time_point> origins = monitor.origins;
        std::nth_element(origins.begin(), origins.begin() + ptrdiff_t(origins.size() / 2), origins.end());
        return origins[origins.size() / 2];
    }

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::vector<std::unique_ptr<Monitor>> monitors;
    mutable std::mutex lock; // the samples and origins, read by the test's thread
    QString failure;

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
            const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
            if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0)
                break;
            const size_t frames = bytes / (2 * sizeof(float));
            {
                std::lock_guard guard(*monitor->lock);
                auto &samples = monitor->samples;
                const size_t at = samples.size();
                if (timed) {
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

    static void onStreamState(pa_stream *stream, void *userdata)
    {
        auto *monitor = static_cast<Monitor *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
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
    pa_threaded_mainloop_lock(d->loop);
    pa_threaded_mainloop_start(d->loop);
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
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
        pa_threaded_mainloop_wait(d->loop);
    }
    // Stereo, as the outputs are: a server's own downmix may not be a mean.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2};
    // Small fragments, so that some delivery comes soon after its capture and
    // bounds the origin closely; a long queue, so a busy test loses nothing.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(8 * kRate * 2 * sizeof(float));
    attributes.fragsize = uint32_t(kRate / 100 * 2 * sizeof(float));
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    for (const QString &sink : sinks) {
        auto monitor = std::make_unique<Impl::Monitor>();
        monitor->sink = sink;
        monitor->lock = &d->lock;
        monitor->stream = pa_stream_new(d->context, "monitor recording", &spec, nullptr);
        pa_stream_set_read_callback(monitor->stream, &Impl::onRead, monitor.get());
        pa_stream_set_state_callback(monitor->stream, &Impl::onStreamState, monitor.get());
        const QByteArray source = (sink + QStringLiteral(".monitor")).toUtf8();
        if (pa_stream_connect_record(monitor->stream, source.constData(), &attributes,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE
                                                       | PA_STREAM_INTERPOLATE_TIMING)) < 0)
            monitor->failed = true;
        d->monitors.push_back(std::move(monitor));
    }
    pa_threaded_mainloop_unlock(d->loop);
}

MonitorRecorder::~MonitorRecorder()
{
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
    for (const auto &monitor : d->monitors) {
        if (!monitor->stream)
            continue;
        pa_stream_set_read_callback(monitor->stream, nullptr, nullptr);
        pa_stream_set_state_callback(monitor->stream, nullptr, nullptr);
        pa_stream_disconnect(monitor->stream);
        pa_stream_unref(monitor->stream);
        monitor->stream = nullptr;
    }
    pa_threaded_mainloop_unlock(d->loop);
}

std::vector<float> MonitorRecorder::since(const QString &sink, Clock::time_point from) const
{
    std::lock_guard guard(d->lock);
    for (const auto &monitor : d->monitors) {
        const auto first = Impl::origin(*monitor);
        if (monitor->sink != sink || !first)
            continue;
        const auto offset = std::chrono::duration<double>(*first - from).count();
        const auto shift = int64_t(std::llround(offset * kRate));
        const auto &samples = monitor->samples;
        if (shift >= 0) {
            std::vector<float> out(size_t(shift), 0.0f);
            out.insert(out.end(), samples.begin(), samples.end());
            return out;
        }
        if (size_t(-shift) >= samples.size())
            return {};
        return std::vector<float>(samples.begin() + ptrdiff_t(-shift), samples.end());
    }
    return {};
}

std::vector<float> MonitorRecorder::mixSince(Clock::time_point from) const
{
    std::vector<float> mix;
    std::vector<QString> sinks;
    {
        std::lock_guard guard(d->lock);
        for (const auto &monitor : d->monitors)
            sinks.push_back(monitor->sink);
    }
    for (const QString &sink : sinks) {
        const std::vector<float> track = since(sink, from);
        if (track.size() > mix.size())
            mix.resize(track.size(), 0.0f);
        for (size_t i = 0; i < track.size(); ++i)
            mix[i] += track[i];
    }
    return mix;
}
