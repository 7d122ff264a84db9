// The AAC encoder settings a recording could use, side by side on the same
// minute of speech (the two espeak-ng voices made at build time, taking turns
// with pauses): the encoder's CPU time per second of audio, and what the
// coding does to the sound, measured on the decoded result against the
// source: signal-to-noise ratio and the mean log-spectral distance of speech
// frames (0-16 kHz, 20 ms frames). The recorder's own settings are
// "fast, no PNS/TNS/IS"; the microphone track is mono at 96 kbit/s, the system
// track stereo at 128 kbit/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSpeech.h"
#include "platform/RealFft.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Shared by the speech mix, both codec contexts and the analysis. The 960-sample frame in
// compare() lasts 20 ms only at this rate.
constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;


// The minute of speech, interleaved: mono is the first voice and then the
// second in turn; stereo puts the first voice mostly left and the second
// mostly right. Empty when the clips cannot be read.
std::vector<float> speech(int channels)
{
    // Both tracks come back empty when a clip cannot be read. The loop then does nothing and the
    // empty result tells BM_AacCoder to skip.
    const SpeechTurns turns = speechTurns(kRate, kSeconds, 0.5);
    std::vector<float> out(turns.first.size() * size_t(channels));
    for (size_t f = 0; f < turns.first.size(); ++f) {
        const float a = turns.first[f], b = turns.second[f];
        if (channels == 1) {
            // At most one voice is non-zero at a time, so the sum never mixes the two or raises
            // the level.
            out[f] = a + b;
        } else {
            // The weights add up to 1, so a sample of 0.5 from the first voice gives 0.4 left and
            // 0.1 right. The channels stay correlated, which is what the stereo tools work on.
            out[2 * f] = 0.8f * a + 0.2f * b;
            out[2 * f + 1] = 0.2f * a + 0.8f * b;
        }
    }
    return out;
}

struct Coder {
    const char *name;
    const char *coder; // FFmpeg's aac_coder
    bool tools;        // perceptual noise substitution, temporal noise shaping, intensity stereo
    int cutoff = 0;    // Hz; 0 lets the encoder choose by bit rate
    int lambda = 0;    // fixed quantiser quality instead of the bit rate; 0: constant bit rate
    bool midSide = true; // whether the encoder may code stereo as mid/side
};

// The benchmark's first argument is an index into this table, so rows and the argument list at the
// end must change together. The fixed qualities are integers and multiply before dividing:
// FF_QP2LAMBDA is 118, so 1.5 gives 177 and 1.25 gives 147, while 5 / 4 taken first would give 1.
const Coder kCoders[] = {
    {"twoloop, PNS/TNS/IS (FFmpeg's default)", "twoloop", true},
    {"twoloop, no PNS/TNS/IS", "twoloop", false},
    {"fast, PNS/TNS/IS", "fast", true},
    {"fast, no PNS/TNS/IS (the recorder's)", "fast", false},
    {"fast, no PNS/TNS/IS, 16 kHz cutoff", "fast", false, 16000},
    {"fast, no PNS/TNS/IS, 12 kHz cutoff", "fast", false, 12000},
    {"fast, no PNS/TNS/IS, fixed quality 1.0", "fast", false, 0, FF_QP2LAMBDA},
    {"fast, no PNS/TNS/IS, fixed quality 1.5", "fast", false, 0, FF_QP2LAMBDA * 3 / 2},
    {"fast, no PNS/TNS/IS, fixed quality 1.25", "fast", false, 0, FF_QP2LAMBDA * 5 / 4},
    {"fast, no PNS/TNS/IS/MS, fixed quality 1.25", "fast", false, 0, FF_QP2LAMBDA * 5 / 4, false},
};

// What encode() hands to decode(): raw AAC packets, which can only be read with the extradata
// beside them, and the encoder's lead-in in samples per channel. A non-empty error means there are
// no packets.
struct Encoded {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> extradata;
    int padding = 0;
    double cpuSeconds = 0;
    QString error;
};

