#include "platform/PulseCapture.h"

#include "platform/AppIdentity.h"
#include "platform/Log.h"

#include "platform/PulseMainLoop.h"

#include <algorithm>
#include <list>

BREVICANTO_LOG_CATEGORY(lcPulseCapture, "PulseCapture")

using LoopLock = PulseMainLoop::Lock;

namespace {
constexpr pa_usec_t kDefaultsPollMicroseconds = 500000;
}

struct PulseCapture::Impl {
    pa_threaded_mainloop *loop = nullptr;
    bool loopStarted = false;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;

    // Set under the loop lock.
    DataHandler dataHandler;
    EventHandler eventHandler;
    QString source;
    QString knownDefaultSink;
    QString knownDefaultSource;
    bool followDefaultSink = false;
    bool ignoreServerEvents = false;
    pa_time_event *defaultsTimer = nullptr;
    bool streamStart = false;
    int sampleRate = 0;
    int channels = 0;
    int blockFrames = 0;

    Impl()
    {
        loop = pa_threaded_mainloop_new();
    }

    ~Impl()
    {
        if (!loop)
            return;
        {
            LoopLock lock(loop);
            closeStream();
            if (defaultsTimer)
                pa_threaded_mainloop_get_api(loop)->time_free(defaultsTimer);
            defaultsTimer = nullptr;
            PulseMainLoop::release(context);
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void signal() { pa_threaded_mainloop_signal(loop, 0); }

    bool contextGood() const { return PulseMainLoop::contextGood(context); }

    // Waits (lock held) for an operation; the callbacks signal the loop.
    void await(pa_operation *operation) { PulseMainLoop::await(loop, context, operation); }

    void emit(Event event)
    {
        if (eventHandler)
            eventHandler(event);
    }

    // --- Stream

    void closeStream()
    {
        PulseMainLoop::release(stream);
    }

    // Creates and connects the stream (lock held); returns 0 or an error code.
    int openStream(const QString &sourceName)
    {
        closeStream();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), uint8_t(channels)};
        if (!pa_sample_spec_valid(&spec))
            return PA_ERR_INVALID;
        pa_channel_map map;
        pa_channel_map_init_auto(&map, uint32_t(channels), PA_CHANNEL_MAP_DEFAULT);
        const QByteArray name = followDefaultSink ? QByteArrayLiteral("System audio") : QByteArrayLiteral("Microphone");
        stream = pa_stream_new(context, name.constData(), &spec, &map);
        if (!stream)
            return pa_context_errno(context);
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_read_callback(stream, &Impl::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(blockFrames) * uint32_t(pa_frame_size(&spec));
        const QByteArray device = sourceName.toUtf8();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, device.constData(), &attr, flags) < 0) {
            const int code = pa_context_errno(context);
            closeStream();
            return code ? code : PA_ERR_UNKNOWN;
        }
        source = sourceName;
        streamStart = true;
        return 0;
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (s == self->stream && self->dataHandler) {
                qCWarning(lcPulseCapture) << "Record stream on" << self->source << "ended";
                self->closeStream();
                if (self->followDefaultSink)
                    self->resolveDefaultSink(/*afterLoss=*/true);
                else
                    self->emit(Event::StreamLost);
            }
        }
        self->signal();
    }

    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const size_t frameBytes = sizeof(float) * size_t(self->channels);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            int frames = int(bytes / frameBytes);
            const auto *samples = static_cast<const float *>(data);
            while (frames > 0 && self->dataHandler) {
                const int n = std::min(frames, self->blockFrames);
                self->dataHandler(samples, n, self->streamStart);
                self->streamStart = false;
                if (samples)
                    samples += size_t(n) * size_t(self->channels);
                frames -= n;
            }
            pa_stream_drop(s);
        }
    }

    // --- Following the default output

    // What a query in flight fills in, owned here so that a connection that
    // ends before the answer does not leave it behind.
    struct Lookup {
        Impl *self;
        bool afterLoss;
    };
    std::list<Lookup> lookups;

    void forget(const Lookup *done)
    {
        lookups.remove_if([done](const Lookup &l) { return &l == done; });
    }

    void resolveDefaultSink(bool afterLoss)
    {
        if (!contextGood())
            return;
        Lookup *lookup = &lookups.emplace_back(Lookup{this, afterLoss});
        pa_operation *op = pa_context_get_server_info(context, &Impl::onServerInfoForFollow, lookup);
        if (op)
            pa_operation_unref(op);
        else
            forget(lookup);
    }

    static void onServerInfoForFollow(pa_context *c, const pa_server_info *info, void *userdata)
    {
        auto *lookup = static_cast<Lookup *>(userdata);
        Impl *self = lookup->self;
        const QString sink = info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
        const bool changed = sink != self->knownDefaultSink;
        self->knownDefaultSink = sink;
        if (!self->followDefaultSink || !self->dataHandler || sink.isEmpty() || (!changed && !lookup->afterLoss)) {
            if (changed)
                self->emit(Event::DefaultSinkChanged);
            self->forget(lookup);
            return;
        }
        const QByteArray name = sink.toUtf8();
        pa_operation *op = pa_context_get_sink_info_by_name(c, name.constData(), &Impl::onSinkInfoForFollow, lookup);
        if (op)
            pa_operation_unref(op);
        else
            self->forget(lookup);
        if (changed)
            self->emit(Event::DefaultSinkChanged);
    }

    static void onSinkInfoForFollow(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *lookup = static_cast<Lookup *>(userdata);
        Impl *self = lookup->self;
        if (eol) {
            self->forget(lookup);
            return;
        }
        if (!info || !info->monitor_source_name || !self->followDefaultSink || !self->dataHandler)
            return;
        const QString monitor = QString::fromUtf8(info->monitor_source_name);
        if (monitor == self->source && self->stream && !lookup->afterLoss)
            return;
        if (lookup->afterLoss && monitor == self->source) {
            self->emit(Event::StreamLost);
            return;
        }
        qCInfo(lcPulseCapture) << "Following the default output to" << monitor;
        if (const int rc = self->openStream(monitor); rc != 0) {
            qCWarning(lcPulseCapture) << "Could not record from" << monitor << ":" << PulseCapture::errorText(rc);
            self->emit(Event::StreamLost);
        }
    }

    // --- Server events

    static void onContextState(pa_context *, void *userdata)
    {
        static_cast<Impl *>(userdata)->signal();
    }

    static void onSubscription(pa_context *, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            if (!self->ignoreServerEvents)
                self->checkDefaults();
            return;
        }
        if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        // PipeWire's server may show a new default only as a change of the
        // sink or source, without the server's own change event: look.
        self->checkDefaults();
        // A sink or source changing (its volume, say) is not a device change.
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->emit(Event::DeviceListChanged);
    }

    void checkDefaults()
    {
        if (!contextGood())
            return;
        if (pa_operation *op = pa_context_get_server_info(context, &Impl::onServerInfoForEvents, this))
            pa_operation_unref(op);
    }

    // Looks at the defaults now and then as well: a change that came with no
    // event at all is still followed within half a second.
    static void onDefaultsTimer(pa_mainloop_api *, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (self->eventHandler || self->followDefaultSink)
            self->checkDefaults();
        pa_context_rttime_restart(self->context, event, pa_rtclock_now() + kDefaultsPollMicroseconds);
    }

    static void onServerInfoForEvents(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (!info)
            return;
        const QString source = info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
        if (source != self->knownDefaultSource) {
            self->knownDefaultSource = source;
            self->emit(Event::DefaultSourceChanged);
        }
        const QString sink = info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
        if (sink != self->knownDefaultSink) {
            if (self->followDefaultSink && self->dataHandler) {
                self->resolveDefaultSink(false); // reports the change once it has moved
            } else {
                self->knownDefaultSink = sink;
                self->emit(Event::DefaultSinkChanged);
            }
        }
    }

    // --- Blocking queries (lock held)

    struct ServerNames {
        Impl *self;
        QString sink;
        QString source;
    };

    ServerNames serverNames()
    {
        ServerNames names{this, {}, {}};
        await(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *n = static_cast<ServerNames *>(userdata);
                if (info) {
                    n->sink = info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
                    n->source = info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
                }
                n->self->signal();
            },
            &names));
        return names;
    }
};

