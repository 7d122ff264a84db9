#include "platform/AudioDecoder.h"

#include "platform/FragmentedMp4.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

BREVICANTO_LOG_CATEGORY(lcAudioDecoder, "AudioDecoder")

const QString AudioDecoder::kCancelledError = QStringLiteral("Decoding was cancelled");

namespace {

// FFmpeg's own messages repeat what the error values already say; keep them
// out of the terminal and in the debug log.
void logFfmpegMessage(void *avClass, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_ERROR || !lcAudioDecoder().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avClass, level, format, arguments, line, sizeof line, &prefix);
    qCDebug(lcAudioDecoder).noquote() << QString::fromUtf8(line).trimmed();
}

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFfmpegMessage); });
}

QString avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

struct FormatCloser {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
    void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
struct SwrFreer {
    void operator()(SwrContext *ctx) const { swr_free(&ctx); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// The containers audio files come in. FFmpeg opens many other kinds of file
// (playlists, lists of other files, descriptions of network streams, images,
// subtitles); some of those make it open further files or addresses, so
// they are refused before FFmpeg reads them as anything.
constexpr char kAudioContainers[] = "wav,w64,mov,mp4,m4a,3gp,3g2,mj2,mp3,aiff,caf,flac,ogg,matroska,webm,aac,ac3,eac3,"
                                    "dts,amr,au,wv,ape,tta,asf,voc,mpc,mpc8";
// Only plain local files, for the file given and anything a container names.
constexpr char kLocalFilesOnly[] = "file";

// Why a file of FFmpeg's format `name` is no audio file to open.
QString refusedFormatReason(const AVInputFormat *format, const QString &fileName)
{
    const QString name = QString::fromLatin1(format->name);
    static const QStringList playlists{QStringLiteral("hls"), QStringLiteral("concat")};
    static const QStringList streams{QStringLiteral("sdp"), QStringLiteral("rtsp"), QStringLiteral("rtp"),
                                     QStringLiteral("sap")};
    if (playlists.contains(name))
        return QStringLiteral("%1 is a playlist or a list of other files, not audio").arg(fileName);
    if (streams.contains(name))
        return QStringLiteral("%1 describes a network stream, not an audio file").arg(fileName);
    const QString kind = format->long_name ? QString::fromUtf8(format->long_name) : name;
    return QStringLiteral("%1 is not an audio file (%2)").arg(fileName, kind);
}

struct DictionaryFreer {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};
struct IOCloser {
    void operator()(AVIOContext *io) const { avio_closep(&io); }
};

AVDictionary *localFileOptions()
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kLocalFilesOnly, 0);
    return options;
}

// The first `length` bytes of a file, read by FFmpeg as if there were no more.
class FilePrefix {
public:
    static std::unique_ptr<FilePrefix> open(const QString &path, int64_t length)
    {
        std::unique_ptr<FilePrefix> prefix(new FilePrefix);
        prefix->m_file.setFileName(path);
        prefix->m_length = length;
        if (!prefix->m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return nullptr;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        if (!buffer)
            return nullptr;
        prefix->m_io = avio_alloc_context(buffer, kBufferSize, 0, prefix.get(), &FilePrefix::read, nullptr, &FilePrefix::seek);
        if (!prefix->m_io) {
            av_free(buffer);
            return nullptr;
        }
        return prefix;
    }

    ~FilePrefix()
    {
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }

    AVIOContext *io() const { return m_io; }

private:
    static constexpr int kBufferSize = 64 * 1024;

    FilePrefix() = default;

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *self = static_cast<FilePrefix *>(opaque);
        const int64_t left = self->m_length - self->m_file.pos();
        if (left <= 0)
            return AVERROR_EOF;
        const qint64 got = self->m_file.read(reinterpret_cast<char *>(buffer), std::min<int64_t>(size, left));
        if (got < 0)
            return AVERROR(EIO);
        return got == 0 ? AVERROR_EOF : int(got);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<FilePrefix *>(opaque);
        if (whence & AVSEEK_SIZE)
            return self->m_length;
        int64_t target = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += self->m_file.pos();
            break;
        case SEEK_END:
            target += self->m_length;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (target < 0 || !self->m_file.seek(target))
            return AVERROR(EINVAL);
        return target;
    }

