/*
 * Transcribes with Parakeet on the CPU from one ggml file. loadRecognizer fetches the file if it
 * is missing, checks it, loads the weights without a decoder state and returns a batch recogniser;
 * newDecoder makes more over the same weights. Both transcribe calls end in run, which cuts the
 * samples into chunks, decodes them in order and has collect append the text and shift the times.
 * A mutex in each recogniser guards its one state, so its own runs queue up while other
 * recognisers carry on.
 */
#include "speech/ParakeetCppEngine.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <parakeet.h>

#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "speech/EngineThreads.h"
#include "speech/GgmlModelFile.h"
#include "speech/SpeechChunks.h"

BREVICANTO_LOG_CATEGORY(lcParakeetCpp, "ParakeetCppEngine")

namespace {

const QString kCancelled = QStringLiteral("Transcription was cancelled");
// Chunk bounds count samples and are fed to the engine as they are, so both rates must agree.
static_assert(SpeechChunks::kSampleRate == PARAKEET_SAMPLE_RATE);
// Token times count mel frames of 10 ms.
constexpr double kSecondsPerFrame = double(PARAKEET_HOP_LENGTH) / PARAKEET_SAMPLE_RATE;

// Passes on errors only; messages of other levels are dropped.
void logEngineMessage(ggml_log_level level, const char *text, void *)
{
    if (level == GGML_LOG_LEVEL_ERROR)
        qCWarning(lcParakeetCpp).noquote() << QString::fromUtf8(text).trimmed();
}

// A shared_ptr calls its deleter even when it was made from a null pointer, as after a failed
// load, hence the test. The unique_ptr that uses StateFreer does not.
struct ContextFreer {
    void operator()(parakeet_context *ctx) const
    {
        if (ctx)
            parakeet_free(ctx);
    }
};
struct StateFreer {
    void operator()(parakeet_state *state) const { parakeet_free_state(state); }
};

// The loaded weights and vocabulary, shared by every recogniser made from them.
using ParakeetWeights = std::shared_ptr<parakeet_context>;

// One decoder: a decoder state of its own over the shared weights, made on
// its first use and reused for every later decode. Recognisers over the same
// weights run at the same time.
class ParakeetCppRecognizer : public ParakeetRecognizer {
public:
    ParakeetCppRecognizer(ParakeetWeights weights, EngineWork work) : m_ctx(std::move(weights)), m_work(work) {}

    std::shared_ptr<ParakeetRecognizer> newDecoder(EngineWork work) override
    {
        // Shares the weights instead of loading them again; they are freed when the last
        // recogniser lets go of them.
        return std::make_shared<ParakeetCppRecognizer>(m_ctx, work);
    }

    std::optional<QString> prepareDecoding() override
    {
        // The same mutex as in run, so this waits while a decode is under way on this recogniser.
        std::lock_guard lock(m_mutex);
        return makeState();
    }

    EngineReply<ParakeetResult> transcribe(const QString &audioPath, const CancelCheck &cancelled) override
    {
        // The file is read before run takes the lock, so a long one does not hold up another run
        // meanwhile.
        const DecodedAudio audio = AudioDecoder::decodeMono(audioPath, PARAKEET_SAMPLE_RATE, cancelled);
        if (!audio.ok())
            return EngineReply<ParakeetResult>::failed(audio.error);
        return run(audio.samples, cancelled, QFileInfo(audioPath).fileName());
    }

    EngineReply<ParakeetResult> transcribeSamples(const std::vector<float> &samples, const CancelCheck &cancelled) override
    {
        return run(samples, cancelled, QStringLiteral("audio in memory"));
    }

private:
    EngineReply<ParakeetResult> run(const std::vector<float> &samples, const CancelCheck &cancelled, const QString &what)
    {
        ParakeetResult result;
        result.duration = double(samples.size()) / PARAKEET_SAMPLE_RATE;
        QList<ParakeetTokenTiming> tokens;

        std::lock_guard lock(m_mutex); // one run per decoder state
        if (const std::optional<QString> problem = makeState())
            return EngineReply<ParakeetResult>::failed(*problem);
        parakeet_state *state = m_state.get();

        parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        params.n_threads = engineThreadCount(m_work);
        params.no_context = true;
        // The library takes a plain function pointer, so the lambda captures nothing and finds the
        // check through the user data. That points at the caller's object, which stays alive for
        // as long as run does.
        params.abort_callback = [](void *data) { return (*static_cast<const CancelCheck *>(data))(); };
        params.abort_callback_user_data = const_cast<CancelCheck *>(&cancelled);

        const std::vector<size_t> bounds = SpeechChunks::boundaries(
            samples, m_work == EngineWork::live ? SpeechChunks::kLiveChunkSamples : SpeechChunks::kBatchChunkSamples);
        // Neighbouring bounds enclose one chunk: 0, 480000, 800000 gives chunks of 480,000 and
        // 320,000 samples. With fewer than two bounds nothing is decoded and the result is empty
        // but successful.
        for (size_t c = 0; c + 1 < bounds.size(); ++c) {
            if (cancelled())
                return EngineReply<ParakeetResult>::failed(kCancelled);
            const size_t begin = bounds[c];
            const int length = int(bounds[c + 1] - begin);
            const int rc = parakeet_full_with_state(m_ctx.get(), state, params, samples.data() + begin, length);
            // Asked before the code is looked at, so that a run stopped by the abort callback is
            // reported as cancelled, not as an engine failure.
            if (cancelled())
                return EngineReply<ParakeetResult>::failed(kCancelled);
            if (rc != 0)
                return EngineReply<ParakeetResult>::failed(
                    QStringLiteral("The Parakeet engine failed on %1 (code %2)").arg(what).arg(rc));
            // Passes the chunk's start in seconds: at 16 kHz, sample 480,000 is 30 s.
            collect(state, double(begin) / PARAKEET_SAMPLE_RATE, result.text, tokens);
        }
        // Set even when no token came, so the caller gets an empty list rather than none.
        result.tokenTimings = std::move(tokens);
        return {std::move(result), {}};
    }

