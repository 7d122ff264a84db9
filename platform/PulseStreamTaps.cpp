#include "platform/PulseStreamTaps.h"

#include "platform/AppIdentity.h"
#include "platform/Log.h"
#include "platform/PulseMainLoop.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <unistd.h>

BREVICANTO_LOG_CATEGORY(lcPulseStreamTaps, "PulseStreamTaps")

using LoopLock = PulseMainLoop::Lock;

namespace {

constexpr pa_usec_t kTickMicroseconds = 20000;
// A stream whose record streams end this often before delivering anything is
// left out, rather than reopened without end.
constexpr int kMaxFailures = 3;

} // namespace

struct PulseStreamTaps::Impl {
    struct Tap {
        Impl *self = nullptr;
        int slot = 0;
        bool used = false;
        uint32_t sinkInput = PA_INVALID_INDEX;
        uint32_t sink = PA_INVALID_INDEX;
        bool corked = false;
        pa_stream *stream = nullptr;  // the record stream on its current output
        pa_stream *leaving = nullptr; // the one on its former output, until `stream` delivers
        bool firstBlock = false;      // `stream` has not delivered yet
        int failures = 0;             // record streams that ended before delivering
        QString name;
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *timer = nullptr;
    Handlers handlers;
    pa_sample_spec spec{};
    int blockFrames = 512;
    std::array<Tap, kMaxStreams> taps{};
    std::map<uint32_t, QByteArray> monitors; // sink index -> its monitor source
    // The output whose sound the microphone records (the default input is its
    // monitor, or a virtual input made from it): what plays there is the first track.
    uint32_t microphoneFeed = PA_INVALID_INDEX;
    bool feedLearnt = false;
    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));

    void signal() { pa_threaded_mainloop_signal(loop, 0); }
    bool contextGood() const { return PulseMainLoop::contextGood(context); }
    void await(pa_operation *operation) { PulseMainLoop::await(loop, context, operation); }

    // --- Taps

    Tap *tapOf(uint32_t sinkInput)
    {
        for (Tap &tap : taps)
            if (tap.used && tap.sinkInput == sinkInput)
                return &tap;
        return nullptr;
    }

    void drop(Tap &tap)
    {
        PulseMainLoop::release(tap.stream);
        PulseMainLoop::release(tap.leaving);
        const int slot = tap.slot;
        tap = Tap{this, slot};
        if (handlers.gone)
            handlers.gone(slot);
    }

    // Looks at a playback stream as the server describes it now (lock held).
    void consider(const pa_sink_input_info &info)
    {
        const char *pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (pid && ownPid == pid)
            return; // the program's own playback
        Tap *tap = tapOf(info.index);
        if (info.sink != PA_INVALID_INDEX && info.sink == microphoneFeed) {
            if (tap) {
                qCInfo(lcPulseStreamTaps).noquote() << "Leaving out" << tap->name << ": it plays into the microphone";
                drop(*tap);
            }
            return;
        }
        if (!tap) {
            if (info.sink == PA_INVALID_INDEX)
                return; // not on an output yet: its next change says where
            for (Tap &free : taps)
                if (!free.used) {
                    tap = &free;
                    break;
                }
            if (!tap) {
                qCWarning(lcPulseStreamTaps) << "Too many playback streams; not recording" << info.name;
                return;
            }
            const int slot = tap->slot;
            *tap = Tap{this, slot, true, info.index};
            const char *app = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME);
            tap->name = QString::fromUtf8(app ? app : info.name);
        }
        tap->corked = info.corked != 0;
        if (info.sink == PA_INVALID_INDEX || (info.sink == tap->sink && tap->stream))
            return;
        if (tap->failures >= kMaxFailures)
            return; // logged when it gave up
        open(*tap, info.sink);
    }

    void open(Tap &tap, uint32_t sink)
    {
        const auto monitor = monitors.find(sink);
        if (monitor == monitors.end()) {
            // An output not known yet: learn its monitor, then look at the stream again.
            lookUpSink(sink, tap.sinkInput);
            return;
        }
        pa_channel_map map;
        pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream *stream = pa_stream_new(context, "System audio", &spec, &map);
        if (!stream) {
            qCWarning(lcPulseStreamTaps) << "Cannot record" << tap.name << ":" << pa_strerror(pa_context_errno(context));
            return;
        }
        pa_stream_set_monitor_stream(stream, tap.sinkInput);
        pa_stream_set_state_callback(stream, &Impl::onStreamState, &tap);
        pa_stream_set_read_callback(stream, &Impl::onRead, &tap);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(blockFrames) * uint32_t(pa_frame_size(&spec));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, monitor->second.constData(), &attr, flags) < 0) {
            qCWarning(lcPulseStreamTaps) << "Cannot record" << tap.name << "from" << monitor->second << ":"
                                         << pa_strerror(pa_context_errno(context));
            PulseMainLoop::release(stream);
            return;
        }
        const bool moved = tap.sink != PA_INVALID_INDEX && tap.sink != sink;
        qCInfo(lcPulseStreamTaps).noquote() << (moved ? "Following" : "Recording") << tap.name << "on" << monitor->second;
        // The record stream it replaces runs on until this one delivers.
        PulseMainLoop::release(tap.leaving);
        tap.leaving = tap.stream;
        tap.stream = stream;
        tap.sink = sink;
        tap.firstBlock = true;
        handlers.opened(tap.slot);
    }

    void lookUpSink(uint32_t sink, uint32_t sinkInput)
    {
        struct Lookup {
            Impl *self;
            uint32_t sinkInput;
            bool found = false;
        };
        auto *lookup = new Lookup{this, sinkInput};
        pa_operation *op = pa_context_get_sink_info_by_index(
            context, sink,
            [](pa_context *c, const pa_sink_info *info, int eol, void *userdata) {
                auto *l = static_cast<Lookup *>(userdata);
                if (info) {
                    l->self->monitors[info->index] = QByteArray(info->monitor_source_name);
                    l->found = true;
                    return;
                }
                if (eol) {
                    // An output that is gone already: the stream's next change says where it went.
                    pa_operation *next = l->found ? pa_context_get_sink_input_info(c, l->sinkInput, &Impl::onSinkInputInfo, l->self)
                                                  : nullptr;
                    if (next)
                        pa_operation_unref(next);
                    delete l;
                }
            },
            lookup);
        if (op)
            pa_operation_unref(op);
        else
            delete lookup;
    }

    // --- The microphone's feed

    // One look at the default input, the inputs and what records from them:
    // the server answers in the order asked, so the last list's end sees all.
    struct FeedLook {
        Impl *self;
        QByteArray defaultSource;
        struct Source {
            uint32_t index;
            QByteArray name;
            uint32_t monitorOf;
            uint32_t module;
        };
        std::vector<Source> sources;
        std::vector<std::pair<uint32_t, uint32_t>> recorders; // (source, owner module)
    };

    void learnMicrophoneFeed()
    {
        if (!contextGood())
            return;
        auto *look = new FeedLook{this, {}, {}, {}};
        auto unref = [](pa_operation *op) {
            if (op)
                pa_operation_unref(op);
        };
        unref(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                if (info && info->default_source_name)
                    static_cast<FeedLook *>(userdata)->defaultSource = info->default_source_name;
            },
            look));
        unref(pa_context_get_source_info_list(
            context,
            [](pa_context *, const pa_source_info *info, int, void *userdata) {
                if (info)
                    static_cast<FeedLook *>(userdata)->sources.push_back(
                        {info->index, QByteArray(info->name), info->monitor_of_sink, info->owner_module});
            },
            look));
        pa_operation *last = pa_context_get_source_output_info_list(
            context,
            [](pa_context *, const pa_source_output_info *info, int eol, void *userdata) {
                auto *l = static_cast<FeedLook *>(userdata);
                if (info)
                    l->recorders.emplace_back(info->source, info->owner_module);
                if (eol) {
                    l->self->setMicrophoneFeed(feedOf(*l));
                    delete l;
                }
            },
            look);
        if (last)
            pa_operation_unref(last);
        else
            delete look; // the earlier answers only fill it; nothing reads it before the last
    }

    static uint32_t feedOf(const FeedLook &look)
    {
        const auto source = std::find_if(look.sources.begin(), look.sources.end(),
                                         [&](const FeedLook::Source &s) { return s.name == look.defaultSource; });
        if (source == look.sources.end())
            return PA_INVALID_INDEX;
        if (source->monitorOf != PA_INVALID_INDEX)
            return source->monitorOf;
        if (source->module == PA_INVALID_INDEX)
            return PA_INVALID_INDEX;
        // A virtual input (a remapped monitor, say) records through a stream of its own module.
        for (const auto &[recorded, module] : look.recorders) {
            if (module != source->module)
                continue;
            for (const FeedLook::Source &s : look.sources)
                if (s.index == recorded && s.monitorOf != PA_INVALID_INDEX)
                    return s.monitorOf;
        }
        return PA_INVALID_INDEX;
    }

    void setMicrophoneFeed(uint32_t sink)
    {
        feedLearnt = true;
        signal();
        if (sink == microphoneFeed)
            return;
        microphoneFeed = sink;
        for (Tap &tap : taps)
            if (tap.used && sink != PA_INVALID_INDEX && tap.sink == sink) {
                qCInfo(lcPulseStreamTaps).noquote() << "Leaving out" << tap.name << ": it plays into the microphone";
                drop(tap);
            }
    }

    // --- Server callbacks (main-loop thread, lock held)

    static void onSinkInputInfo(pa_context *, const pa_sink_input_info *info, int, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (info && self->handlers.data)
            self->consider(*info);
        self->signal();
    }

    static void onSinkInfo(pa_context *, const pa_sink_info *info, int, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (info)
            self->monitors[info->index] = QByteArray(info->monitor_source_name);
        self->signal();
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation *op = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                if (Tap *tap = self->tapOf(index)) {
                    qCInfo(lcPulseStreamTaps).noquote() << "Stopped recording" << tap->name << ": its stream ended";
                    self->drop(*tap);
                }
            } else {
                op = pa_context_get_sink_input_info(c, index, &Impl::onSinkInputInfo, self);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                self->monitors.erase(index);
            else
                op = pa_context_get_sink_info_by_index(c, index, &Impl::onSinkInfo, self);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER
                   || ((facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT)
                       && kind != PA_SUBSCRIPTION_EVENT_CHANGE)) {
            // Another default input, or inputs and their streams coming and going.
            self->learnMicrophoneFeed();
        }
        if (op)
            pa_operation_unref(op);
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *tap = static_cast<Tap *>(userdata);
        Impl *self = tap->self;
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (s == tap->leaving) {
                PulseMainLoop::release(tap->leaving);
            } else if (s == tap->stream) {
                // Ended by the server (its stream moved, or its output went):
                // ask where the stream plays now and record it there.
                if (tap->firstBlock && ++tap->failures == kMaxFailures)
                    qCWarning(lcPulseStreamTaps).noquote() << "Cannot record" << tap->name << "; leaving it out";
                PulseMainLoop::release(tap->stream);
                if (pa_operation *op = pa_context_get_sink_input_info(self->context, tap->sinkInput, &Impl::onSinkInputInfo, self))
                    pa_operation_unref(op);
            }
        }
        self->signal();
    }

    // In the audio path: hands the blocks on and nothing else.
    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *tap = static_cast<Tap *>(userdata);
        Impl *self = tap->self;
        const bool current = s == tap->stream;
        // Once the new record stream delivers, the one it replaces is heard no more.
        const bool heard = current || !tap->stream || tap->firstBlock;
        const size_t frameBytes = pa_frame_size(&self->spec);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            if (heard) {
                self->handlers.data(tap->slot, static_cast<const float *>(data), int(bytes / frameBytes), current && tap->firstBlock);
                if (current) {
                    tap->firstBlock = false;
                    tap->failures = 0;
                }
            }
            pa_stream_drop(s);
        }
        self->handlers.tick();
    }

    static void onTimer(pa_mainloop_api *, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        for (Tap &tap : self->taps)
            if (tap.used && tap.leaving && tap.stream && !tap.firstBlock)
                PulseMainLoop::release(tap.leaving);
        self->handlers.tick();
        pa_context_rttime_restart(self->context, event, pa_rtclock_now() + kTickMicroseconds);
    }

    static void onContextState(pa_context *, void *userdata) { static_cast<Impl *>(userdata)->signal(); }

    // --- Lifetime

    // Connects, learns the outputs, subscribes and records what plays now (lock held).
    int begin(Handlers given)
    {
        for (int slot = 0; slot < kMaxStreams; ++slot)
            taps[size_t(slot)] = Tap{this, slot};
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), AppIdentity::kName);
        if (!context)
            return PA_ERR_INTERNAL;
        pa_context_set_state_callback(context, &Impl::onContextState, this);
        if (const int rc = PulseMainLoop::connect(loop, context); rc != 0)
            return rc;
        await(pa_context_get_sink_info_list(context, &Impl::onSinkInfo, this));
        pa_context_set_subscribe_callback(context, &Impl::onSubscription, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK
                                                 | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE
                                                 | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        await(pa_context_subscribe(context, mask, [](pa_context *, int, void *u) { static_cast<Impl *>(u)->signal(); }, this));
        learnMicrophoneFeed();
        while (!feedLearnt && contextGood())
            pa_threaded_mainloop_wait(loop);
        handlers = std::move(given);
        await(pa_context_get_sink_input_info_list(context, &Impl::onSinkInputInfo, this));
        timer = pa_context_rttime_new(context, pa_rtclock_now() + kTickMicroseconds, &Impl::onTimer, this);
        return contextGood() ? 0 : PA_ERR_CONNECTIONTERMINATED;
    }

    void tearDown()
    {
        if (!loop)
            return;
        {
            LoopLock lock(loop);
            for (Tap &tap : taps) {
                PulseMainLoop::release(tap.stream);
                PulseMainLoop::release(tap.leaving);
                tap = Tap{};
            }
            if (timer && context)
                pa_threaded_mainloop_get_api(loop)->time_free(timer);
            timer = nullptr;
            PulseMainLoop::release(context);
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        monitors.clear();
        microphoneFeed = PA_INVALID_INDEX;
        feedLearnt = false;
        handlers = {};
    }
};