    QFile m_file;
    int64_t m_length = 0;
    AVIOContext *m_io = nullptr;
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

} // namespace

struct AudioDecoder::Impl {
    QString path;
    std::unique_ptr<FilePrefix> prefix; // outlives `format`, which reads through it
    FormatPtr format;
    CodecPtr codec;
    int streamIndex = -1;
    AudioFileInfo info;

    // Converter from the decoder's frames to interleaved float at outRate,
    // rebuilt whenever the decoded frames change format.
    SwrPtr swr;
    int outRate = 0;
    int swrInRate = 0;
    int swrInFormat = -1;
    AVChannelLayout swrInLayout{};

    ~Impl() { av_channel_layout_uninit(&swrInLayout); }

    AVStream *stream() const { return format->streams[streamIndex]; }

    QString fileName() const { return QFileInfo(path).fileName(); }

    // Opens container and decoder; fills info. Returns an error text or empty.
    QString openFile()
    {
        routeFfmpegLog();
        if (!QFileInfo::exists(path))
            return QStringLiteral("Audio file not found at %1").arg(path);

        // "file:" keeps a name such as "concat:a|b" from choosing a protocol.
        const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
        const AVInputFormat *container = nullptr;
        if (QString refused = probeContainer(url, &container); !refused.isEmpty())
            return refused;
        if (QString failure = openContainer(url, container); !failure.isEmpty()) {
            // A recording cut short inside a fragment (a kill, a power cut):
            // FFmpeg refuses the whole file when it ends inside a moof, but
            // the fragments before it are whole.
            const std::optional<FragmentedMp4::Layout> layout = FragmentedMp4::scan(path);
            if (!layout || !layout->fragmented || !layout->cutShort() || layout->completeLength == 0)
                return failure;
            format.reset();
            prefix = FilePrefix::open(path, layout->completeLength);
            if (!prefix || !openContainer(url, container).isEmpty())
                return failure;
            qCInfo(lcAudioDecoder) << "Reading" << fileName() << "up to its last complete fragment:"
                                   << layout->completeLength << "of" << layout->size << "bytes";
            info.completeFragmentBytes = layout->completeLength;
        }

        const AVCodec *decoder = nullptr;
        streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder)
            return QStringLiteral("%1 contains no decodable audio").arg(fileName());

        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            return QStringLiteral("Out of memory opening %1").arg(fileName());
        int rc = avcodec_parameters_to_context(codec.get(), stream()->codecpar);
        if (rc >= 0)
            rc = avcodec_open2(codec.get(), decoder, nullptr);
        if (rc < 0)
            return QStringLiteral("Cannot decode %1: %2").arg(fileName(), avErrorText(rc));

        info.sampleRate = codec->sample_rate;
        info.channels = codec->ch_layout.nb_channels;
        if (info.sampleRate <= 0 || info.channels <= 0)
            return QStringLiteral("%1 has no valid audio format").arg(fileName());

        // A length FFmpeg guessed from the file size and the first frames'
        // bitrate (raw ADTS, an MP3 without a Xing header) is off for speech,
        // whose bitrate varies, often by a fifth and either way; only such
        // files pay for a count.
        if (format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
            info.frameCount = declaredFrameCount();
        if (info.frameCount <= 0)
            info.frameCount = countFrames();
        info.durationSeconds = double(info.frameCount) / info.sampleRate;
        outRate = info.sampleRate;
        return {};
    }

    // Opens the container (through `prefix` when there is one) and reads its
    // stream parameters. Returns an error text or empty.
    QString openContainer(const QByteArray &url, const AVInputFormat *container)
    {
        AVFormatContext *raw = avformat_alloc_context();
        if (!raw)
            return QStringLiteral("Out of memory opening %1").arg(fileName());
        raw->format_whitelist = av_strdup(kAudioContainers);
        if (prefix)
            raw->pb = prefix->io();
        AVDictionary *optionsRaw = localFileOptions();
        int rc = avformat_open_input(&raw, url.constData(), container, &optionsRaw);
        std::unique_ptr<AVDictionary, DictionaryFreer> options(optionsRaw);
        if (rc < 0)
            return QStringLiteral("Cannot open audio file %1: %2").arg(fileName(), avErrorText(rc));
        format.reset(raw);

        rc = avformat_find_stream_info(format.get(), nullptr);
        if (rc < 0)
            return QStringLiteral("Cannot read the format of %1: %2").arg(fileName(), avErrorText(rc));
        return {};
    }

