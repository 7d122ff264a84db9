#include "platform/PulseStreamTaps.h"

#include "platform/AppIdentity.h"
#include "platform/Log.h"
#include "platform/PulseMainLoop.h"
#include "platform/SoundTopology.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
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
        // A connection of its own: PipeWire's server holds back all but one
        // record stream of a connection on an output and hands their audio on
        // in bursts, seconds late, where each connection's one stream flows evenly.
        pa_context *context = nullptr;
        uint32_t waitingSink = PA_INVALID_INDEX; // the output to record once `context` is ready
        pa_stream *stream = nullptr;  // the record stream on its current output
        pa_stream *leaving = nullptr; // the one on its former output, until `stream` delivers
        bool firstBlock = false;      // `stream` has not delivered yet
        int failures = 0;             // record streams that ended before delivering
        QString name;
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Whether the connection is up: read by any thread without the loop's
    // lock, which a stop on another thread may be freeing.
    std::atomic<bool> connected{false};
    pa_time_event *timer = nullptr;
    Handlers handlers;
    pa_sample_spec spec{};
    int blockFrames = 512;
    std::array<Tap, kMaxStreams> taps{};
    std::map<uint32_t, QByteArray> monitors; // sink index -> its monitor source
    // The inputs, their record streams and the outputs, as last looked at:
    // what plays into the microphone's feed is the first track's, and a stream
    // that carries other streams' sound is left for the streams it carries.
    SoundTopology topology;
    bool topologyLearnt = false;
    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    // Streams without a slot, looked at again once one frees.
    std::vector<uint32_t> refused;
    // Streams whose leaving out was logged: once each.
    std::vector<uint32_t> toldLeftOut;

    // What a query in flight fills in. Owned here, not by the query, so that
    // a stop that ends the connection before the answer frees it too.
    struct SinkLookup {
        Impl *self;
        uint32_t sinkInput;
        bool found = false;
    };
    struct TopologyLook {
        Impl *self;
        SoundTopology topology;
    };
    std::list<SinkLookup> sinkLookups;
    std::list<TopologyLook> topologyLooks;

    template <typename T>
    static void forget(std::list<T> &pending, const T *done)
    {
        pending.remove_if([done](const T &p) { return &p == done; });
    }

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

    static void release(Tap &tap)
    {
        PulseMainLoop::release(tap.stream);
        PulseMainLoop::release(tap.leaving);
        PulseMainLoop::release(tap.context);
    }

    void drop(Tap &tap)
    {
        release(tap);
        const int slot = tap.slot;
        tap = Tap{this, slot};
        if (handlers.gone)
            handlers.gone(slot);
        // A slot is free: the streams refused for want of one are looked at again.
        for (const uint32_t sinkInput : refused)
            if (pa_operation *op = pa_context_get_sink_input_info(context, sinkInput, &Impl::onSinkInputInfo, this))
                pa_operation_unref(op);
    }

    void leaveOut(uint32_t sinkInput, const QString &name, const char *why)
    {
        if (std::find(toldLeftOut.begin(), toldLeftOut.end(), sinkInput) != toldLeftOut.end())
            return;
        toldLeftOut.push_back(sinkInput);
        qCWarning(lcPulseStreamTaps).noquote() << "Cannot record" << name << "; leaving it out:" << why;
    }

    void forgetRefused(uint32_t sinkInput) { refused.erase(std::remove(refused.begin(), refused.end(), sinkInput), refused.end()); }

    // The module that made a stream itself. A program's streams belong to
    // the protocol module that serves its connection, which carries nothing.
    static uint32_t moduleOf(uint32_t ownerModule, uint32_t client)
    {
        return client == PA_INVALID_INDEX ? ownerModule : SoundTopology::kNone;
    }

    static QString nameOf(const pa_sink_input_info &info)
    {
        const char *app = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME);
        return QString::fromUtf8(app ? app : info.name);
    }

    // Looks at a playback stream as the server describes it now (lock held).
    void consider(const pa_sink_input_info &info)
    {
        const char *pidText = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
        const QByteArray pid = pidText ? QByteArray(pidText) : QByteArray();
        if (pid == ownPid)
            return; // the program's own playback
        Tap *tap = tapOf(info.index);
        const char *leftOutBecause = nullptr;
        if (info.sink != PA_INVALID_INDEX && info.sink == topology.microphoneFeed())
            leftOutBecause = "it plays into the microphone";
        else if (topology.carries(moduleOf(info.owner_module, info.client), pid))
            leftOutBecause = "it plays what other streams play, and those are recorded";
        if (leftOutBecause) {
            if (tap) {
                qCInfo(lcPulseStreamTaps).noquote() << "Leaving out" << tap->name << ":" << leftOutBecause;
                drop(*tap);
            }
            forgetRefused(info.index);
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
                if (std::find(refused.begin(), refused.end(), info.index) == refused.end())
                    refused.push_back(info.index);
                leaveOut(info.index, nameOf(info), "as many streams as can be recorded at once are recorded already");
                return;
            }
            forgetRefused(info.index);
            const int slot = tap->slot;
            *tap = Tap{this, slot, true, info.index};
            tap->name = nameOf(info);
        }
        const bool resumed = tap->corked && info.corked == 0;
        tap->corked = info.corked != 0;
        if (tap->failures >= kMaxFailures) {
            // Given up: tried again once it plays again or moves.
            if (!resumed && info.sink == tap->sink)
                return;
            tap->failures = 0;
        }
        if (info.sink == PA_INVALID_INDEX || (info.sink == tap->sink && tap->stream))
            return;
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
        if (!tap.context) {
            tap.context = pa_context_new(pa_threaded_mainloop_get_api(loop), AppIdentity::kName);
            if (!tap.context)
                return;
            pa_context_set_state_callback(tap.context, &Impl::onTapContextState, &tap);
            if (pa_context_connect(tap.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                PulseMainLoop::release(tap.context);
                return;
            }
        }
        if (pa_context_get_state(tap.context) != PA_CONTEXT_READY) {
            tap.waitingSink = sink; // opened once the connection is ready
            return;
        }
        tap.waitingSink = PA_INVALID_INDEX;
        pa_channel_map map;
        pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream *stream = pa_stream_new(tap.context, "System audio", &spec, &map);
        if (!stream) {
            qCWarning(lcPulseStreamTaps) << "Cannot record" << tap.name << ":" << pa_strerror(pa_context_errno(tap.context));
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
                                         << pa_strerror(pa_context_errno(tap.context));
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
        SinkLookup *lookup = &sinkLookups.emplace_back(SinkLookup{this, sinkInput});
        pa_operation *op = pa_context_get_sink_info_by_index(
            context, sink,
            [](pa_context *c, const pa_sink_info *info, int eol, void *userdata) {
                auto *l = static_cast<SinkLookup *>(userdata);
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
                    forget(l->self->sinkLookups, l);
                }
            },
            lookup);
        if (op)
            pa_operation_unref(op);
        else
            forget(sinkLookups, lookup);
    }

    // --- Which streams carry what

    // One look at the default input, the inputs, what records from them and
    // the outputs: the server answers in the order asked, so the last list's end sees all.
    void lookAtTopology()
    {
        if (!contextGood())
            return;
        TopologyLook *look = &topologyLooks.emplace_back(TopologyLook{this, {}});
        auto unref = [](pa_operation *op) {
            if (op)
                pa_operation_unref(op);
        };
        unref(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                if (info && info->default_source_name)
                    static_cast<TopologyLook *>(userdata)->topology.defaultSource = info->default_source_name;
            },
            look));
        unref(pa_context_get_source_info_list(
            context,
            [](pa_context *, const pa_source_info *info, int, void *userdata) {
                if (info)
                    static_cast<TopologyLook *>(userdata)->topology.sources.push_back(
                        {info->index, QByteArray(info->name), info->monitor_of_sink, info->owner_module});
            },
            look));
        unref(pa_context_get_source_output_info_list(
            context,
            [](pa_context *, const pa_source_output_info *info, int, void *userdata) {
                auto *l = static_cast<TopologyLook *>(userdata);
                const char *pid = info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
                // The program's own record streams (these taps among them) carry nothing.
                if (!info || (pid && l->self->ownPid == pid))
                    return;
                l->topology.recorders.push_back({info->source, moduleOf(info->owner_module, info->client), pid ? QByteArray(pid) : QByteArray()});
            },
            look));
        pa_operation *last = pa_context_get_sink_info_list(
            context,
            [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                auto *l = static_cast<TopologyLook *>(userdata);
                if (info)
                    l->topology.sinks.push_back({info->index, info->owner_module});
                if (eol) {
                    Impl *self = l->self;
                    self->learnt(std::move(l->topology));
                    forget(self->topologyLooks, l);
                }
            },
            look);
        if (last)
            pa_operation_unref(last);
        else
            forget(topologyLooks, look); // the earlier answers only fill it; nothing reads it before the last
    }

    void learnt(SoundTopology now)
    {
        topologyLearnt = true;
        signal();
        if (now == topology)
            return;
        topology = std::move(now);
        // Every stream is looked at again: some may now be left out, others recorded.
        if (handlers.data)
            if (pa_operation *op = pa_context_get_sink_input_info_list(context, &Impl::onSinkInputInfo, this))
                pa_operation_unref(op);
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
                self->forgetRefused(index);
                if (Tap *tap = self->tapOf(index)) {
                    qCInfo(lcPulseStreamTaps).noquote() << "Stopped recording" << tap->name << ": its stream ended";
                    self->drop(*tap);
                }
            } else {
                // A new stream may be a module's or a program's that carries
                // others: looked at with what records what now, answered first.
                if (kind == PA_SUBSCRIPTION_EVENT_NEW)
                    self->lookAtTopology();
                op = pa_context_get_sink_input_info(c, index, &Impl::onSinkInputInfo, self);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            op = pa_context_get_sink_info_by_index(c, index, &Impl::onSinkInfo, self);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
            // Another default input, or outputs, inputs and their record streams coming and going.
            if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                self->monitors.erase(index);
            else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
                op = pa_context_get_sink_info_by_index(c, index, &Impl::onSinkInfo, self);
            self->lookAtTopology();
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
                const bool delivered = !tap->firstBlock;
                PulseMainLoop::release(tap->stream);
                self->streamEnded(*tap, delivered);
            }
        }
        self->signal();
    }

    // Its record stream ended (its stream moved, or its output went): ask
    // where the stream plays now and record it there.
    void streamEnded(Tap &tap, bool delivered)
    {
        if (!delivered && ++tap.failures == kMaxFailures) {
            // Its connection too, until the stream plays again or moves.
            release(tap);
            leaveOut(tap.sinkInput, tap.name, "its record streams ended before delivering anything, three times");
        }
        if (pa_operation *op = pa_context_get_sink_input_info(context, tap.sinkInput, &Impl::onSinkInputInfo, this))
            pa_operation_unref(op);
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

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->connected.store(false);
        self->signal();
    }

    static void onTapContextState(pa_context *c, void *userdata)
    {
        auto *tap = static_cast<Tap *>(userdata);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY && tap->waitingSink != PA_INVALID_INDEX) {
            tap->self->open(*tap, tap->waitingSink);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // Its connection is gone, and every record stream on it: begin again.
            const bool delivered = tap->stream && !tap->firstBlock;
            release(*tap);
            tap->self->streamEnded(*tap, delivered);
        }
    }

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
        lookAtTopology();
        while (!topologyLearnt && contextGood())
            pa_threaded_mainloop_wait(loop);
        handlers = std::move(given);
        await(pa_context_get_sink_input_info_list(context, &Impl::onSinkInputInfo, this));
        timer = pa_context_rttime_new(context, pa_rtclock_now() + kTickMicroseconds, &Impl::onTimer, this);
        connected.store(contextGood());
        return connected.load() ? 0 : PA_ERR_CONNECTIONTERMINATED;
    }

    void tearDown()
    {
        connected.store(false);
        if (!loop)
            return;
        {
            LoopLock lock(loop);
            for (Tap &tap : taps) {
                release(tap);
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
        // No answer comes any more: what the queries in flight would have filled goes.
        sinkLookups.clear();
        topologyLooks.clear();
        monitors.clear();
        topology = {};
        topologyLearnt = false;
        refused.clear();
        toldLeftOut.clear();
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
    return d->connected.load();
}

bool PulseStreamTaps::allPlayingHaveDelivered(const std::function<bool(int slot)> &hasReached) const
{
    if (!d->loop)
        return true;
    LoopLock lock(d->loop);
    for (const Impl::Tap &tap : d->taps)
        if (tap.used && !tap.corked && tap.failures < kMaxFailures && (tap.stream || tap.leaving || tap.context)
            && !hasReached(tap.slot))
            return false;
    return true;
}
