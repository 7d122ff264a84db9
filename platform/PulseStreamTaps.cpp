#include "platform/PulseStreamTaps.h"

#include "platform/AppIdentity.h"
#include "platform/Log.h"
#include "platform/PulseMainLoop.h"
#include "platform/SoundTopology.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

BREVICANTO_LOG_CATEGORY(lcPulseStreamTaps, "PulseStreamTaps")

using LoopLock = PulseMainLoop::Lock;

namespace {

constexpr pa_usec_t kTickMicroseconds = 20000;
// A record stream that ends this often before delivering anything is left
// out, rather than reopened without end.
constexpr int kMaxFailures = 3;
// An output changing how it is recorded hears its former record streams at
// most this long while the new ones do not deliver (a paused stream's never does).
constexpr pa_usec_t kHandoverMicroseconds = 500000;
constexpr pa_usec_t kConnectionRetryMicroseconds = 1000000;
// Connections asked for beside the first one, before the outputs are known:
// most desktops have one output or two, and each output's record stream
// waits for a connection of its own (on PipeWire the setting up of one is
// 8 ms, all of it missing at the track's start). Those left over once the
// outputs are recorded go: none is kept for streams to come, as each is a
// client of the server (on PipeWire, one more client of the graph too).
constexpr size_t kEarlyConnections = 2;

} // namespace

struct PulseStreamTaps::Impl {
    // A playback stream of the server, whether it is recorded or not.
    struct Playing {
        uint32_t sink = PA_INVALID_INDEX;
        bool corked = false;
        bool own = false;
        uint32_t module = SoundTopology::kNone; // the module that made it itself
        QByteArray processId;
        QString name;
    };
    // An output, recorded whole through its monitor or stream by stream.
    struct Output {
        QByteArray monitor;
        bool decided = false;
        bool whole = true;
        // Changing from the other way: the record streams of that way are
        // heard until those of this way deliver.
        bool handing = false;
        pa_usec_t handingSince = 0;
    };
    // A record stream: of an output's monitor (whole) or of one stream.
    struct Tap {
        Impl *self = nullptr;
        int slot = 0;
        bool used = false;
        uint32_t sinkInput = PA_INVALID_INDEX; // none: the output recorded whole
        uint32_t sink = PA_INVALID_INDEX;      // the output its record stream is on
        pa_context *context = nullptr;
        uint32_t waitingSink = PA_INVALID_INDEX; // the output to record once `context` is ready
        pa_stream *stream = nullptr;  // the record stream on its current output
        pa_stream *leaving = nullptr; // the one on its former output, until `stream` delivers
        bool firstBlock = false;      // `stream` has not delivered yet
        bool startPending = false;    // the next block heard of `stream` starts it in the mix
        bool expected = false;        // the mix was told to expect `stream`
        int failures = 0;             // record streams that ended before delivering
        QString name;
        bool whole() const { return sinkInput == PA_INVALID_INDEX; }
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
    std::vector<pa_context *> spares;
    std::map<uint32_t, Playing> playing;
    std::map<uint32_t, Output> outputs;
    std::set<uint32_t> askedSinks; // outputs a stream plays on, asked about
    bool settled = false;          // what plays where was learnt once
    pa_usec_t nextConnectionRetry = 0;
    // The inputs, their record streams and the outputs, as last looked at:
    // what plays into the microphone's feed is the first track's, and a stream
    // that carries other streams' sound is left for the streams it carries.
    SoundTopology topology;
    bool topologyLearnt = false;
    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    // Streams and outputs (whole) whose leaving out was logged: once each.
    std::set<std::pair<bool, uint32_t>> toldLeftOut;

    // What a query in flight fills in. Owned here, not by the query, so that
    // a stop that ends the connection before the answer frees it too.
    struct TopologyLook {
        Impl *self;
        SoundTopology topology;
    };
    std::list<TopologyLook> topologyLooks;

    void signal() { pa_threaded_mainloop_signal(loop, 0); }
    bool contextGood() const { return PulseMainLoop::contextGood(context); }
    void await(pa_operation *operation) { PulseMainLoop::await(loop, context, operation); }
    static void unref(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }

    // --- Connections

    pa_context *connectNew()
    {
        pa_context *c = pa_context_new(pa_threaded_mainloop_get_api(loop), AppIdentity::kName);
        if (!c)
            return nullptr;
        pa_context_set_state_callback(c, &Impl::onSpareState, this);
        if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            PulseMainLoop::release(c);
        return c;
    }

