#include "speech/ParakeetSherpaEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <thread>
#include <utility>

#include <malloc.h>

#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "platform/SherpaModelCheck.h"
#include "platform/SherpaOnnxLibrary.h"
#include "platform/WriterFirstSharedMutex.h"
#include "speech/EngineThreads.h"
#include "speech/SpeechChunks.h"
#include "speech/VoicedSpans.h"

BREVICANTO_LOG_CATEGORY(lcParakeetSherpa, "ParakeetSherpaEngine")

namespace {

const QString kSherpaCancelled = QStringLiteral("Transcription was cancelled");
constexpr int kRate = int(SpeechChunks::kSampleRate);
// The encoder needs a few frames to work on: shorter audio is padded with
// silence, and tokens the padding would produce are dropped.
constexpr size_t kMinimumSamples = kRate / 2;
const QChar kWordStart(0x2581); // how the model's pieces mark the start of a word
// ONNX Runtime's thread pool spin-waits between operators (its workers took
// most of several cores while live speech was decoded on a pool of every
// core), and sherpa-onnx's C interface gives no way to turn that off: every
// decode runs on one thread, which makes no pool at all. A recording uses
// its threads as pieces decoded side by side instead: on the full-size model
// that took a third to a quarter of the CPU time of one piece at a time on a
// pool of 8, whose workers mostly waited for each other (and much longer
// still on a busy machine, where every operator waits for its slowest worker).
constexpr int kRecogniserThreads = 1;
// Pieces of a recording decoded at once while a live transcript runs: the
// call being recorded keeps the other cores.
constexpr int kFileStreamsBesideLive = 2;

} // namespace

// The loaded model: one recogniser of the library holding all the weights.
// Decodes on it run at the same time, each in a stream of its own.
//
// The library fixes a recogniser's threads when it is made, and a second
// recogniser would hold the weights twice. The one recogniser has one thread
// for live and batch work alike; a batch run decodes as many pieces at once
// as it has threads (`batchStreams`, two while a live transcript runs).
//
// ONNX Runtime also keeps the working memory of the longest audio decoded at
// once for as long as the recogniser lives, and the model stays loaded between
// meetings: after a recording's chunks it would hold a few hundred megabytes
// more while the next meeting records with its short live pieces. So live
// decoding getting ready also makes it again when a longer decode ran since.
//
// A new recogniser is made beside the one in use (the weights are held twice
// for those seconds) and put in its place under `lock` held alone, which then
// lasts a pointer's swap: decodes never wait for the library to load a model,
// and one that waits for the swap waits only for the decodes already inside.
// When the library refuses to make it (the files changed on disk since), the
// one in use stays, as it still decodes, and live decoding getting ready
// tries again.
struct ParakeetSherpaModel {
    const sherpa::Api *api = nullptr;
    const QByteArray encoder, decoder, joiner, tokens;
    const int batchStreams; // pieces of a recording decoded at once

    mutable WriterFirstSharedMutex lock;               // decodes share it; putting a new recogniser in place takes it alone
    const sherpa::OfflineRecognizer *handle = nullptr; // under `lock`
    std::mutex remakeMutex;                            // one remake at a time; taken before `lock`, never while sharing it
    std::atomic_bool failed{true};                     // no recogniser in place: none made yet
    std::mutex warmUpMutex;                            // with `lock` shared
    bool warmedUp = false;
    std::optional<QString> warmUpProblem;
    mutable std::atomic_bool grown{false};             // a decode longer than a live piece ran, or the last remake failed
    std::atomic_int batchRuns{0};
    std::atomic_int liveSessions{0};                   // live transcripts between getting ready and their end

    ParakeetSherpaModel(const sherpa::Api *a, QByteArray enc, QByteArray dec, QByteArray join, QByteArray tok,
                        int streams)
        : api(a), encoder(std::move(enc)), decoder(std::move(dec)), joiner(std::move(join)), tokens(std::move(tok)),
          batchStreams(streams)
    {
    }
    ~ParakeetSherpaModel()
    {
        if (handle)
            api->destroyOfflineRecognizer(handle);
    }
    ParakeetSherpaModel(const ParakeetSherpaModel &) = delete;
    ParakeetSherpaModel &operator=(const ParakeetSherpaModel &) = delete;

