// Another program on the sound server, for the capture tests: what paplay
// cannot do.
//
//   playback_client play <sink> <seconds> <frequency|noise> [corked]
//     plays a tone at 0.3 of full scale (three together stay under it), or noise under 6 kHz switched on and off at
//     random in 50 ms steps (the same every run); "corked" opens the stream paused,
//     prints "ready" once it exists, and starts on a line from stdin, as a
//     call app uncorks when the far side joins.
//   playback_client forward <source> <sink>
//     records `source` and plays what it hears into `sink`, as an effects
//     program does; prints "ready" once both streams run, and runs until ended.
#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;

pa_mainloop *g_loop = nullptr;
pa_stream *g_play = nullptr;
pa_stream *g_record = nullptr;
std::vector<float> g_signal;
size_t g_written = 0;
bool g_corked = false;
bool g_draining = false;
int g_ready = 0; // streams ready

void fail(const char *what)
{
    std::fprintf(stderr, "playback_client: %s\n", what);
    std::exit(1);
}

std::vector<float> makeSignal(double seconds, const std::string &kind)
{
    std::vector<float> out(size_t(seconds * kRate));
    if (kind == "noise") {
        // A random value every 8th sample, drawn between: its sound lies
        // under 6 kHz, where the recording's encoder keeps every bit of it.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        constexpr size_t kStride = 8;
        const size_t slot = kRate / 20;
        float from = 0.0f;
        for (size_t begin = 0; begin < out.size(); begin += slot) {
            const bool on = (rng() & 1u) != 0;
            for (size_t at = begin; at < std::min(out.size(), begin + slot); at += kStride) {
                const float to = on ? sample(rng) : 0.0f;
                for (size_t i = at; i < std::min(out.size(), at + kStride); ++i)
                    out[i] = from + (to - from) * float(i - at) / float(kStride);
                from = to;
            }
        }
        return out;
    }
    const double frequency = std::atof(kind.c_str());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
    return out;
}

void onDrained(pa_stream *, int, void *) { pa_mainloop_quit(g_loop, 0); }

void onWrite(pa_stream *stream, size_t bytes, void *)
{
    if (g_draining)
        return;
    const size_t frames = std::min(bytes / sizeof(float), g_signal.size() - g_written);
    if (frames > 0) {
        pa_stream_write(stream, g_signal.data() + g_written, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        g_written += frames;
    }
    if (g_written == g_signal.size()) {
        g_draining = true;
        pa_operation_unref(pa_stream_drain(stream, &onDrained, nullptr));
    }
}

void onRecord(pa_stream *stream, size_t, void *)
{
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        if (data && g_ready == 2)
            pa_stream_write(g_play, data, std::min(bytes, pa_stream_writable_size(g_play)), nullptr, 0, PA_SEEK_RELATIVE);
        pa_stream_drop(stream);
    }
}

void onStreamState(pa_stream *stream, void *)
{
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        fail("a stream failed");
    if (state != PA_STREAM_READY)
        return;
    const bool forwarding = g_record != nullptr;
    if (++g_ready == (forwarding ? 2 : 1) && (g_corked || forwarding)) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
}

void onStdin(pa_mainloop_api *api, pa_io_event *event, int fd, pa_io_event_flags_t, void *)
{
    char buffer[64];
    if (read(fd, buffer, sizeof buffer) <= 0 || !g_play)
        fail("stdin closed before the start");
    api->io_free(event);
    pa_operation_unref(pa_stream_cork(g_play, 0, nullptr, nullptr));
}

pa_stream *newStream(pa_context *context, const char *name, int channels)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), uint8_t(channels)};
    pa_stream *stream = pa_stream_new(context, name, &spec, nullptr);
    if (!stream)
        fail("cannot make a stream");
    pa_stream_set_state_callback(stream, &onStreamState, nullptr);
    return stream;
}

struct Request {
    bool forward = false;
    std::string from, to;
};
Request g_request;

void onContextState(pa_context *context, void *)
{
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        fail("the connection failed");
    if (state != PA_CONTEXT_READY)
        return;
    // 100 ms of queue, as ordinary players keep.
    pa_buffer_attr attributes{};
    attributes.maxlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    attributes.tlength = uint32_t(kRate / 10 * sizeof(float) * (g_request.forward ? 2 : 1));
    attributes.fragsize = uint32_t(kRate / 50 * sizeof(float) * 2);
    const auto adjust = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    if (g_request.forward) {
        g_play = newStream(context, "effects output", 2);
        g_record = newStream(context, "effects input", 2);
        pa_stream_set_read_callback(g_record, &onRecord, nullptr);
        if (pa_stream_connect_playback(g_play, g_request.to.c_str(), &attributes, adjust, nullptr, nullptr) < 0
            || pa_stream_connect_record(g_record, g_request.from.c_str(), &attributes, adjust) < 0)
            fail("cannot connect the streams");
        return;
    }
    g_play = newStream(context, "tone", 1);
    pa_stream_set_write_callback(g_play, &onWrite, nullptr);
    const auto flags = pa_stream_flags_t(adjust | (g_corked ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_playback(g_play, g_request.to.c_str(), &attributes, flags, nullptr, nullptr) < 0)
        fail("cannot connect the stream");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "play" && argc >= 5) {
        g_request.to = argv[2];
        g_signal = makeSignal(std::atof(argv[3]), argv[4]);
        g_corked = argc > 5 && std::string(argv[5]) == "corked";
    } else if (mode == "forward" && argc == 4) {
        g_request.forward = true;
        g_request.from = argv[2];
        g_request.to = argv[3];
    } else {
        std::fprintf(stderr, "usage: %s play <sink> <seconds> <frequency|noise> [corked] | forward <source> <sink>\n", argv[0]);
        return 2;
    }
    g_loop = pa_mainloop_new();
    pa_mainloop_api *api = pa_mainloop_get_api(g_loop);
    pa_context *context = pa_context_new(api, mode == "play" ? "tone player" : "effects");
    pa_context_set_state_callback(context, &onContextState, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        fail("cannot connect");
    if (g_corked)
        api->io_new(api, STDIN_FILENO, PA_IO_EVENT_INPUT, &onStdin, nullptr);
    int status = 0;
    pa_mainloop_run(g_loop, &status);
    // The disconnect ends the streams: not a failure.
    for (pa_stream *stream : {g_play, g_record})
        if (stream)
            pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(g_loop);
    return status;
}