    void topUpSpares(size_t count)
    {
        while (spares.size() < count) {
            pa_context *c = connectNew();
            if (!c)
                return;
            spares.push_back(c);
        }
    }

    // A connection for a record stream: a ready spare, else one connecting.
    pa_context *takeConnection()
    {
        for (auto it = spares.begin(); it != spares.end();) {
            if (PulseMainLoop::contextGood(*it)) {
                ++it;
                continue;
            }
            PulseMainLoop::release(*it);
            it = spares.erase(it);
        }
        auto ready = std::find_if(spares.begin(), spares.end(),
                                  [](pa_context *c) { return pa_context_get_state(c) == PA_CONTEXT_READY; });
        if (ready == spares.end())
            ready = spares.begin();
        pa_context *taken = nullptr;
        if (ready != spares.end()) {
            taken = *ready;
            spares.erase(ready);
        } else {
            taken = connectNew();
        }
        return taken;
    }

    // --- Record streams

    Tap *tapOf(uint32_t sinkInput)
    {
        for (Tap &tap : taps)
            if (tap.used && !tap.whole() && tap.sinkInput == sinkInput)
                return &tap;
        return nullptr;
    }
    Tap *wholeTapOf(uint32_t sink)
    {
        for (Tap &tap : taps)
            if (tap.used && tap.whole() && tap.sink == sink)
                return &tap;
        return nullptr;
    }
    Tap *freeTap()
    {
        for (Tap &tap : taps)
            if (!tap.used)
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
    }

    void leaveOut(const Tap &tap, const char *why) { leaveOut(tap.whole(), tap.whole() ? tap.sink : tap.sinkInput, tap.name, why); }
    void leaveOut(bool whole, uint32_t index, const QString &name, const char *why)
    {
        if (!toldLeftOut.insert({whole, index}).second)
            return;
        qCWarning(lcPulseStreamTaps).noquote() << "Cannot record" << name << "; leaving it out:" << why;
    }

    // Whether the tap's blocks go into the track now: those of the way its
    // output is recorded, or while it changes, still those of the former way.
    bool heard(const Tap &tap) const
    {
        const auto out = outputs.find(tap.sink);
        if (out == outputs.end())
            return !tap.whole();
        if (!out->second.decided)
            return false; // opened before what plays there was known
        const bool wholeHeard = out->second.handing ? !out->second.whole : out->second.whole;
        return tap.whole() == wholeHeard;
    }

    void open(Tap &tap, uint32_t sink)
    {
        const auto out = outputs.find(sink);
        if (out == outputs.end())
            return; // an output not known yet: asked about, and looked at again once known
        if (!tap.context) {
            tap.context = takeConnection();
            if (!tap.context)
                return;
            pa_context_set_state_callback(tap.context, &Impl::onTapContextState, &tap);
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
            failedToOpen(tap);
            return;
        }
        if (!tap.whole())
            pa_stream_set_monitor_stream(stream, tap.sinkInput);
        pa_stream_set_state_callback(stream, &Impl::onStreamState, &tap);
        pa_stream_set_read_callback(stream, &Impl::onRead, &tap);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(blockFrames) * uint32_t(pa_frame_size(&spec));
        // A variable rate: the server converts, and never changes an idle
        // output's own rate to the one asked for (which would change the
        // format of an input made from its monitor, a microphone among them).
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_VARIABLE_RATE);
        if (pa_stream_connect_record(stream, out->second.monitor.constData(), &attr, flags) < 0) {
            qCWarning(lcPulseStreamTaps) << "Cannot record" << tap.name << "from" << out->second.monitor << ":"
                                         << pa_strerror(pa_context_errno(tap.context));
            PulseMainLoop::release(stream);
            failedToOpen(tap);
            return;
        }
        const bool moved = tap.sink != PA_INVALID_INDEX && tap.sink != sink;
        qCInfo(lcPulseStreamTaps).noquote() << (moved ? "Following" : "Recording") << (tap.whole() ? tap.name : tap.name + QStringLiteral(" on ") + QString::fromUtf8(out->second.monitor));
        // The record stream it replaces runs on until this one delivers.
        PulseMainLoop::release(tap.leaving);
        tap.leaving = tap.stream;
        tap.stream = stream;
        tap.sink = sink;
        tap.firstBlock = true;
        tap.startPending = true;
        tap.expected = false;
        expectIfHeard(tap);
    }