    // A new recogniser, or null when the library
    // refuses the files. Touches nothing the decodes use.
    const sherpa::OfflineRecognizer *build() const
    {
        // The files may have changed since the first load, and the library
        // ends the process on some faults: they are checked every time.
        if (!SherpaModelCheck::checkParakeetModel(QFile::decodeName(encoder), QFile::decodeName(decoder),
                                                  QFile::decodeName(joiner), QFile::decodeName(tokens))
                 .isEmpty())
            return nullptr;
        sherpa::PaddedOfflineRecognizerConfig padded = SherpaOnnxLibrary::parakeetConfig(
            encoder.constData(), decoder.constData(), joiner.constData(), tokens.constData(), kRecogniserThreads);
        const sherpa::OfflineRecognizer *made = nullptr;
        try {
            made = api->createOfflineRecognizer(&padded.config);
        } catch (...) {
            made = nullptr;
        }
        return made;
    }

    // Makes the recogniser (again) and puts it in place of the one in use;
    // when the library refuses the files the one in use stays. False when no
    // recogniser is in place then (the first make failed). Under
    // `remakeMutex`, or before the model is shared: nothing else writes
    // `handle` meanwhile.
    bool make()
    {
        const sherpa::OfflineRecognizer *made = build();
        if (!made && handle) {
            grown = true; // tried again when live decoding next gets ready
            qCWarning(lcParakeetSherpa) << "could not make the recogniser again; the one in use stays";
            return true;
        }
        const sherpa::OfflineRecognizer *previous = nullptr;
        {
            std::unique_lock guard(lock);
            previous = std::exchange(handle, made);
            failed = made == nullptr;
            warmedUp = false;
            warmUpProblem.reset();
            grown = false;
        }
        // No decode can be inside the previous one any more.
        if (previous)
            api->destroyOfflineRecognizer(previous);
        // Loading reads every weight through buffers of a few megabytes, freed
        // again in the middle of the allocator's heaps: about 220 MB that would
        // otherwise stay resident for as long as the program runs. The same
        // goes for the weights and working memory of the recogniser replaced.
        malloc_trim(0);
        return made != nullptr;
    }

    // What a remake does when another one is under way.
    enum class IfBusy {
        wait, // for it, then looks again
        skip, // leaves the recogniser to it
    };

    // Makes the recogniser again when `wanted` holds; false when none is in
    // place afterwards. Decodes go on meanwhile.
    template <typename Wanted>
    bool remakeIf(const Wanted &wanted, const char *why, IfBusy ifBusy = IfBusy::wait)
    {
        if (!wanted())
            return true;
        std::unique_lock one(remakeMutex, std::defer_lock);
        if (ifBusy == IfBusy::wait)
            one.lock();
        else if (!one.try_lock())
            return true;
        if (!wanted())
            return true;
        qCInfo(lcParakeetSherpa).nospace().noquote()
            << "making the recogniser again (" << kRecogniserThreads << " thread) " << why;
        return make();
    }

    // A batch run starts: a recogniser that failed to be made is tried again,
    // unless a live transcript runs (its own getting ready does that).
    // A batch run never waits for a remake under way (a recording's live
    // decoding getting ready): it decodes on the recogniser in place, then on
    // the one put there, and its answer does not wait at its end either.
    void batchRunStarts()
    {
        ++batchRuns;
        remakeIf([this] { return liveSessions.load() == 0 && failed; },
                 "for a batch run", IfBusy::skip);
    }

    // A batch run ends: live decoding that got ready meanwhile, when its
    // remake was left to this run and failed, gets the recogniser tried again.
    void batchRunEnds()
    {
        if (--batchRuns == 0)
            remakeIf([this] { return liveSessions.load() > 0 && batchRuns.load() == 0 && failed; },
                     "for live decoding after a batch run", IfBusy::skip);
    }

    struct Chunk {
        QList<ParakeetTokenTiming> tokens;
        bool timed = true; // false when the library gave no time for its tokens
    };