PulseCapture::PulseCapture()
    : d(std::make_unique<Impl>())
{
}

PulseCapture::~PulseCapture() = default;

QString PulseCapture::errorText(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

int PulseCapture::connect(QString *error)
{
    auto fail = [error](int code) {
        if (error)
            *error = errorText(code);
        return code;
    };
    if (!d->loop)
        return fail(PA_ERR_INTERNAL);
    if (isConnected())
        return 0;
    if (!d->loopStarted) {
        if (pa_threaded_mainloop_start(d->loop) < 0)
            return fail(PA_ERR_INTERNAL);
        d->loopStarted = true;
    }
    LoopLock lock(d->loop);
    if (d->context) {
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_unref(d->context);
    }
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), AppIdentity::kName);
    if (!d->context)
        return fail(PA_ERR_INTERNAL);
    pa_context_set_state_callback(d->context, &Impl::onContextState, d.get());
    if (const int rc = PulseMainLoop::connect(d->loop, d->context); rc != 0)
        return fail(rc);
    const Impl::ServerNames names = d->serverNames();
    d->knownDefaultSink = names.sink;
    d->knownDefaultSource = names.source;
    pa_context_set_subscribe_callback(d->context, &Impl::onSubscription, d.get());
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
    d->await(pa_context_subscribe(d->context, mask, [](pa_context *, int, void *u) { static_cast<Impl *>(u)->signal(); }, d.get()));
    if (d->defaultsTimer)
        pa_threaded_mainloop_get_api(d->loop)->time_free(d->defaultsTimer);
    d->defaultsTimer = pa_context_rttime_new(d->context, pa_rtclock_now() + kDefaultsPollMicroseconds, &Impl::onDefaultsTimer, d.get());
    return 0;
}