PulseStreamTaps::PulseStreamTaps()
    : d(std::make_unique<Impl>())
{
}

PulseStreamTaps::~PulseStreamTaps()
{
    d->tearDown();
}

int PulseStreamTaps::start(int sampleRate, int channels, int blockFrames, Handlers handlers, QString *error)
{
    auto fail = [this, error](int code) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(code));
        d->tearDown();
        return code;
    };
    d->tearDown();
    d->spec = pa_sample_spec{PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), uint8_t(channels)};
    if (!pa_sample_spec_valid(&d->spec) || !handlers.data || !handlers.opened || !handlers.gone || !handlers.tick)
        return fail(PA_ERR_INVALID);
    d->blockFrames = std::max(blockFrames, 1);
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop || pa_threaded_mainloop_start(d->loop) < 0)
        return fail(PA_ERR_INTERNAL);
    int rc = 0;
    {
        LoopLock lock(d->loop);
        rc = d->begin(std::move(handlers));
    }
    return rc == 0 ? 0 : fail(rc);
}

void PulseStreamTaps::stop()
{
    d->tearDown();
}

bool PulseStreamTaps::isRunning() const
{
    if (!d->loop || !d->context)
        return false;
    LoopLock lock(d->loop);
    return d->contextGood();
}

bool PulseStreamTaps::allPlayingHaveDelivered(const std::function<bool(int slot)> &hasReached) const
{
    if (!d->loop)
        return true;
    LoopLock lock(d->loop);
    for (const Impl::Tap &tap : d->taps)
        if (tap.used && !tap.corked && (tap.stream || tap.leaving) && !hasReached(tap.slot))
            return false;
    return true;
}
