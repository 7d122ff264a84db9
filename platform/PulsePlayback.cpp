/*
 * Plays audio through PulseAudio by letting the server pull it. open() starts the main loop,
 * connects a context and creates a paused stream. From then on the server's write requests reach
 * onWrite(), which has the fill handler write straight into the server's buffer. State callbacks
 * wake whichever call is waiting on the loop and record a broken stream or connection in `failed`.
 * The loop's lock orders the calling thread against the callbacks, which PulseAudio runs with that
 * lock held. The loop outlives close(), so a later open() only makes a new context and stream.
 */
#include "platform/PulsePlayback.h"

#include <algorithm>

#include "platform/AppIdentity.h"
#include "platform/Log.h"

#include "platform/PulseMainLoop.h"

#include <atomic>

BREVICANTO_LOG_CATEGORY(lcPulsePlayback, "PulsePlayback")

using LoopLock = PulseMainLoop::Lock;

struct PulsePlayback::Impl {
    pa_threaded_mainloop *loop = nullptr;
    // Stays true from the first successful start until destruction; close() has nothing to end
    // before that.
    bool loopRunning = false;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    FillHandler fill;
    int sampleRate = 0;
    // Bytes of one sample for every channel: 8 for stereo, as a float takes 4.
    size_t frameBytes = 0;
    // Atomic because callbacks set it on the loop's thread while hasFailed() reads it without the
    // lock.
    std::atomic<bool> failed{false};

    void signal() { pa_threaded_mainloop_signal(loop, 0); }

    void await(pa_operation *operation) { PulseMainLoop::await(loop, context, operation); }

    // Ends the wait in setPaused() and flush(); the result flag is ignored, so a refused request
    // wakes them as well.
    static void onSuccess(pa_stream *, int, void *userdata) { static_cast<Impl *>(userdata)->signal(); }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->failed = true;
        self->signal();
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            qCWarning(lcPulsePlayback) << "The playback stream ended:" << errorText(pa_context_errno(pa_stream_get_context(s)));
            self->failed = true;
        }
        self->signal();
    }

    // Fills up to `requested` bytes, in several rounds if the server's buffer is smaller than
    // that. Runs on the loop's thread, or on the caller's through writeNow(), with the lock held
    // either way.
    static void onWrite(pa_stream *s, size_t requested, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        while (requested >= self->frameBytes) {
            void *data = nullptr;
            size_t bytes = requested;
            if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data)
                return;
            // Whole frames only: for stereo, 4100 bytes become 4096, which is 512 frames.
            bytes -= bytes % self->frameBytes;
            if (bytes == 0) {
                // A buffer taken with begin_write must be written or cancelled before leaving.
                pa_stream_cancel_write(s);
                return;
            }
            pa_usec_t latency = 0;
            int negative = 0;
            int64_t queued = 0;
            // Latency is in microseconds: 20000 at 48000 Hz gives 960 frames. Without timing yet,
            // or with a negative latency, `queued` stays 0.
            if (pa_stream_get_latency(s, &latency, &negative) == 0 && !negative)
                queued = int64_t(latency * uint64_t(self->sampleRate) / PA_USEC_PER_SEC);
            const int asked = int(bytes / self->frameBytes);
            // Clamped so that a wrong count from the handler can't make the write run past the
            // buffer.
            const int filled = std::clamp(self->fill(static_cast<float *>(data), asked, queued), 0, asked);
            if (filled == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            bytes = size_t(filled) * self->frameBytes;
            // Fewer frames than asked means the handler has no more for now; asking again at once
            // would only repeat that.
            if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0 || filled < asked)
                return;
            // The minimum keeps the unsigned count from wrapping below zero.
            requested -= std::min(requested, bytes);
        }
    }

    void closeStream()
    {
        if (!stream)
            return;
        // Callbacks go first: disconnecting ends the stream, which onStreamState() would otherwise
        // log and count as a failure. PulseMainLoop::release() clears the read callback, not the
        // write callback used here.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void closeContext()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Connects to the server (lock held); returns 0 or an error code.
    int connectContext()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), AppIdentity::kName);
        if (!context)
            return PA_ERR_INTERNAL;
        // Set before connecting, since PulseMainLoop::connect() sleeps until this callback
        // signals. On failure the context stays in place for open() to release.
        pa_context_set_state_callback(context, &Impl::onContextState, this);
        return PulseMainLoop::connect(loop, context);
    }

    // Creates the stream corked on the default sink (lock held); returns 0 or an error code.
    int openStream(int channels, int bufferFrames)
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), uint8_t(channels)};
        if (!pa_sample_spec_valid(&spec))
            return PA_ERR_INVALID;
        pa_channel_map map;
        pa_channel_map_init_auto(&map, uint32_t(channels), PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(context, "Playback", &spec, &map);
        if (!stream)
            return pa_context_errno(context);
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_write_callback(stream, &Impl::onWrite, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // The buffer size aimed for, in bytes: 1024 stereo frames make 8192. The fields set to -1
        // are left to the server.
        attr.tlength = uint32_t(bufferFrames) * uint32_t(frameBytes);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // No device and no "don't move": the stream follows the default output.
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                                             | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return pa_context_errno(context) ? pa_context_errno(context) : PA_ERR_UNKNOWN;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                return 0;
            if (!PA_STREAM_IS_GOOD(state))
                return pa_context_errno(context) ? pa_context_errno(context) : PA_ERR_UNKNOWN;
            // Waiting gives up the lock, so the loop's thread can run the callback that changes
            // the state and signals.
            pa_threaded_mainloop_wait(loop);
        }
    }
};