    // Which container the file is, from its first bytes; an error text when
    // it is none of the audio containers.
    QString probeContainer(const QByteArray &url, const AVInputFormat **container) const
    {
        AVIOContext *ioRaw = nullptr;
        AVDictionary *optionsRaw = localFileOptions();
        int rc = avio_open2(&ioRaw, url.constData(), AVIO_FLAG_READ, nullptr, &optionsRaw);
        std::unique_ptr<AVDictionary, DictionaryFreer> options(optionsRaw);
        if (rc < 0)
            return QStringLiteral("Cannot open audio file %1: %2").arg(fileName(), avErrorText(rc));
        std::unique_ptr<AVIOContext, IOCloser> io(ioRaw);
        rc = av_probe_input_buffer2(io.get(), container, url.constData(), nullptr, 0, 0);
        if (rc < 0 || !*container)
            return QStringLiteral("Cannot open audio file %1: %2").arg(fileName(), avErrorText(rc));
        if (av_match_list((*container)->name, kAudioContainers, ',') <= 0)
            return refusedFormatReason(*container, fileName());
        return {};
    }

    int64_t declaredFrameCount() const
    {
        const AVStream *s = stream();
        if (s->duration > 0 && s->duration != AV_NOPTS_VALUE)
            return av_rescale_q(s->duration, s->time_base, AVRational{1, info.sampleRate});
        if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
            return av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, info.sampleRate});
        return 0;
    }

    // Files without a recorded length (raw streams, some fragmented files,
    // lengths only guessed): what their packets add up to, read without
    // decoding; the decoded frames only when the packets carry no timing.
    int64_t countFrames()
    {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return 0;
        // The sum, not the last packet's end: the frames are played one
        // after the other, whatever gaps their timestamps leave.
        int64_t total = 0;
        while (av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == streamIndex && packet->duration > 0)
                total += packet->duration;
            av_packet_unref(packet.get());
        }
        rewind();
        if (total > 0)
            return av_rescale_q(total, stream()->time_base, AVRational{1, info.sampleRate});
        return countDecodedFrames();
    }

    int64_t countDecodedFrames()
    {
        int64_t frames = 0;
        const QString error = decodeLoop([&frames](const AVFrame *frame, QString *) {
            frames += frame->nb_samples;
            return true;
        });
        rewind();
        if (!error.isEmpty())
            qCInfo(lcAudioDecoder) << "Counting the frames of" << fileName() << "stopped:" << error;
        return frames;
    }

    void rewind()
    {
        av_seek_frame(format.get(), streamIndex, startTime(), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec.get());
    }

    int outChannels() const { return info.channels; }

    bool ensureConverter(const AVFrame *frame, QString *error)
    {
        if (swr && frame->sample_rate == swrInRate && frame->format == swrInFormat
            && av_channel_layout_compare(&frame->ch_layout, &swrInLayout) == 0)
            return true;
        if (frame->ch_layout.nb_channels != info.channels) {
            *error = QStringLiteral("%1 changes its channel count while playing").arg(fileName());
            return false;
        }
        SwrContext *raw = nullptr;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, info.channels);
        int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, outRate, const_cast<AVChannelLayout *>(&frame->ch_layout),
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (rc >= 0) {
            // Keep each channel as it is: no rematrixing between equal channel counts.
            rc = swr_init(raw);
        }
        if (rc < 0) {
            swr_free(&raw);
            *error = QStringLiteral("Cannot convert the audio of %1: %2").arg(fileName(), avErrorText(rc));
            return false;
        }
        swr.reset(raw);
        swrInRate = frame->sample_rate;
        swrInFormat = frame->format;
        av_channel_layout_uninit(&swrInLayout);
        av_channel_layout_copy(&swrInLayout, &frame->ch_layout);
        return true;
    }

    // Converts one frame (or flushes the converter when frame is null) and
    // appends the interleaved floats to out. The frame's first `skip` samples
    // are left out.
    bool convert(const AVFrame *frame, std::vector<float> &out, QString *error, int skip = 0)
    {
        if (frame && !ensureConverter(frame, error))
            return false;
        if (!swr)
            return true;
        skip = frame ? std::clamp(skip, 0, frame->nb_samples) : 0;
        const int inFrames = frame ? frame->nb_samples - skip : 0;
        std::vector<const uint8_t *> input;
        if (frame) {
            const auto sampleFormat = AVSampleFormat(frame->format);
            const int bytes = av_get_bytes_per_sample(sampleFormat);
            const bool planar = av_sample_fmt_is_planar(sampleFormat);
            const int planes = planar ? frame->ch_layout.nb_channels : 1;
            const int stride = planar ? bytes : bytes * frame->ch_layout.nb_channels;
            for (int p = 0; p < planes; ++p)
                input.push_back(frame->extended_data[p] + ptrdiff_t(skip) * stride);
        }
        const int capacity = swr_get_out_samples(swr.get(), inFrames);
        if (capacity <= 0)
            return true;
        const size_t before = out.size();
        out.resize(before + size_t(capacity) * size_t(outChannels()));
        auto *dst = reinterpret_cast<uint8_t *>(out.data() + before);
        const int produced = swr_convert(swr.get(), &dst, capacity, frame ? input.data() : nullptr, inFrames);
        if (produced < 0) {
            out.resize(before);
            *error = QStringLiteral("Cannot convert the audio of %1: %2").arg(fileName(), avErrorText(produced));
            return false;
        }
        out.resize(before + size_t(produced) * size_t(outChannels()));
        return true;
    }

    // Runs the demux/decode loop, handing each decoded frame to onFrame.
    // onFrame returns false to stop early (enough read, or cancelled). Frames
    // the decoder still holds from an earlier stop are handed out first, so a
    // stream read that stopped mid-packet loses nothing.
    template<typename OnFrame>
    QString decodeLoop(OnFrame &&onFrame)
    {
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!packet || !frame)
            return QStringLiteral("Out of memory decoding %1").arg(fileName());

        bool draining = false;
        while (true) {
            while (true) {
                const int rc = avcodec_receive_frame(codec.get(), frame.get());
                if (rc == AVERROR(EAGAIN))
                    break;
                if (rc == AVERROR_EOF)
                    return {};
                if (rc < 0)
                    return QStringLiteral("Cannot decode %1: %2").arg(fileName(), avErrorText(rc));
                QString error;
                const bool more = onFrame(frame.get(), &error);
                av_frame_unref(frame.get());
                if (!error.isEmpty())
                    return error;
                if (!more)
                    return {};
            }
            if (draining)
                return {};
            const int rc = av_read_frame(format.get(), packet.get());
            if (rc == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (rc < 0)
                return QStringLiteral("Cannot read %1: %2").arg(fileName(), avErrorText(rc));
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                // A damaged packet: skip it, as players do, and go on.
                qCDebug(lcAudioDecoder) << "skipping undecodable packet:" << avErrorText(sent);
            }
        }
    }

    // Seeks the demuxer a little before `nativeFrame` and empties the decoder.
    // The lead-in lets a decoder such as AAC rebuild the first frame wanted
    // (it needs the frame before) and a resampler fill its filter; an MP3
    // frame also takes bytes from the frames before it (its bit reservoir,
    // which spans several of the small frames of quiet speech). Near the
    // start it reaches back to the first packet, encoder priming included.
    bool seekNative(int64_t nativeFrame)
    {
        constexpr int64_t kLeadIn = 8192;
        AVStream *s = stream();
        const int64_t origin = startTime();
        int64_t target = origin + av_rescale_q(nativeFrame - kLeadIn, AVRational{1, info.sampleRate}, s->time_base);
        if (avformat_index_get_entries_count(s) > 0)
            target = std::max(target, avformat_index_get_entry(s, 0)->timestamp);
        else
            target = std::max(target, origin);
        if (av_seek_frame(format.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0
            && av_seek_frame(format.get(), streamIndex, origin, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        avcodec_flush_buffers(codec.get());
        swr.reset(); // no samples of an earlier read may leak into the next one
        return true;
    }

    int64_t startTime() const
    {
        return stream()->start_time != AV_NOPTS_VALUE ? stream()->start_time : 0;
    }

    // Frame index at `rate` of a decoded frame, from its timestamp; -1 when it has none.
    int64_t framePosition(const AVFrame *frame, int rate) const
    {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return -1;
        return av_rescale_q(pts - startTime(), stream()->time_base, AVRational{1, rate});
    }

    // --- Playback stream (seekStream / readStream)
    bool streamPositioned = false;
    bool streamEnded = false;          // decoder drained and converter flushed
    int64_t streamTarget = 0;          // first frame (at outRate) the caller wants
    int64_t streamNext = -1;           // frame index of the next converted frame; -1 until known
    std::vector<float> streamPending;  // converted frames not handed out yet
    size_t streamPendingStart = 0;     // samples of streamPending already handed out
    std::vector<float> streamConverted;

    int64_t pendingFrames() const
    {
        return int64_t(streamPending.size() - streamPendingStart) / outChannels();
    }

    // Appends converted frames that start at frame `streamNext`, dropping those
    // before the target and filling a gap before the first one with silence.
    void takeConverted()
    {
        const int channels = outChannels();
        const int64_t frames = int64_t(streamConverted.size()) / channels;
        if (streamNext < streamTarget) {
            const int64_t skip = std::min(frames, streamTarget - streamNext);
            streamPending.insert(streamPending.end(), streamConverted.begin() + skip * channels, streamConverted.end());
        } else {
            streamPending.insert(streamPending.end(), streamConverted.begin(), streamConverted.end());
        }
        streamNext += frames;
        streamConverted.clear();
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString &path, QString *error)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const QString failure = impl->openFile();
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(impl)));
}