void PulseCapture::disconnect()
{
    if (!d->loop)
        return;
    // Without a connection or a timer the loop's thread sleeps: nothing wakes it.
    LoopLock lock(d->loop);
    d->closeStream();
    if (d->defaultsTimer)
        pa_threaded_mainloop_get_api(d->loop)->time_free(d->defaultsTimer);
    d->defaultsTimer = nullptr;
    PulseMainLoop::release(d->context);
    d->lookups.clear();
    d->dataHandler = nullptr;
    d->eventHandler = nullptr;
    d->followDefaultSink = false;
    d->source.clear();
}

bool PulseCapture::isConnected() const
{
    if (!d->loop)
        return false;
    LoopLock lock(d->loop);
    return d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY;
}

QString PulseCapture::defaultSourceName()
{
    if (!isConnected())
        return {};
    LoopLock lock(d->loop);
    return d->serverNames().source;
}

QString PulseCapture::defaultSinkName()
{
    if (!isConnected())
        return {};
    LoopLock lock(d->loop);
    return d->serverNames().sink;
}

std::optional<PulseCapture::SourceFormat> PulseCapture::sourceFormat(const QString &sourceName)
{
    if (!isConnected() || sourceName.isEmpty())
        return std::nullopt;
    struct Query {
        Impl *self;
        std::optional<SourceFormat> format;
    } query{d.get(), std::nullopt};
    LoopLock lock(d->loop);
    const QByteArray name = sourceName.toUtf8();
    d->await(pa_context_get_source_info_by_name(
        d->context, name.constData(),
        [](pa_context *, const pa_source_info *info, int, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (info)
                q->format = SourceFormat{QString::fromUtf8(info->name), int(info->sample_spec.rate),
                                         int(info->sample_spec.channels), info->monitor_of_sink != PA_INVALID_INDEX,
                                         QString::fromUtf8(info->description)};
            q->self->signal();
        },
        &query));
    return query.format;
}