PulsePlayback::PulsePlayback()
    : d(std::make_unique<Impl>())
{
    d->loop = pa_threaded_mainloop_new();
}

PulsePlayback::~PulsePlayback()
{
    // Must come before the stop: close() takes the lock and gives it back, and stopping the loop
    // with the lock held would deadlock.
    close();
    if (!d->loop)
        return;
    if (d->loopRunning)
        pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

QString PulsePlayback::errorText(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

int PulsePlayback::open(int sampleRate, int channels, int bufferFrames, FillHandler fill, QString *error)
{
    // Called with the lock held, or before the loop runs.
    auto fail = [this, error](int code) {
        d->closeStream();
        d->closeContext();
        if (error)
            *error = errorText(code);
        return code;
    };
    if (!d->loop || !fill || channels <= 0 || sampleRate <= 0)
        return fail(PA_ERR_INVALID);
    // Reopening replaces the former stream and connection; this also clears the former handler.
    close();
    if (!d->loopRunning) {
        if (pa_threaded_mainloop_start(d->loop) < 0)
            return fail(PA_ERR_INTERNAL);
        d->loopRunning = true;
    }
    LoopLock lock(d->loop);
    // Handler, rate and frame size are set before the stream exists, because onWrite() may use
    // them while openStream() is still waiting.
    d->fill = std::move(fill);
    d->sampleRate = sampleRate;
    d->frameBytes = sizeof(float) * size_t(channels);
    d->failed = false;
    if (const int rc = d->connectContext(); rc != 0)
        return fail(rc);
    if (const int rc = d->openStream(channels, bufferFrames); rc != 0)
        return fail(rc);
    return 0;
}

void PulsePlayback::close()
{
    if (!d->loopRunning)
        return;
    // Holding the lock means no callback is in the middle of a fill, so the handler can be cleared
    // below. The fill handler itself must not call this, as the lock can't be taken on the loop's
    // own thread.
    LoopLock lock(d->loop);
    d->closeStream();
    d->closeContext();
    d->fill = nullptr;
}

bool PulsePlayback::isOpen() const
{
    // Stays true after a failure, until close() or another open() lets go of the stream;
    // hasFailed() tells the two apart.
    return d->stream != nullptr;
}

bool PulsePlayback::hasFailed() const
{
    return d->failed;
}

void PulsePlayback::setPaused(bool paused)
{
    if (!d->stream)
        return;
    LoopLock lock(d->loop);
    d->await(pa_stream_cork(d->stream, paused ? 1 : 0, &Impl::onSuccess, d.get()));
}

void PulsePlayback::flush()
{
    if (!d->stream)
        return;
    LoopLock lock(d->loop);
    d->await(pa_stream_flush(d->stream, &Impl::onSuccess, d.get()));
}

void PulsePlayback::writeNow()
{
    if (!d->stream)
        return;
    LoopLock lock(d->loop);
    const size_t room = pa_stream_writable_size(d->stream);
    // size_t(-1) is PulseAudio's error value, not a size. The handler runs on the calling thread
    // here, and the lock keeps it from running on the loop's thread at the same time.
    if (room != size_t(-1) && room > 0)
        Impl::onWrite(d->stream, room, d.get());
}