    // Decodes `count` samples whose first is `offset` seconds into the audio.
    // The library's own failure text when it fails.
    std::optional<QString> decode(const float *samples, size_t count, double offset, Chunk &out) const
    {
        std::shared_lock guard(lock);
        return decodeLocked(samples, count, offset, out);
    }

    std::optional<QString> decodeLocked(const float *samples, size_t count, double offset, Chunk &out) const
    {
        if (!handle)
            return QStringLiteral("the model could not be loaded again");
        if (count > SpeechChunks::kLiveChunkSamples)
            grown = true;
        std::vector<float> padded;
        if (count < kMinimumSamples) {
            padded.assign(samples, samples + count);
            padded.resize(kMinimumSamples, 0.0f);
        }
        const float *input = padded.empty() ? samples : padded.data();
        const size_t inputCount = padded.empty() ? count : padded.size();
        QByteArray json;
        const sherpa::OfflineStream *stream = nullptr;
        std::optional<QString> problem;
        try {
            stream = api->createOfflineStream(handle);
            if (stream) {
                api->offlineAcceptWaveform(stream, kRate, input, int32_t(inputCount));
                api->decodeOfflineStream(handle, stream);
                if (const char *text = api->offlineResultJson(stream)) {
                    json = QByteArray(text);
                    api->destroyOfflineResultJson(text);
                }
            }
        } catch (const std::exception &error) {
            problem = QString::fromLocal8Bit(error.what());
        } catch (...) {
            problem = QStringLiteral("unknown error");
        }
        if (stream)
            api->destroyOfflineStream(stream);
        if (problem)
            return problem;
        if (!stream)
            return QStringLiteral("no stream");
        const QJsonObject result = QJsonDocument::fromJson(json).object();
        if (result.isEmpty())
            return QStringLiteral("no result");
        read(result, offset, double(count) / kRate, out);
        return std::nullopt;
    }

    static void read(const QJsonObject &result, double offset, double length, Chunk &out)
    {
        const QJsonArray pieces = result.value(QStringLiteral("tokens")).toArray();
        const QJsonArray starts = result.value(QStringLiteral("timestamps")).toArray();
        const QJsonArray durations = result.value(QStringLiteral("durations")).toArray();
        out.timed = starts.size() == pieces.size();
        const bool hasDurations = out.timed && durations.size() == pieces.size();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QString text = pieces.at(i).toString();
            text.replace(kWordStart, QLatin1Char(' '));
            const double start = out.timed ? starts.at(i).toDouble() : 0.0;
            if (start >= length) // in the padding
                break;
            double end = length;
            if (hasDurations && durations.at(i).toDouble() > 0)
                end = start + durations.at(i).toDouble();
            else if (out.timed && i + 1 < pieces.size())
                end = starts.at(i + 1).toDouble();
            end = std::clamp(end, start, length);
            out.tokens.append({text, offset + start, offset + end});
        }
    }

    // Gets live decoding ready: the recogniser made again when a longer
    // decode grew its working memory and no batch run is under way, then a
    // first short decode (ONNX Runtime plans its memory on the first run).
    std::optional<QString> prepareLive()
    {
        ++liveSessions;
        if (!remakeIf([this] { return batchRuns.load() == 0 && (grown || failed); },
                      "for live decoding"))
            return QStringLiteral("The Parakeet engine could not load its model again");
        // A decode like any other: it never waits for a batch run to end.
        std::shared_lock shared(lock);
        std::lock_guard warming(warmUpMutex);
        if (!warmedUp) {
            warmedUp = true;
            const std::vector<float> silence(kMinimumSamples, 0.0f);
            Chunk ignored;
            if (const std::optional<QString> problem = decodeLocked(silence.data(), silence.size(), 0, ignored))
                warmUpProblem = QStringLiteral("The Parakeet engine failed on its first run (%1)").arg(*problem);
        }
        return warmUpProblem;
    }
};

namespace {

class ParakeetSherpaRecognizer : public ParakeetRecognizer {
public:
    ParakeetSherpaRecognizer(std::shared_ptr<ParakeetSherpaModel> model, EngineWork work)
        : m_model(std::move(model)), m_work(work)
    {
    }

    std::shared_ptr<ParakeetRecognizer> newDecoder(EngineWork work) override
    {
        return std::make_shared<ParakeetSherpaRecognizer>(m_model, work);
    }