PulseCapture::SinkNames PulseCapture::sinkNames(const QString &sinkName)
{
    if (!isConnected() || sinkName.isEmpty())
        return {};
    struct Query {
        Impl *self;
        SinkNames names;
    } query{d.get(), {}};
    LoopLock lock(d->loop);
    const QByteArray name = sinkName.toUtf8();
    d->await(pa_context_get_sink_info_by_name(
        d->context, name.constData(),
        [](pa_context *, const pa_sink_info *info, int, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (info) {
                q->names.monitor = QString::fromUtf8(info->monitor_source_name);
                q->names.description = QString::fromUtf8(info->description);
            }
            q->self->signal();
        },
        &query));
    return query.names;
}

QString PulseCapture::monitorOfSink(const QString &sinkName)
{
    return sinkNames(sinkName).monitor;
}

QString PulseCapture::sinkDescription(const QString &sinkName)
{
    return sinkNames(sinkName).description;
}

void PulseCapture::ignoreServerChangeEvents()
{
    LoopLock lock(d->loop);
    d->ignoreServerEvents = true;
}

void PulseCapture::setEventHandler(EventHandler handler)
{
    LoopLock lock(d->loop);
    d->eventHandler = std::move(handler);
}

int PulseCapture::startRecording(const QString &sourceName, int sampleRate, int channels, int blockFrames,
                                 DataHandler handler, QString *error)
{
    auto fail = [error](int code) {
        if (error)
            *error = errorText(code);
        return code;
    };
    if (!isConnected())
        return fail(PA_ERR_CONNECTIONTERMINATED);
    LoopLock lock(d->loop);
    d->sampleRate = sampleRate;
    d->channels = channels;
    d->blockFrames = std::max(blockFrames, 1);
    if (const int rc = d->openStream(sourceName); rc != 0)
        return fail(rc);
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(d->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || !d->contextGood()) {
            const int code = pa_context_errno(d->context);
            d->closeStream();
            return fail(code ? code : PA_ERR_UNKNOWN);
        }
        pa_threaded_mainloop_wait(d->loop);
    }
    d->dataHandler = std::move(handler);
    return 0;
}

int PulseCapture::startRecordingDefaultOutput(int sampleRate, int channels, int blockFrames, DataHandler handler,
                                              QString *error)
{
    const QString sink = defaultSinkName();
    const QString monitor = monitorOfSink(sink);
    if (monitor.isEmpty()) {
        if (error)
            *error = QStringLiteral("no default output");
        return PA_ERR_NOENTITY;
    }
    {
        LoopLock lock(d->loop);
        d->followDefaultSink = true;
        d->knownDefaultSink = sink;
    }
    const int rc = startRecording(monitor, sampleRate, channels, blockFrames, std::move(handler), error);
    if (rc != 0) {
        LoopLock lock(d->loop);
        d->followDefaultSink = false;
    }
    return rc;
}

void PulseCapture::stopRecording()
{
    if (!d->loop || !d->context)
        return;
    LoopLock lock(d->loop);
    d->closeStream();
    d->dataHandler = nullptr;
    d->followDefaultSink = false;
    d->source.clear();
}

bool PulseCapture::isRecording() const
{
    if (!d->loop)
        return false;
    LoopLock lock(d->loop);
    return d->stream != nullptr;
}

QString PulseCapture::recordingSource() const
{
    if (!d->loop)
        return {};
    LoopLock lock(d->loop);
    return d->stream ? d->source : QString();
}