    // Under m_mutex.
    std::optional<QString> makeState()
    {
        // A failed attempt leaves the pointer null, so the next call tries again.
        if (!m_state)
            m_state.reset(parakeet_init_state(m_ctx.get()));
        if (!m_state)
            return QStringLiteral("The Parakeet engine could not allocate its state");
        return std::nullopt;
    }

    void collect(parakeet_state *state, double offset, QString &text, QList<ParakeetTokenTiming> &tokens)
    {
        const int segments = parakeet_full_n_segments_from_state(state);
        for (int s = 0; s < segments; ++s) {
            const int count = parakeet_full_n_tokens_from_state(state, s);
            for (int t = 0; t < count; ++t) {
                const parakeet_token_data data = parakeet_full_get_token_data_from_state(state, s, t);
                const char *piece = parakeet_full_get_token_text_from_state(m_ctx.get(), state, s, t);
                // Word-start pieces become text with their leading space.
                char buffer[256];
                parakeet_token_to_text(piece ? piece : "", false, buffer, int(sizeof buffer));
                const QString tokenText = QString::fromUtf8(buffer);
                text += tokenText;
                // Frames count from the start of the chunk: with 10 ms frames, t0 = 150 in a chunk
                // that starts at 30 s gives 30 + 1.5 = 31.5 s.
                tokens.append({tokenText, offset + double(data.t0) * kSecondsPerFrame,
                               offset + double(data.t1) * kSecondsPerFrame});
            }
        }
    }

    ParakeetWeights m_ctx;
    // Fixed for life: it sets both the thread count and the chunk length of each run.
    const EngineWork m_work;
    std::mutex m_mutex;
    std::unique_ptr<parakeet_state, StateFreer> m_state; // after the weights: freed before them
};

} // namespace

EngineReply<ParakeetResult> ParakeetRecognizer::transcribeSamples(const std::vector<float> &, const CancelCheck &)
{
    return EngineReply<ParakeetResult>::failed(QStringLiteral("This Parakeet engine reads only audio files"));
}

ParakeetCppEngine::ParakeetCppEngine(QString modelPath, FetchModel fetchMissingModel)
    : m_modelPath(std::move(modelPath)), m_fetch(std::move(fetchMissingModel))
{
}

EngineReply<std::shared_ptr<ParakeetRecognizer>> ParakeetCppEngine::loadRecognizer(const CancelCheck &cancelled)
{
    // The log callback belongs to the whole library, so it is set once however many engines load.
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { parakeet_log_set(logEngineMessage, nullptr); });

    // Without a fetch function, a missing file goes straight on to the check below.
    if (!QFileInfo(m_modelPath).isFile() && m_fetch) {
        if (const QString problem = m_fetch(cancelled); !problem.isEmpty())
            return EngineReply<std::shared_ptr<ParakeetRecognizer>>::failed(problem);
    }
    if (const QString problem = GgmlModelFile::check(m_modelPath, GgmlModelFile::Layout::parakeet); !problem.isEmpty())
        return EngineReply<std::shared_ptr<ParakeetRecognizer>>::failed(problem);
    // The last point at which a cancellation is noticed: the load below is given no check.
    if (cancelled && cancelled())
        return EngineReply<std::shared_ptr<ParakeetRecognizer>>::failed(kCancelled);

    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    // The C interface takes bytes in the file system's encoding; the array must outlive the call,
    // which reads from its buffer.
    const QByteArray path = QFile::encodeName(m_modelPath);
    // The weights alone: every recogniser makes its own state over them.
    ParakeetWeights ctx(parakeet_init_from_file_with_params_no_state(path.constData(), params), ContextFreer{});
    if (!ctx)
        return EngineReply<std::shared_ptr<ParakeetRecognizer>>::failed(
            QStringLiteral("The Parakeet engine could not load %1").arg(QFileInfo(m_modelPath).fileName()));
    qCInfo(lcParakeetCpp) << "loaded" << QFileInfo(m_modelPath).fileName() << "threads" << engineThreadCount()
                          << "live" << engineThreadCount(EngineWork::live);
    // The first recogniser is for batch work; one for live work comes from its newDecoder.
    return {std::make_shared<ParakeetCppRecognizer>(std::move(ctx), EngineWork::batch), {}};
}