std::optional<AudioFileInfo> AudioDecoder::probe(const QString &path, QString *error)
{
    auto decoder = open(path, error);
    if (!decoder)
        return std::nullopt;
    return decoder->info();
}

const AudioFileInfo &AudioDecoder::info() const
{
    return d->info;
}

DecodedAudio AudioDecoder::decodeMono(const QString &path, int sampleRate, const CancelCheck &cancelled)
{
    DecodedAudio result;
    result.sampleRate = sampleRate;
    result.channels = 1;
    if (sampleRate <= 0) {
        result.error = QStringLiteral("Invalid sample rate %1").arg(sampleRate);
        return result;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    result.error = impl->openFile();
    if (!result.error.isEmpty())
        return result;
    impl->outRate = sampleRate;

    const int channels = impl->info.channels;
    std::vector<float> interleaved;
    std::vector<float> &mono = result.samples;
    mono.reserve(size_t(double(impl->info.frameCount) * sampleRate / impl->info.sampleRate) + 1024);

    auto downmixInto = [&]() {
        const size_t frames = interleaved.size() / size_t(channels);
        if (channels == 1) {
            mono.insert(mono.end(), interleaved.begin(), interleaved.end());
        } else {
            const float scale = 1.0f / float(channels);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += interleaved[f * size_t(channels) + size_t(c)];
                mono.push_back(sum * scale);
            }
        }
        interleaved.clear();
    };

    bool wasCancelled = false;
    result.error = impl->decodeLoop([&](const AVFrame *frame, QString *error) {
        if (cancelled && cancelled()) {
            wasCancelled = true;
            return false;
        }
        if (!impl->convert(frame, interleaved, error))
            return false;
        downmixInto();
        return true;
    });
    if (result.error.isEmpty() && wasCancelled)
        result.error = kCancelledError;
    if (result.error.isEmpty() && impl->convert(nullptr, interleaved, &result.error))
        downmixInto(); // the resampler's tail
    if (!result.error.isEmpty())
        result.samples.clear();
    return result;
}