    std::optional<QString> prepareDecoding() override { return m_model->prepareLive(); }
    void endDecoding() override { --m_model->liveSessions; }

    EngineReply<ParakeetResult> transcribe(const QString &audioPath, const CancelCheck &cancelled) override
    {
        const DecodedAudio audio = AudioDecoder::decodeMono(audioPath, kRate, cancelled);
        if (cancelled && cancelled())
            return EngineReply<ParakeetResult>::failed(kSherpaCancelled);
        if (!audio.ok())
            return EngineReply<ParakeetResult>::failed(audio.error);
        const int streams = m_work == EngineWork::live ? 1
            : m_model->liveSessions.load() > 0    ? kFileStreamsBesideLive
                                                  : m_model->batchStreams;
        return run(audio.samples, cancelled, QFileInfo(audioPath).fileName(), streams, m_work == EngineWork::batch);
    }

    EngineReply<ParakeetResult> transcribeSamples(const std::vector<float> &samples, const CancelCheck &cancelled) override
    {
        return run(samples, cancelled, QStringLiteral("audio in memory"), 1, false);
    }

private:
    // The pieces of a run and what they read, handed out to the decoding
    // threads in order, while more may still be added.
    struct Pieces {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<VoicedSpans::Span> bounds;         // sample offsets
        std::deque<ParakeetSherpaModel::Chunk> decoded; // one for each of `bounds`, in place once added
        size_t next = 0;                                // the first not handed out yet
        bool complete = false;                          // no more will be added
        bool stop = false;                              // cancelled, or a decode failed
        size_t samples = 0;                             // within the pieces

        // Cuts `span` of `audio` by SpeechChunks and adds the pieces.
        void add(std::span<const float> audio, VoicedSpans::Span span, size_t maxPiece)
        {
            const std::vector<size_t> cuts = SpeechChunks::boundaries(audio.subspan(span.begin, span.end - span.begin), maxPiece);
            {
                std::lock_guard lock(mutex);
                for (size_t c = 0; c + 1 < cuts.size(); ++c) {
                    bounds.push_back({span.begin + cuts[c], span.begin + cuts[c + 1]});
                    decoded.emplace_back();
                }
                samples += span.end - span.begin;
            }
            changed.notify_all();
        }
        void finish(bool halt)
        {
            {
                std::lock_guard lock(mutex);
                complete = true;
                stop = stop || halt;
            }
            changed.notify_all();
        }
        bool stopped()
        {
            std::lock_guard lock(mutex);
            return stop;
        }
    };