Encoded encode(const std::vector<float> &interleaved, int channels, int bitRate, const Coder &coder)
{
    Encoded out;
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    AVCodecContext *ctx = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!ctx) {
        out.error = QStringLiteral("no AAC encoder");
        return out;
    }
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = bitRate;
    ctx->cutoff = coder.cutoff;
    // The flag makes the encoder take its quantiser from global_quality, so for these rows the bit
    // rate set above is no longer the target and the measured kbit_per_s shows the real size.
    if (coder.lambda > 0) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = coder.lambda;
    }
    ctx->time_base = AVRational{1, kRate};
    // Puts the stream configuration in extradata once instead of in the stream; decode() needs it
    // there.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // as in MP4
    AVDictionary *options = nullptr;
    av_dict_set(&options, "aac_coder", coder.coder, 0);
    const char *tools = coder.tools ? "1" : "0";
    av_dict_set(&options, "aac_pns", tools, 0);
    av_dict_set(&options, "aac_tns", tools, 0);
    av_dict_set(&options, "aac_is", tools, 0);
    if (!coder.midSide)
        av_dict_set(&options, "aac_ms", "0", 0);
    const int opened = avcodec_open2(ctx, encoder, &options);
    // Opening leaves any entries it did not use in the dictionary, so it is freed whether or not
    // opening worked.
    av_dict_free(&options);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (opened < 0 || !frame || !packet) {
        out.error = QStringLiteral("cannot open the AAC encoder");
    } else {
        // The extradata, the padding and the frame size used below are filled in by opening, so
        // they can be read only from here on.
        out.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
        out.padding = ctx->initial_padding;
        const size_t frames = interleaved.size() / size_t(channels);
        // Starts after setup, so opening the encoder is not counted. Splitting the samples into
        // planes and storing the packets are.
        const double start = threadCpuSeconds();
        auto drain = [&] {
            // Takes packets until the encoder wants more input or has ended. The bytes are copied
            // because the packet is reused.
            while (avcodec_receive_packet(ctx, packet) == 0) {
                out.packets.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        // AAC takes 1024 samples per channel at a time. The minute's 2,880,000 samples make 2812
        // full frames and a last one of 512, which an encoder accepts only as the final frame.
        for (size_t at = 0; at < frames; at += size_t(ctx->frame_size)) {
            const int n = int(std::min(size_t(ctx->frame_size), frames - at));
            // Unreferencing also resets the frame's fields, so size, format and layout are set
            // again before each buffer allocation. A fresh buffer is needed because the encoder
            // may still hold the previous one.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = kRate;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            av_frame_get_buffer(frame, 0);
            for (int c = 0; c < channels; ++c) {
                auto *plane = reinterpret_cast<float *>(frame->data[c]);
                // Interleaved to planar: in stereo, the right channel's first sample of the second
                // frame is at (1024 + 0) * 2 + 1 = 2049.
                for (int i = 0; i < n; ++i)
                    plane[i] = interleaved[(at + size_t(i)) * size_t(channels) + size_t(c)];
            }
            frame->pts = int64_t(at);
            avcodec_send_frame(ctx, frame);
            drain();
        }
        // A null frame ends the stream and releases what the encoder still holds back; without it
        // the end of the minute would be missing.
        avcodec_send_frame(ctx, nullptr);
        drain();
        out.cpuSeconds = threadCpuSeconds() - start;
    }
    // Reached from the failed branch too; the free functions accept null pointers.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// The decoded audio, interleaved, from the encoder's first output sample.
std::vector<float> decode(const Encoded &encoded, int channels)
{
    std::vector<float> out;
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext *ctx = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!ctx)
        return out;
    // Must come from FFmpeg's allocator because the context frees it. The zeroed padding is there
    // for bit readers that read past the end.
    ctx->extradata = static_cast<uint8_t *>(av_mallocz(encoded.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(encoded.extradata.begin(), encoded.extradata.end(), ctx->extradata);
    ctx->extradata_size = int(encoded.extradata.size());
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (avcodec_open2(ctx, decoder, nullptr) >= 0 && frame && packet) {
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                // Reads each channel from a float plane of its own, so it relies on the decoder
                // giving planar float.
                for (int i = 0; i < frame->nb_samples; ++i)
                    for (int c = 0; c < channels; ++c)
                        out.push_back(reinterpret_cast<const float *>(frame->extended_data[c])[i]);
                av_frame_unref(frame);
            }
        };
        for (const std::vector<uint8_t> &bytes : encoded.packets) {
            av_new_packet(packet, int(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), packet->data);
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    // Padding counts samples per channel while the output is interleaved: 1024 in stereo drops
    // 2048 values. Without this the decoded sound would lag the source and the sample-by-sample
    // noise would mean nothing. The minimum covers an empty or short decode.
    const size_t skip = std::min(out.size(), size_t(encoded.padding) * size_t(channels));
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(skip));
    return out;
}

struct Quality {
    double snrDb = 0;
    double spectralDistanceDb = 0;
};

// Both measures over every channel; spectral distance over the frames whose
// source level is within 40 dB of the loudest frame (speech, not pauses), with
// each bin's power floored 60 dB below its frame's peak.
Quality compare(const std::vector<float> &source, const std::vector<float> &decoded, int channels)
{
    Quality q;
    // The decoded side can be longer by the padding of the last frame, so only the common length
    // is compared.
    const size_t frames = std::min(source.size(), decoded.size()) / size_t(channels);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < frames * size_t(channels); ++i) {
        signal += double(source[i]) * source[i];
        // Noise is the plain sample difference, so a shift in phase or timing counts as much as
        // audible damage. A signal sum 100 times the noise gives 20 dB.
        noise += double(source[i] - decoded[i]) * (source[i] - decoded[i]);
    }
    q.snrDb = 10.0 * std::log10(signal / std::max(noise, 1e-30));

    constexpr int kFrame = 960; // 20 ms
    constexpr int kFft = 1024;
    // Bins are 46.875 Hz apart, so this rounds down to 341, about 15,984 Hz.
    const int topBin = 16000 * kFft / kRate;
    RealFft fftSource(kFft), fftDecoded(kFft);
    std::vector<double> energy;
    for (size_t start = 0; start + kFrame <= frames; start += kFrame) {
        double e = 0;
        // Energy is summed over the channels, so a frame is kept or dropped for all of them
        // together. A partial frame at the end is left out.
        for (size_t i = start * size_t(channels); i < (start + kFrame) * size_t(channels); ++i)
            e += double(source[i]) * source[i];
        energy.push_back(e);
    }
    const double loudest = energy.empty() ? 0.0 : *std::max_element(energy.begin(), energy.end());
    double sum = 0;
    int counted = 0;
    for (size_t index = 0; index < energy.size(); ++index) {
        // 40 dB in power is a factor of 10,000.
        if (energy[index] < loudest * 1e-4)
            continue;
        const size_t start = index * kFrame;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < kFft; ++i) {
                const bool inside = i < kFrame;
                const double window = inside ? 0.5 - 0.5 * std::cos(2 * M_PI * i / (kFrame - 1)) : 0.0;
                // The 960 windowed samples are zero-padded to 1024. The index is clamped for the
                // padding, where the window is 0, so the last frame does not read past the end of
                // the samples.
                const size_t at = (start + size_t(std::min(i, kFrame - 1))) * size_t(channels) + size_t(c);
                fftSource.input()[i] = float(window * source[at]);
                fftDecoded.input()[i] = float(window * decoded[at]);
            }
            fftSource.transform();
            fftDecoded.transform();
            double peak = 0;
            for (int k = 0; k <= topBin; ++k)
                peak = std::max(peak, double(std::norm(fftSource.output()[k])));
            // The source's floor is used for both spectra. With a peak of 1, a decoded bin at 1e-9
            // counts as -60 dB, not -90, so differences far below the speech do not dominate. The
            // 1e-20 keeps the logarithm finite for a silent channel.
            const double floor = std::max(peak * 1e-6, 1e-20);
            double squares = 0;
            for (int k = 0; k <= topBin; ++k) {
                const double a = 10.0 * std::log10(std::max(double(std::norm(fftSource.output()[k])), floor));
                const double b = 10.0 * std::log10(std::max(double(std::norm(fftDecoded.output()[k])), floor));
                squares += (a - b) * (a - b);
            }
            // Root mean square over the 342 bins, then averaged over every counted frame and
            // channel.
            sum += std::sqrt(squares / (topBin + 1));
            ++counted;
        }
    }
    q.spectralDistanceDb = counted > 0 ? sum / counted : 0.0;
    return q;
}