DecodedAudio AudioDecoder::readFrames(int64_t startFrame, int64_t frameCount, const CancelCheck &cancelled)
{
    DecodedAudio result;
    result.sampleRate = d->info.sampleRate;
    result.channels = d->info.channels;
    startFrame = std::max<int64_t>(0, startFrame);
    // The file ends at its length, whatever the decoded frames' timestamps
    // say: a seek that lands on an Ogg stream's last page gets that page
    // stamped from where the seek aimed rather than from where the page
    // begins, and an AAC track's padding decodes to frames after its end.
    if (const int64_t length = d->info.frameCount; length > 0)
        frameCount = std::min(frameCount, length - startFrame);
    if (frameCount <= 0)
        return result;

    const int rate = d->info.sampleRate;
    d->streamPositioned = false;
    d->outRate = rate;
    if (!d->seekNative(startFrame)) {
        result.error = QStringLiteral("Cannot seek in %1").arg(d->fileName());
        return result;
    }

    const int channels = d->info.channels;
    std::vector<float> converted;
    int64_t position = -1; // frame index of the next decoded sample
    bool wasCancelled = false;
    result.error = d->decodeLoop([&](const AVFrame *frame, QString *error) {
        if (cancelled && cancelled()) {
            wasCancelled = true;
            return false;
        }
        if (const int64_t at = d->framePosition(frame, rate); at >= 0)
            position = at;
        else if (position < 0)
            position = 0;
        converted.clear();
        if (!d->convert(frame, converted, error))
            return false;
        const int64_t frames = int64_t(converted.size()) / channels;
        const int64_t skip = std::clamp<int64_t>(startFrame - position, 0, frames);
        const int64_t wanted = frameCount - result.frameCount();
        const int64_t take = std::min(frames - skip, wanted);
        if (take > 0)
            result.samples.insert(result.samples.end(), converted.begin() + skip * channels,
                                  converted.begin() + (skip + take) * channels);
        position += frames;
        return result.frameCount() < frameCount;
    });
    if (result.error.isEmpty() && wasCancelled)
        result.error = kCancelledError;
    if (!result.error.isEmpty())
        result.samples.clear();
    return result;
}