    // A record stream that could not even be opened counts as one that ended.
    void failedToOpen(Tap &tap)
    {
        if (++tap.failures == kMaxFailures) {
            release(tap);
            leaveOut(tap, "its record streams could not be opened, three times");
        }
    }

    // The mix waits for a heard record stream's first block (which a loaded
    // server may hold back, then hand over at once).
    void expectIfHeard(Tap &tap)
    {
        if (tap.used && tap.stream && !tap.expected && heard(tap)) {
            tap.expected = true;
            tap.startPending = true;
            handlers.opened(tap.slot);
        }
    }

    // --- Which way each output is recorded

    // The module that made a stream itself. A program's streams belong to
    // the protocol module that serves its connection, which carries nothing.
    static uint32_t moduleOf(uint32_t ownerModule, uint32_t client)
    {
        return client == PA_INVALID_INDEX ? ownerModule : SoundTopology::kNone;
    }

    bool carries(const Playing &p) const { return topology.carries(p.module, p.processId); }
    // A stream whose sound must stay out of the track.
    bool keptOut(const Playing &p) const { return p.own || carries(p); }

    void ensureWholeTap(uint32_t sink, const Output &out)
    {
        Tap *tap = wholeTapOf(sink);
        if (!tap) {
            tap = freeTap();
            if (!tap) {
                leaveOut(true, sink, QStringLiteral("everything on ") + QString::fromUtf8(out.monitor),
                         "as many streams as can be recorded at once are recorded already");
                return;
            }
            const int slot = tap->slot;
            *tap = Tap{this, slot, true, PA_INVALID_INDEX, sink};
            tap->name = QStringLiteral("everything on ") + QString::fromUtf8(out.monitor);
            tap->sink = sink;
        }
        if (!tap->stream && tap->failures < kMaxFailures)
            open(*tap, sink);
    }

    void ensureStreamTap(uint32_t sinkInput, const Playing &p)
    {
        Tap *tap = tapOf(sinkInput);
        if (!tap) {
            tap = freeTap();
            if (!tap) {
                leaveOut(false, sinkInput, p.name, "as many streams as can be recorded at once are recorded already");
                return;
            }
            const int slot = tap->slot;
            *tap = Tap{this, slot, true, sinkInput};
            tap->name = p.name;
        }
        if (tap->failures >= kMaxFailures || (tap->sink == p.sink && tap->stream))
            return;
        open(*tap, p.sink);
    }

    // Whether the record streams an output changes to deliver, so that the
    // former ones may go (a stream left without a slot is not waited for).
    bool handoverDone(uint32_t sink, const Output &out, pa_usec_t now)
    {
        if (now - out.handingSince >= kHandoverMicroseconds)
            return true;
        const auto delivers = [](const Tap *tap) { return !tap || tap->failures >= kMaxFailures || (tap->stream && !tap->firstBlock); };
        if (out.whole)
            return delivers(wholeTapOf(sink));
        for (const auto &[index, p] : playing)
            if (p.sink == sink && !p.corked && !keptOut(p) && !delivers(tapOf(index)))
                return false;
        return true;
    }

    // Brings every record stream in line with what plays where now.
    void reconcile()
    {
        if (!settled || !contextGood())
            return;
        const uint32_t feed = topology.microphoneFeed();
        for (const auto &[index, p] : playing)
            if (p.sink != PA_INVALID_INDEX && !outputs.count(p.sink) && askedSinks.insert(p.sink).second)
                unref(pa_context_get_sink_info_by_index(context, p.sink, &Impl::onSinkInfo, this));

        // How each output is to be recorded.
        const pa_usec_t now = pa_rtclock_now();
        for (auto &[sink, out] : outputs) {
            bool whole = true;
            QString keptOutName;
            for (const auto &[index, p] : playing)
                if (p.sink == sink && keptOut(p)) {
                    whole = false;
                    keptOutName = p.name;
                }
            if (!out.decided || whole != out.whole) {
                // Recording an output whole is logged as its record stream opens.
                if (sink != feed && (!whole || out.decided))
                    qCInfo(lcPulseStreamTaps).noquote()
                        << (whole ? QStringLiteral("Recording everything on %1").arg(QString::fromUtf8(out.monitor))
                                  : QStringLiteral("Recording each stream on %1 apart: %2 plays there and stays out of the track")
                                        .arg(QString::fromUtf8(out.monitor), keptOutName));
                // A change back before the change is done: the former way is still heard.
                out.handing = out.decided && !out.handing;
                out.handingSince = now;
                out.decided = true;
                out.whole = whole;
            }
        }
        dropUnwanted(feed);
        ensureWanted(feed);
        // Once the new record streams deliver, the former ones go.
        bool handedOver = false;
        for (auto &[sink, out] : outputs)
            if (out.handing && handoverDone(sink, out, now)) {
                out.handing = false;
                handedOver = true;
            }
        if (handedOver)
            dropUnwanted(feed);
        for (Tap &tap : taps)
            expectIfHeard(tap);
    }

