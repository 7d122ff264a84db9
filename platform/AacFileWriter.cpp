#include "platform/AacFileWriter.h"

#include "platform/FragmentedMp4.h"
#include "platform/Log.h"
#include "platform/SpscRing.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

BREVICANTO_LOG_CATEGORY(lcAacFileWriter, "AacFileWriter")

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

constexpr int kChunkFrames = 4096;       // frames the writer thread takes per step
constexpr int kGapEvents = 256;          // pending silence gaps the producer can note
constexpr int kIoBufferSize = 64 * 1024; // muxer output buffer before our write()
// FFmpeg's AAC quality 1.25 (its scale runs to about 2), in its lambda units.
constexpr int kFixedQuality = FF_QP2LAMBDA * 5 / 4;
// Below this peak (-60 dBFS) a frame counts as quiet for the bit-rate control.
constexpr float kQuietPeak = 0.001f;

struct Gap {
    int64_t position; // input-frame position where the silence goes
    int64_t frames;
};

} // namespace

struct AacFileWriter::Impl {
    QString path;
    Settings settings;
    int fd = -1;

    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int64_t nextPts = 0;
    bool headerWritten = false;

    // Shared between the producer and the writer thread.
    SpscRing<float> ring;
    SpscRing<Gap> gaps{kGapEvents};
    int64_t producedPosition = 0;       // producer only
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int> status{int(Status::Unknown)};
    std::atomic<int> writeFailures{0};
    std::atomic<bool> finishRequested{false};
    std::atomic<bool> cancelRequested{false};

    std::mutex mutex; // guards errorText, the handlers and `done`
    std::condition_variable doneChanged;
    bool done = false;
    QString errorText;
    std::function<void(const QString &)> failureHandler;
    std::function<void()> housekeeping;

    std::thread thread;
    int64_t consumedPosition = 0; // writer thread only
    bool previousFrameQuiet = false; // writer thread only
    std::vector<float> chunk;
    std::vector<float> silence;

    Impl(const QString &p, const Settings &s)
        : path(p), settings(s),
          ring(size_t(std::max(1.0, s.bufferSeconds * s.inputSampleRate)) * size_t(s.channels))
    {
        chunk.resize(size_t(kChunkFrames) * s.channels);
        silence.assign(size_t(kChunkFrames) * s.channels, 0.0f);
    }