    // Decodes `samples`, `streams` pieces at a time, each on a thread of its
    // own; only this thread calls `cancelled`. With `voicedOnly` it decodes
    // where the voice detector hears speech, each word still timed from the
    // start: the detector runs on this thread while the others decode the
    // spans it found so far. Where neither the detector nor the level of the
    // sound heard speech anywhere (a muted microphone, a silent call, room
    // noise or music alone), nothing is decoded: the recogniser would only
    // make words of the noise. Should the detector not run here, the whole
    // audio is decoded rather than risk its words.
    EngineReply<ParakeetResult> run(const std::vector<float> &samples, const CancelCheck &cancelled, const QString &what,
                                    int streams, bool voicedOnly)
    {
        ParakeetResult result;
        result.duration = double(samples.size()) / kRate;
        // While a batch run goes on, getting live decoding ready keeps the recogniser.
        struct BatchRun {
            ParakeetSherpaModel *model;
            explicit BatchRun(ParakeetSherpaModel *m) : model(m) { if (model) model->batchRunStarts(); }
            ~BatchRun() { if (model) model->batchRunEnds(); }
        } batchRun(m_work == EngineWork::batch ? m_model.get() : nullptr);
        const bool live = m_work == EngineWork::live;
        const size_t maxPiece = live ? SpeechChunks::kLiveChunkSamples : SpeechChunks::kBatchChunkSamples;
        const VoicedSpans::Span all{0, samples.size()};
        std::lock_guard guard(m_piecesMutex);
        Pieces pieces;
        size_t reusable = 0;
        if (!voicedOnly) {
            if (!samples.empty())
                pieces.add(samples, all, maxPiece);
            pieces.complete = true;
            reusable = live ? reusablePieces(samples, pieces.bounds) : 0;
            std::copy_n(m_pieces.begin(), reusable, pieces.decoded.begin());
            pieces.next = reusable;
        }
        std::optional<QString> problem; // under pieces.mutex
        std::atomic_int decoders{0};    // threads that went to work on the pieces
        const auto decodePieces = [&](const CancelCheck &check) {
            ++decoders;
            for (;;) {
                VoicedSpans::Span bound;
                ParakeetSherpaModel::Chunk *out = nullptr;
                {
                    std::unique_lock lock(pieces.mutex);
                    pieces.changed.wait(lock, [&] {
                        return pieces.stop || pieces.complete || pieces.next < pieces.bounds.size();
                    });
                    if (pieces.stop || pieces.next == pieces.bounds.size())
                        return;
                    bound = pieces.bounds[pieces.next];
                    out = &pieces.decoded[pieces.next++];
                }
                if (check && check()) {
                    pieces.finish(true);
                    return;
                }
                if (std::optional<QString> failed =
                        m_model->decode(samples.data() + bound.begin, bound.end - bound.begin, double(bound.begin) / kRate, *out)) {
                    {
                        std::lock_guard lock(pieces.mutex);
                        problem = std::move(failed);
                    }
                    pieces.finish(true);
                    return;
                }
            }
        };
        const int helperCount = voicedOnly ? streams - 1 : std::min<int>(streams, int(pieces.bounds.size() - reusable)) - 1;
        std::vector<std::thread> helpers;
        for (int s = 0; s < helperCount; ++s)
            helpers.emplace_back(decodePieces, CancelCheck());
        if (voicedOnly) {
            const CancelCheck stopping = [&] { return pieces.stopped() || (cancelled && cancelled()); };
            // The spans are found beside the decoding, on threads of their
            // own: one finds them several times faster than all the decoders
            // take them, a second keeps ahead on a busy machine; a thread
            // per core would take cores from the decoders.
            constexpr size_t kFinderThreads = 2;
            const bool listened = VoicedSpans::find(
                samples, stopping, [&](VoicedSpans::Span span) { pieces.add(samples, span, maxPiece); }, kFinderThreads);
            const bool halt = stopping();
            if (!halt && !listened && !samples.empty())
                pieces.add(samples, all, maxPiece);
            pieces.finish(halt);
        }
        decodePieces(cancelled);
        for (std::thread &helper : helpers)
            helper.join();
        // What ran, not what was planned: the threads that went to work on the pieces.
        if (voicedOnly)
            qCInfo(lcParakeetSherpa).noquote() << QStringLiteral("the recogniser decodes %1 of %2 s of %3, up to %4 pieces at once")
                                                      .arg(double(pieces.samples) / kRate, 0, 'f', 1)
                                                      .arg(result.duration, 0, 'f', 1)
                                                      .arg(what)
                                                      .arg(decoders.load());
        if (problem)
            return EngineReply<ParakeetResult>::failed(QStringLiteral("The Parakeet engine failed on %1 (%2)").arg(what, *problem));
        if (pieces.stop)
            return EngineReply<ParakeetResult>::failed(kSherpaCancelled);
        QList<ParakeetTokenTiming> tokens;
        bool timed = true;
        for (const ParakeetSherpaModel::Chunk &chunk : pieces.decoded) {
            timed = timed && chunk.timed;
            tokens.append(chunk.tokens);
        }
        if (live) {
            m_pieceSamples = samples;
            m_pieceBounds = std::move(pieces.bounds);
            m_pieces.assign(std::make_move_iterator(pieces.decoded.begin()), std::make_move_iterator(pieces.decoded.end()));
        }
        if (cancelled && cancelled())
            return EngineReply<ParakeetResult>::failed(kSherpaCancelled);
        for (const ParakeetTokenTiming &token : std::as_const(tokens))
            result.text += token.token;
        if (timed)
            result.tokenTimings = std::move(tokens);
        return {std::move(result), {}};
    }