    // Record streams that are no longer wanted go first, freeing their slots.
    void dropUnwanted(uint32_t feed)
    {
        for (Tap &tap : taps) {
            if (!tap.used)
                continue;
            if (tap.whole()) {
                const auto out = outputs.find(tap.sink);
                if (out == outputs.end() || tap.sink == feed || (!out->second.whole && !out->second.handing))
                    drop(tap);
                continue;
            }
            const auto p = playing.find(tap.sinkInput);
            if (p == playing.end()) {
                qCInfo(lcPulseStreamTaps).noquote() << "Stopped recording" << tap.name << ": its stream ended";
                drop(tap);
                continue;
            }
            const char *leftOutBecause = nullptr;
            if (p->second.own)
                leftOutBecause = "it is the program's own playback";
            else if (p->second.sink == feed && feed != PA_INVALID_INDEX)
                leftOutBecause = "it plays into the microphone";
            else if (carries(p->second))
                leftOutBecause = "it plays what other streams play, and those are recorded";
            if (leftOutBecause) {
                qCInfo(lcPulseStreamTaps).noquote() << "Leaving out" << tap.name << ":" << leftOutBecause;
                drop(tap);
                continue;
            }
            const auto out = outputs.find(p->second.sink);
            if (out != outputs.end() && out->second.whole && !out->second.handing)
                drop(tap); // heard through its output's monitor
        }
    }

    // Each output whole, or its streams apart.
    void ensureWanted(uint32_t feed)
    {
        for (const auto &[sink, out] : outputs)
            if (sink != feed && out.whole)
                ensureWholeTap(sink, out);
        for (const auto &[index, p] : playing) {
            if (p.sink == PA_INVALID_INDEX || p.sink == feed || keptOut(p))
                continue;
            const auto out = outputs.find(p.sink);
            if (out == outputs.end())
                continue;
            if (!out->second.whole)
                ensureStreamTap(index, p);
            else if (Tap *tap = tapOf(index); tap && tap->sink != p.sink)
                drop(*tap); // moved while its output changes: heard where it plays now
        }
    }

    // --- Which streams carry what