    ~Impl()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format)
            avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
    }

    static int writePacket(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<Impl *>(opaque);
        int left = size;
        while (left > 0) {
            const ssize_t n = ::write(self->fd, data + (size - left), size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : ENOSPC;
                self->fail(QStringLiteral("Could not write the audio file: ") + QString::fromLocal8Bit(std::strerror(err)));
                return AVERROR(err);
            }
            left -= int(n);
        }
        return size;
    }

    void fail(const QString &message)
    {
        writeFailures.fetch_add(1);
        if (status.exchange(int(Status::Failed)) == int(Status::Failed))
            return;
        std::function<void(const QString &)> handler;
        {
            std::lock_guard lock(mutex);
            errorText = message;
            handler = failureHandler;
        }
        qCWarning(lcAacFileWriter) << "Writing" << path << "failed:" << message;
        cutBackToCompleteFragments();
        if (handler)
            handler(message);
    }

    bool failed() const { return status.load() == int(Status::Failed); }

    // A write that failed part way leaves the file ending inside a fragment,
    // and FFmpeg refuses a file that ends inside a moof: the file goes back
    // to the end of its last complete fragment, so that what is kept plays.
    // Nothing is written after a failure.
    void cutBackToCompleteFragments()
    {
        QString error;
        if (FragmentedMp4::cutBackToCompleteFragments(path, &error))
            qCInfo(lcAacFileWriter) << "Cut" << path << "back to its complete fragments";
        else if (!error.isEmpty())
            qCWarning(lcAacFileWriter) << "Could not cut" << path << "back to its complete fragments:" << error;
    }

    QString setUp()
    {
        const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
        if (!encoder)
            return QStringLiteral("no AAC encoder");
        if (avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr) < 0 || !format)
            return QStringLiteral("no MPEG-4 audio muxer");
        format->url = av_strdup(QFile::encodeName(path).constData());
        auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
        io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Impl::writePacket, nullptr);
        if (!io)
            return QStringLiteral("out of memory");
        io->seekable = 0;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(encoder);
        if (!stream || !codec)
            return QStringLiteral("out of memory");
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = settings.outputSampleRate;
        av_channel_layout_default(&codec->ch_layout, settings.channels);
        codec->time_base = AVRational{1, settings.outputSampleRate};
        if (settings.bitRate > 0) {
            codec->bit_rate = settings.bitRate;
        } else {
            // A fixed quantiser quality instead of a bit rate: the encoder
            // then codes each frame once, where its bit-rate control codes a
            // frame again whenever its size misses the target. On speech this
            // quality gives about the bit rate of 96 kbit/s per channel with a
            // little less noise, for about 40 % less CPU time (bench_aac_coder).
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            codec->global_quality = kFixedQuality;
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Recording runs for hours beside the engines: the fast coder without
        // noise substitution, temporal noise shaping or intensity stereo
        // needs a third of the CPU time of the defaults, and on speech at
        // these bit rates it measures closer to the source than they do
        // (bench_aac_coder: signal-to-noise and spectral distance).
        AVDictionary *encoderOptions = nullptr;
        av_dict_set(&encoderOptions, "aac_coder", "fast", 0);
        av_dict_set(&encoderOptions, "aac_pns", "0", 0);
        av_dict_set(&encoderOptions, "aac_tns", "0", 0);
        av_dict_set(&encoderOptions, "aac_is", "0", 0);
        const int opened = avcodec_open2(codec, encoder, &encoderOptions);
        av_dict_free(&encoderOptions);
        if (opened < 0)
            return QStringLiteral("cannot open the AAC encoder: ") + avError(opened);
        if (int rc = avcodec_parameters_from_context(stream->codecpar, codec); rc < 0)
            return avError(rc);
        stream->time_base = codec->time_base;

        if (swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, settings.outputSampleRate,
                                &codec->ch_layout, AV_SAMPLE_FMT_FLT, settings.inputSampleRate, 0, nullptr) < 0
            || swr_init(resampler) < 0)
            return QStringLiteral("cannot set up the resampler");
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, codec->frame_size * 4);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!fifo || !frame || !packet)
            return QStringLiteral("out of memory");
        return {};
    }

    bool writeHeader()
    {
        AVDictionary *options = nullptr;
        // Fragments of about a second, each written out as soon as it is complete.
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "1000000", 0);
        const int rc = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (rc < 0) {
            fail(QStringLiteral("Could not write the audio file: ") + avError(rc));
            return false;
        }
        headerWritten = true;
        return true;
    }

    // Sends one encoder frame (or the flush when `input` is null) and muxes what comes out.
    bool encode(AVFrame *input)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            const int written = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (written < 0 || io->error < 0) {
                if (!failed())
                    fail(QStringLiteral("Could not write the audio file: ") + avError(written < 0 ? written : io->error));
                return false;
            }
        }
    }

    // With a bit rate, FFmpeg's AAC encoder codes a frame again, up to six
    // times, whenever its size misses the target by much, and a quiet frame
    // always misses it: the pauses of a call cost several times what speech
    // does, and the level the encoder climbs to over a pause then makes the
    // first frames of speech too big, coded again too. Over quiet stretches
    // each frame is coded once at the level reached on the sound before. The
    // encoder codes the frame before the one it is sent, so the switch waits
    // for two quiet frames in a row.
    void holdRateOverQuiet(int frames)
    {
        float peak = 0.0f;
        for (int c = 0; c < settings.channels; ++c) {
            const auto *samples = reinterpret_cast<const float *>(frame->data[c]);
            for (int i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
        }
        const bool quiet = peak < kQuietPeak;
        if (quiet && previousFrameQuiet)
            codec->flags |= AV_CODEC_FLAG_QSCALE;
        else
            codec->flags &= ~AV_CODEC_FLAG_QSCALE;
        previousFrameQuiet = quiet;
    }

    bool encodeFromFifo(bool drainPartial)
    {
        const int frameSize = codec->frame_size;
        while (av_audio_fifo_size(fifo) >= frameSize || (drainPartial && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = codec->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0)
                return false;
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), n);
            if (settings.bitRate > 0)
                holdRateOverQuiet(n);
            frame->pts = nextPts;
            nextPts += n;
            if (!encode(frame))
                return false;
        }
        return true;
    }

    // Resamples `frames` interleaved input frames (null flushes the resampler) and encodes.
    bool feed(const float *samples, int frames)
    {
        const int capacity = int(swr_get_out_samples(resampler, frames));
        if (capacity > 0) {
            if (av_audio_fifo_space(fifo) < capacity && av_audio_fifo_realloc(fifo, av_audio_fifo_size(fifo) + capacity) < 0)
                return false;
            // Convert straight into a temporary planar frame, then queue it.
            AVFrame *converted = av_frame_alloc();
            converted->nb_samples = capacity;
            converted->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_copy(&converted->ch_layout, &codec->ch_layout);
            const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(samples)};
            int produced = -1;
            if (av_frame_get_buffer(converted, 0) >= 0)
                produced = swr_convert(resampler, converted->data, capacity, samples ? in : nullptr, samples ? frames : 0);
            if (produced > 0)
                av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted->data), produced);
            av_frame_free(&converted);
            if (produced < 0)
                return false;
        }
        framesEncoded.fetch_add(samples ? frames : 0);
        return encodeFromFifo(false);
    }

    // One pass over what the producer queued; returns whether anything was done.
    bool drainOnce()
    {
        // Read the fill level first: every gap queued before this data is then visible too.
        const size_t available = ring.readable() / size_t(settings.channels);
        if (gaps.readable() > 0 && gaps.front().position <= consumedPosition) {
            Gap gap;
            gaps.pop(&gap, 1);
            for (int64_t left = gap.frames; left > 0 && !failed();) {
                const int n = int(std::min<int64_t>(left, kChunkFrames));
                if (!feed(silence.data(), n) && !failed())
                    fail(QStringLiteral("Could not encode the audio"));
                left -= n;
            }
            consumedPosition += gap.frames;
            return true;
        }
        if (available == 0)
            return false;
        int64_t limit = int64_t(available);
        if (gaps.readable() > 0)
            limit = std::min(limit, gaps.front().position - consumedPosition);
        const int n = int(std::min<int64_t>(limit, kChunkFrames));
        ring.pop(chunk.data(), size_t(n) * settings.channels);
        consumedPosition += n;
        if (!failed() && !feed(chunk.data(), n) && !failed())
            fail(QStringLiteral("Could not encode the audio"));
        return true;
    }

    void finishFile()
    {
        if (failed())
            return;
        if (!feed(nullptr, 0) || !encodeFromFifo(true) || !encode(nullptr)) {
            if (!failed())
                fail(QStringLiteral("Could not encode the audio"));
            return;
        }
        const int rc = av_write_trailer(format);
        avio_flush(io);
        if (rc < 0 || io->error < 0) {
            if (!failed())
                fail(QStringLiteral("Could not write the audio file: ") + avError(rc < 0 ? rc : io->error));
            return;
        }
        if (::fsync(fd) != 0 && errno != EINVAL)
            qCWarning(lcAacFileWriter) << "fsync failed for" << path;
        int expected = int(Status::Writing);
        status.compare_exchange_strong(expected, int(Status::Completed));
    }

    void run()
    {
        for (;;) {
            std::function<void()> tick;
            {
                std::lock_guard lock(mutex);
                tick = housekeeping;
            }
            if (tick)
                tick();
            if (cancelRequested.load())
                break;
            bool worked = false;
            while (drainOnce())
                worked = true;
            if (!worked) {
                if (finishRequested.load()) {
                    // Producer is gone: whatever it queued is in the rings now.
                    while (drainOnce()) {}
                    finishFile();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::lock_guard lock(mutex);
        done = true;
        doneChanged.notify_all();
    }
};

std::unique_ptr<AacFileWriter> AacFileWriter::create(const QString &path, const Settings &settings, QString *error)
{
    auto setError = [error](const QString &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (settings.channels < 1 || settings.channels > 8 || settings.inputSampleRate <= 0 || settings.outputSampleRate <= 0)
        return setError(QStringLiteral("unsupported audio format"));
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return setError(QString::fromLocal8Bit(std::strerror(errno)));
    auto impl = std::make_shared<Impl>(path, settings);
    impl->fd = fd;
    const QString problem = impl->setUp();
    if (!problem.isEmpty()) {
        impl.reset();
        QFile::remove(path);
        return setError(problem);
    }
    return std::unique_ptr<AacFileWriter>(new AacFileWriter(std::move(impl)));
}

AacFileWriter::AacFileWriter(std::shared_ptr<Impl> impl)
    : d(std::move(impl))
{
}

AacFileWriter::~AacFileWriter()
{
    const Status s = status();
    if (s == Status::Unknown || (s == Status::Writing && !d->finishRequested.load()))
        cancel();
    if (d->thread.joinable())
        d->thread.detach(); // a timed-out finish: the thread owns its share of the state
}

QString AacFileWriter::path() const { return d->path; }
const AacFileWriter::Settings &AacFileWriter::settings() const { return d->settings; }
AacFileWriter::Status AacFileWriter::status() const { return Status(d->status.load()); }
int AacFileWriter::writeFailures() const { return d->writeFailures.load(); }
int64_t AacFileWriter::framesWritten() const { return d->framesEncoded.load(); }
int64_t AacFileWriter::nextPosition() const { return d->producedPosition; }

QString AacFileWriter::errorString() const
{
    std::lock_guard lock(d->mutex);
    return d->errorText;
}

void AacFileWriter::setFailureHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard lock(d->mutex);
    d->failureHandler = std::move(handler);
}

void AacFileWriter::setHousekeeping(std::function<void()> housekeeping)
{
    std::lock_guard lock(d->mutex);
    d->housekeeping = std::move(housekeeping);
}

bool AacFileWriter::startWriting()
{
    if (status() != Status::Unknown)
        return false;
    d->status.store(int(Status::Writing));
    if (!d->writeHeader())
        return false;
    avio_flush(d->io);
    if (d->io->error < 0) {
        d->fail(QStringLiteral("Could not write the audio file: ") + avError(d->io->error));
        return false;
    }
    d->thread = std::thread([impl = d] { impl->run(); });
    return true;
}

bool AacFileWriter::isReadyForMoreMediaData(int frames) const
{
    return status() == Status::Writing && !d->finishRequested.load()
        && d->ring.writable() >= size_t(std::max(frames, 0)) * size_t(d->settings.channels)
        && d->gaps.writable() > 0;
}

bool AacFileWriter::append(const float *interleaved, int frames, int64_t position)
{
    if (!isReadyForMoreMediaData(0) || frames <= 0)
        return false;
    const int channels = d->settings.channels;
    int skip = 0;
    if (position < d->producedPosition) {
        skip = int(std::min<int64_t>(d->producedPosition - position, frames));
        position += skip;
    }
    const int count = frames - skip;
    if (count == 0)
        return true;
    if (d->ring.writable() < size_t(count) * channels)
        return false;
    if (position > d->producedPosition) {
        if (!d->gaps.push(Gap{d->producedPosition, position - d->producedPosition}))
            return false;
        d->producedPosition = position;
    }
    d->ring.push(interleaved + size_t(skip) * channels, size_t(count) * channels);
    d->producedPosition += count;
    return true;
}

AacFileWriter::FinishResult AacFileWriter::finish(std::chrono::milliseconds timeout)
{
    if (status() == Status::Unknown || !d->thread.joinable()) {
        return status() == Status::Completed ? FinishResult::Completed : FinishResult::Failed;
    }
    d->finishRequested.store(true);
    std::unique_lock lock(d->mutex);
    if (!d->doneChanged.wait_for(lock, timeout, [this] { return d->done; })) {
        lock.unlock();
        qCWarning(lcAacFileWriter) << "Finishing" << d->path << "took longer than" << timeout.count()
                                   << "ms; leaving it with the fragments already written";
        d->thread.detach();
        return FinishResult::TimedOut;
    }
    lock.unlock();
    d->thread.join();
    return status() == Status::Completed ? FinishResult::Completed : FinishResult::Failed;
}

void AacFileWriter::cancel()
{
    d->cancelRequested.store(true);
    if (d->thread.joinable())
        d->thread.join();
    const Status s = status();
    if (s != Status::Completed)
        d->status.store(int(Status::Cancelled));
    if (d->fd >= 0) {
        ::close(d->fd);
        d->fd = -1;
    }
    QFile::remove(d->path);
}