void BM_AacCoder(benchmark::State &state)
{
    const Coder &coder = kCoders[state.range(0)];
    const int channels = int(state.range(1));
    const int bitRate = channels == 1 ? 96000 : 128000;
    state.SetLabel(std::string(coder.name) + (channels == 1 ? ", mono 96k" : ", stereo 128k"));
    const std::vector<float> source = speech(channels);
    if (source.empty()) {
        state.SkipWithError("the speech clips made at build time cannot be read");
        return;
    }
    double cpu = 0;
    Encoded encoded;
    size_t bytes = 0;
    for (auto _ : state) {
        encoded = encode(source, channels, bitRate, coder);
        if (!encoded.error.isEmpty()) {
            state.SkipWithError(qPrintable(encoded.error));
            return;
        }
        // CPU time adds up over the iterations, while the packets kept are those of the last one;
        // size and quality are taken from it outside the timed loop.
        cpu += encoded.cpuSeconds;
    }
    for (const std::vector<uint8_t> &packet : encoded.packets)
        bytes += packet.size();
    const Quality quality = compare(source, decode(encoded, channels), channels);
    // Three iterations make 180 s of audio, so 0.9 s of CPU reads as 5 ms per second, or 0.5
    // percent of a core.
    const double audio = kSeconds * double(state.iterations());
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / audio;
    state.counters["core_percent"] = 100.0 * cpu / audio;
    // Divided by one minute, not by all iterations, because the bytes are one pass's: 720,000
    // bytes give 96 kbit/s.
    state.counters["kbit_per_s"] = 8.0 * double(bytes) / kSeconds / 1000.0;
    state.counters["snr_db"] = quality.snrDb;
    state.counters["spectral_distance_db"] = quality.spectralDistanceDb;
}

} // namespace

// Every table row runs in mono and in stereo. The iteration count is fixed because each pass
// encodes a whole minute.
BENCHMARK(BM_AacCoder)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