    // One look at the default input, the inputs, what records from them and
    // the outputs: the server answers in the order asked, so the last list's end sees all.
    void lookAtTopology()
    {
        if (!contextGood())
            return;
        TopologyLook *look = &topologyLooks.emplace_back(TopologyLook{this, {}});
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
                // The program's own record streams (these among them) carry nothing.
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
                    self->topologyLooks.remove_if([l](const TopologyLook &p) { return &p == l; });
                }
            },
            look);
        if (last)
            pa_operation_unref(last);
        else
            topologyLooks.pop_back(); // the earlier answers only fill it; nothing reads it before the last
    }

    void learnt(SoundTopology now)
    {
        topologyLearnt = true;
        signal();
        if (now == topology)
            return;
        topology = std::move(now);
        reconcile();
    }

    // --- Server callbacks (main-loop thread, lock held)

    static QString nameOf(const pa_sink_input_info &info)
    {
        const char *app = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME);
        return QString::fromUtf8(app ? app : info.name);
    }

    static void onSinkInputInfo(pa_context *, const pa_sink_input_info *info, int, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (info) {
            Playing &p = self->playing[info->index];
            const bool resumed = p.corked && info->corked == 0;
            const bool moved = p.sink != info->sink;
            const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            p.sink = info->sink;
            p.corked = info->corked != 0;
            p.processId = pid ? QByteArray(pid) : QByteArray();
            p.own = p.processId == self->ownPid;
            p.module = moduleOf(info->owner_module, info->client);
            p.name = nameOf(*info);
            // A stream given up is tried again once it plays again or moves.
            if (Tap *tap = self->tapOf(info->index); tap && (resumed || moved))
                tap->failures = 0;
            self->reconcile();
        }
        self->signal();
    }

    static void onSinkInfo(pa_context *, const pa_sink_info *info, int, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (info) {
            self->outputs[info->index].monitor = QByteArray(info->monitor_source_name);
            self->askedSinks.erase(info->index);
            self->reconcile();
        }
        self->signal();
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->playing.erase(index);
                self->reconcile();
                return;
            }
            // A new stream may be a module's or a program's that carries
            // others: looked at with what records what now, answered first.
            if (kind == PA_SUBSCRIPTION_EVENT_NEW)
                self->lookAtTopology();
            unref(pa_context_get_sink_input_info(c, index, &Impl::onSinkInputInfo, self));
            return;
        }
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->outputs.erase(index);
                self->reconcile();
            } else {
                unref(pa_context_get_sink_info_by_index(c, index, &Impl::onSinkInfo, self));
            }
            if (kind == PA_SUBSCRIPTION_EVENT_CHANGE)
                return;
        } else if (facility != PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            return;
        }
        // Another default input, or outputs, inputs and their record streams coming and going.
        self->lookAtTopology();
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

    // Its record stream ended (its stream moved, or its output went): look
    // at where the stream plays now and record it there.
    void streamEnded(Tap &tap, bool delivered)
    {
        if (!delivered && ++tap.failures == kMaxFailures) {
            // Its connection too, until the stream plays again or moves.
            release(tap);
            leaveOut(tap, "its record streams ended before delivering anything, three times");
        }
        if (tap.whole())
            return; // the timer opens it again, if its output is still there
        unref(pa_context_get_sink_input_info(context, tap.sinkInput, &Impl::onSinkInputInfo, this));
    }

    // In the audio path: hands the blocks on and nothing else.
    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *tap = static_cast<Tap *>(userdata);
        Impl *self = tap->self;
        const bool current = s == tap->stream;
        // Once the new record stream delivers, the one it replaces is heard no more.
        const bool heard = self->heard(*tap) && tap->expected && (current || !tap->stream || tap->firstBlock);
        const size_t frameBytes = pa_frame_size(&self->spec);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            if (heard) {
                self->handlers.data(tap->slot, static_cast<const float *>(data), int(bytes / frameBytes), current && tap->startPending);
                if (current)
                    tap->startPending = false;
            }
            if (current) {
                tap->firstBlock = false;
                tap->failures = 0;
            }
            pa_stream_drop(s);
        }
        self->handlers.tick();
    }

    static void onTimer(pa_mainloop_api *, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        bool changing = false;
        bool connecting = false;
        for (Tap &tap : self->taps) {
            if (tap.used && tap.leaving && tap.stream && !tap.firstBlock)
                PulseMainLoop::release(tap.leaving);
            // Opened again: an output recorded whole whose record stream
            // ended, or a record stream that got no connection at all (a
            // server refuses connections for a moment when many come at once).
            // A refused connection is asked for again once a second, not on
            // every tick: a storm of connections refused while being set up
            // leaves PipeWire's server telling later clients nothing of
            // changes of the default devices.
            const bool reopen = tap.used && !tap.stream && tap.waitingSink == PA_INVALID_INDEX && tap.failures < kMaxFailures;
            if (reopen && tap.context)
                changing = changing || tap.whole();
            else if (reopen)
                connecting = true;
        }
        const pa_usec_t now = pa_rtclock_now();
        if (connecting && now >= self->nextConnectionRetry) {
            self->nextConnectionRetry = now + kConnectionRetryMicroseconds;
            changing = true;
        }
        for (const auto &[sink, out] : self->outputs)
            changing = changing || out.handing;
        // Outside any record stream's own callback: the former record streams
        // of a changed output go once the new ones deliver.
        if (changing)
            self->reconcile();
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

    static void onSpareState(pa_context *, void *userdata) { static_cast<Impl *>(userdata)->signal(); }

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
        topUpSpares(kEarlyConnections);
        if (const int rc = PulseMainLoop::connect(loop, context); rc != 0)
            return rc;
        handlers = std::move(given);
        await(pa_context_get_sink_info_list(context, &Impl::onSinkInfo, this));
        pa_context_set_subscribe_callback(context, &Impl::onSubscription, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK
                                                 | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE
                                                 | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        await(pa_context_subscribe(context, mask, [](pa_context *, int, void *u) { static_cast<Impl *>(u)->signal(); }, this));
        lookAtTopology();
        while (!topologyLearnt && contextGood())
            pa_threaded_mainloop_wait(loop);
        // A connection for each output's record stream (none for the
        // microphone's feed), connecting while the streams are learnt.
        topUpSpares(outputs.size() - (outputs.count(topology.microphoneFeed()) ? 1 : 0));
        // Each output's record stream opens while the streams are learnt (its
        // blocks heard once it is known what plays there): what plays from
        // before the start is heard from the start's first moments.
        for (const auto &[sink, out] : outputs)
            if (sink != topology.microphoneFeed())
                ensureWholeTap(sink, out);
        await(pa_context_get_sink_input_info_list(context, &Impl::onSinkInputInfo, this));
        settled = true;
        reconcile();
        releaseLeftOverSpares();
        timer = pa_context_rttime_new(context, pa_rtclock_now() + kTickMicroseconds, &Impl::onTimer, this);
        connected.store(contextGood());
        return connected.load() ? 0 : PA_ERR_CONNECTIONTERMINATED;
    }

    // Spares the start asked for that no output took (those still setting up
    // finish first: a client leaving then upsets PipeWire's server).
    void releaseLeftOverSpares()
    {
        for (auto it = spares.begin(); it != spares.end();) {
            if (settingUp(*it)) {
                ++it;
                continue;
            }
            PulseMainLoop::release(*it);
            it = spares.erase(it);
        }
    }

    // Whether a record stream asked for is still being made: its connection
    // or the stream itself (lock held).
    bool opening() const
    {
        return std::any_of(taps.begin(), taps.end(), [](const Tap &t) {
            return t.used && t.failures < kMaxFailures
                && (t.waitingSink != PA_INVALID_INDEX || (t.stream && pa_stream_get_state(t.stream) == PA_STREAM_CREATING));
        });
    }

    static bool settingUp(pa_context *c)
    {
        const pa_context_state_t state = c ? pa_context_get_state(c) : PA_CONTEXT_UNCONNECTED;
        return state == PA_CONTEXT_CONNECTING || state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME;
    }

    // PipeWire's server stops telling clients that come later about changes
    // of the default devices once a client has left while it was still being
    // set up: every connection finishes connecting (a second at most) first.
    void letConnectionsSettle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            {
                LoopLock lock(loop);
                const auto creating = [](pa_stream *st) { return st && pa_stream_get_state(st) == PA_STREAM_CREATING; };
                const bool any = std::any_of(taps.begin(), taps.end(),
                                             [&](const Tap &t) { return settingUp(t.context) || creating(t.stream) || creating(t.leaving); })
                    || std::any_of(spares.begin(), spares.end(), &Impl::settingUp);
                if (!any)
                    return;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void tearDown()
    {
        connected.store(false);
        if (!loop)
            return;
        letConnectionsSettle();
        {
            LoopLock lock(loop);
            for (Tap &tap : taps) {
                release(tap);
                tap = Tap{};
            }
            for (pa_context *&spare : spares)
                PulseMainLoop::release(spare);
            spares.clear();
            if (timer && context)
                pa_threaded_mainloop_get_api(loop)->time_free(timer);
            timer = nullptr;
            PulseMainLoop::release(context);
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        // No answer comes any more: what the queries in flight would have filled goes.
        topologyLooks.clear();
        playing.clear();
        outputs.clear();
        askedSinks.clear();
        topology = {};
        topologyLearnt = false;
        settled = false;
        nextConnectionRetry = 0;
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

void PulseStreamTaps::waitUntilOpen(std::chrono::milliseconds wait) const
{
    // Polled: the record streams' state changes come on the main loop's
    // thread, which signals no one it is not asked to.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (d->loop && std::chrono::steady_clock::now() < deadline) {
        {
            LoopLock lock(d->loop);
            if (!d->contextGood() || !d->opening())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    for (const Impl::Tap &tap : d->taps) {
        if (!tap.used || !d->heard(tap) || tap.failures >= kMaxFailures || !(tap.stream || tap.leaving || tap.context))
            continue;
        // An output recorded whole counts while a stream plays there.
        bool plays = false;
        for (const auto &[index, p] : d->playing)
            if (!p.corked && (tap.whole() ? p.sink == tap.sink && !d->keptOut(p) : index == tap.sinkInput))
                plays = true;
        if (plays && !hasReached(tap.slot))
            return false;
    }
    return true;
}