bool AudioDecoder::seekStream(int sampleRate, int64_t startFrame, QString *error)
{
    d->streamPositioned = false;
    if (sampleRate <= 0) {
        if (error)
            *error = QStringLiteral("Invalid sample rate %1").arg(sampleRate);
        return false;
    }
    startFrame = std::max<int64_t>(0, startFrame);
    d->outRate = sampleRate;
    if (!d->seekNative(av_rescale(startFrame, d->info.sampleRate, sampleRate))) {
        if (error)
            *error = QStringLiteral("Cannot seek in %1").arg(d->fileName());
        return false;
    }
    d->streamTarget = startFrame;
    d->streamNext = -1;
    d->streamEnded = false;
    d->streamPending.clear();
    d->streamPendingStart = 0;
    d->streamPositioned = true;
    return true;
}

DecodedAudio AudioDecoder::readStream(int64_t frameCount)
{
    DecodedAudio result;
    result.sampleRate = d->outRate;
    result.channels = d->info.channels;
    if (!d->streamPositioned) {
        result.error = QStringLiteral("No stream position in %1").arg(d->fileName());
        return result;
    }
    if (frameCount <= 0)
        return result;
    const int channels = d->info.channels;
    while (d->pendingFrames() < frameCount && !d->streamEnded) {
        result.error = d->decodeLoop([&](const AVFrame *frame, QString *error) {
            int skip = 0;
            if (d->streamNext < 0) {
                // The first frame after the seek places the stream. Resampling
                // starts on a native frame that falls exactly on an output frame,
                // so a seek lands on the same samples as reading from the start.
                const int64_t native = std::max<int64_t>(0, d->framePosition(frame, d->info.sampleRate));
                const int64_t step = d->info.sampleRate / std::gcd(d->info.sampleRate, d->outRate);
                skip = int((step - native % step) % step);
                if (skip >= frame->nb_samples)
                    return true; // wait for a frame that holds such a start
                d->streamNext = av_rescale(native + skip, d->outRate, d->info.sampleRate);
                // A gap before it (an edit list, a damaged start) is silence.
                if (d->streamNext > d->streamTarget) {
                    const int64_t gap = std::min<int64_t>(d->streamNext - d->streamTarget, int64_t(d->outRate) * 10);
                    d->streamPending.insert(d->streamPending.end(), size_t(gap * channels), 0.0f);
                }
            }
            if (!d->convert(frame, d->streamConverted, error, skip))
                return false;
            d->takeConverted();
            return d->pendingFrames() < frameCount;
        });
        if (!result.error.isEmpty()) {
            d->streamPositioned = false;
            return result;
        }
        if (d->pendingFrames() < frameCount) {
            // The decoder is drained: what the resampler still holds is the tail.
            if (d->streamNext < 0)
                d->streamNext = d->streamTarget;
            if (!d->convert(nullptr, d->streamConverted, &result.error)) {
                d->streamPositioned = false;
                return result;
            }
            d->takeConverted();
            d->streamEnded = true;
        }
    }
    const int64_t take = std::min(frameCount, d->pendingFrames());
    const auto begin = d->streamPending.begin() + ptrdiff_t(d->streamPendingStart);
    result.samples.assign(begin, begin + ptrdiff_t(take * channels));
    d->streamPendingStart += size_t(take * channels);
    if (d->streamPendingStart * 2 > d->streamPending.size()) {
        // Keep the buffer from growing: drop what was handed out.
        d->streamPending.erase(d->streamPending.begin(), d->streamPending.begin() + ptrdiff_t(d->streamPendingStart));
        d->streamPendingStart = 0;
    }
    return result;
}