    // How many leading pieces of `samples` the last live decode decoded
    // already: a live utterance is decoded again about once a second while it
    // grows, and its pieces are cut where only the audio before the cut
    // decides, so all but the last piece of the shorter decode come again
    // unchanged. The last one ended where the audio did, not at a cut.
    size_t reusablePieces(const std::vector<float> &samples, const std::vector<VoicedSpans::Span> &bounds) const
    {
        if (m_pieceBounds.size() < 2)
            return 0;
        const size_t same = size_t(
            std::mismatch(m_pieceSamples.begin(), m_pieceSamples.end(), samples.begin(), samples.end()).first
            - m_pieceSamples.begin());
        size_t count = 0;
        while (count + 1 < m_pieceBounds.size() && count < bounds.size() && bounds[count] == m_pieceBounds[count]
               && m_pieceBounds[count].end <= same)
            ++count;
        return count;
    }

    std::shared_ptr<ParakeetSherpaModel> m_model;
    const EngineWork m_work;
    // The last live decode: its audio, the pieces it was cut into and their tokens.
    std::mutex m_piecesMutex;
    std::vector<float> m_pieceSamples;
    std::vector<VoicedSpans::Span> m_pieceBounds;
    std::vector<ParakeetSherpaModel::Chunk> m_pieces;
};

using LoadReply = EngineReply<std::shared_ptr<ParakeetRecognizer>>;

} // namespace

ParakeetSherpaEngine::ParakeetSherpaEngine(QString modelFolder, FetchModel fetchMissingModel)
    : m_folder(std::move(modelFolder)), m_fetch(std::move(fetchMissingModel))
{
}

const QString &ParakeetSherpaEngine::modelFolder() const
{
    return m_folder;
}

QStringList ParakeetSherpaEngine::modelFileNames()
{
    return {QStringLiteral("encoder.int8.onnx"), QStringLiteral("decoder.int8.onnx"), QStringLiteral("joiner.int8.onnx"),
            QStringLiteral("tokens.txt")};
}

EngineReply<std::shared_ptr<ParakeetRecognizer>> ParakeetSherpaEngine::loadRecognizer(const CancelCheck &cancelled)
{
    const QDir folder(m_folder);
    QStringList paths;
    for (const QString &name : modelFileNames())
        paths << folder.filePath(name);
    const auto allThere = [&paths] {
        return std::all_of(paths.begin(), paths.end(), [](const QString &p) { return QFileInfo(p).isFile(); });
    };
    if (!allThere() && m_fetch) {
        if (const QString problem = m_fetch(cancelled); !problem.isEmpty())
            return LoadReply::failed(problem);
    }
    for (const QString &path : std::as_const(paths)) {
        if (!QFileInfo(path).isFile())
            return LoadReply::failed(QStringLiteral("The model is not downloaded (expected at %1)").arg(path));
    }
    if (const QString problem = SherpaModelCheck::checkParakeetModel(paths[0], paths[1], paths[2], paths[3]);
        !problem.isEmpty())
        return LoadReply::failed(problem);
    if (cancelled && cancelled())
        return LoadReply::failed(kSherpaCancelled);
    const sherpa::Api *api = SherpaOnnxLibrary::api();
    if (!api)
        return LoadReply::failed(QStringLiteral("The Parakeet engine could not load its model: %1")
                                     .arg(SherpaOnnxLibrary::unavailableReason()));

    std::lock_guard lock(m_mutex); // one copy of the weights, however many ask at once
    if (std::shared_ptr<ParakeetSherpaModel> loaded = m_loaded.lock())
        return {std::make_shared<ParakeetSherpaRecognizer>(std::move(loaded), EngineWork::batch), {}};

    const int streams = sharedEngineThreadCount();
    auto model = std::make_shared<ParakeetSherpaModel>(api, QFile::encodeName(paths[0]), QFile::encodeName(paths[1]),
                                                       QFile::encodeName(paths[2]), QFile::encodeName(paths[3]), streams);
    if (!model->make())
        return LoadReply::failed(QStringLiteral("The Parakeet engine could not load its model"));
    m_loaded = model;
    qCInfo(lcParakeetSherpa) << "loaded" << m_folder << "pieces at once" << streams;
    return {std::make_shared<ParakeetSherpaRecognizer>(std::move(model), EngineWork::batch), {}};
}
