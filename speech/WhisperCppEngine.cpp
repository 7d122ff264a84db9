#include "speech/WhisperCppEngine.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <whisper.h>

#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "speech/EngineThreads.h"
#include "speech/GgmlModelFile.h"

BREVICANTO_LOG_CATEGORY(lcWhisperCpp, "WhisperCppEngine")

namespace {

const QString kWhisperCppEngineCancelled = QStringLiteral("Transcription was cancelled");

// The engine's own log: errors only, never its progress or decoded text.
void logWhisperMessage(ggml_log_level level, const char *text, void *)
{
    if (level == GGML_LOG_LEVEL_ERROR)
        qCWarning(lcWhisperCpp).noquote() << QString::fromUtf8(text).trimmed();
}

struct WhisperContextFreer {
    void operator()(whisper_context *ctx) const
    {
        if (ctx)
            whisper_free(ctx);
    }
};
struct WhisperStateFreer {
    void operator()(whisper_state *state) const { whisper_free_state(state); }
};

// The loaded weights and vocabulary, shared by every decoder made from them.
using WhisperWeights = std::shared_ptr<whisper_context>;

// One decoder: a decoding state of its own over the shared weights, made on
// its first use and reused for every later decode (the state's buffers are
// large). Decoders over the same weights run at the same time.
class WhisperCppPipeline : public WhisperPipeline {
public:
    WhisperCppPipeline(WhisperWeights weights, EngineWork work) : m_weights(std::move(weights)), m_work(work) {}

    EngineReply<QList<WhisperEngineResult>> transcribe(const QString &audioPath, const WhisperDecodingOptions &options,
                                                       const CancelCheck &cancelled) override
    {
        const DecodedAudio audio = AudioDecoder::decodeMono(audioPath, WHISPER_SAMPLE_RATE, cancelled);
        if (!audio.ok())
            return EngineReply<QList<WhisperEngineResult>>::failed(audio.error);
        return run(audio.samples, options, cancelled, QFileInfo(audioPath).fileName());
    }

    EngineReply<QList<WhisperEngineResult>> transcribeSamples(const std::vector<float> &samples,
                                                              const WhisperDecodingOptions &options,
                                                              const CancelCheck &cancelled) override
    {
        return run(samples, options, cancelled, QStringLiteral("audio in memory"));
    }

    std::shared_ptr<WhisperPipeline> newDecoder(EngineWork work) override
    {
        return std::make_shared<WhisperCppPipeline>(m_weights, work);
    }

    std::optional<QString> prepareDecoding() override
    {
        std::lock_guard lock(m_mutex);
        return makeState();
    }

private:
    // Under m_mutex.
    std::optional<QString> makeState()
    {
        if (!m_state)
            m_state.reset(whisper_init_state(m_weights.get()));
        if (!m_state)
            return QStringLiteral("The Whisper engine could not allocate its decoding state");
        return std::nullopt;
    }

    EngineReply<QList<WhisperEngineResult>> run(const std::vector<float> &samples, const WhisperDecodingOptions &options,
                                                const CancelCheck &cancelled, const QString &what)
    {
        if (samples.empty())
            return {QList<WhisperEngineResult>{}, {}};

        std::lock_guard lock(m_mutex); // one run per decoding state
        if (const std::optional<QString> problem = makeState())
            return EngineReply<QList<WhisperEngineResult>>::failed(*problem);
        const QByteArray language = options.language.value_or(QStringLiteral("en")).toUtf8();
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = engineThreadCount(m_work);
        params.translate = options.translate;
        params.language = language.constData();
        params.detect_language = options.detectLanguage;
        params.temperature = options.temperature;
        // Falls back from 0 in steps of 0.2 while below 1.0: five fallbacks.
        params.temperature_inc = options.temperatureIncrementOnFallback;
        // Candidates sampled at a raised temperature: the nearest to top-k.
        params.greedy.best_of = options.topK;
        params.no_timestamps = options.withoutTimestamps;
        params.token_timestamps = options.wordTimestamps;
        params.print_special = !options.skipSpecialTokens;
        params.print_progress = options.verbose;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.max_initial_ts = options.maxInitialTimestamp.value_or(0.0f); // 0: no limit
        params.suppress_blank = options.suppressBlank;
        params.suppress_nst = false;
        params.entropy_thold = options.compressionRatioThreshold;
        params.logprob_thold = options.logProbThreshold;
        params.no_speech_thold = options.noSpeechThreshold;
        params.no_context = true; // each file, and each window, decoded on its own
        params.initial_prompt = nullptr;
        params.prompt_tokens = nullptr;
        params.prompt_n_tokens = 0;
        params.vad = false;
        params.abort_callback = [](void *data) { return (*static_cast<const CancelCheck *>(data))(); };
        params.abort_callback_user_data = const_cast<CancelCheck *>(&cancelled);
        params.encoder_begin_callback = [](whisper_context *, whisper_state *, void *data) {
            return !(*static_cast<const CancelCheck *>(data))();
        };
        params.encoder_begin_callback_user_data = const_cast<CancelCheck *>(&cancelled);

        whisper_state *state = m_state.get();
        const int rc = whisper_full_with_state(m_weights.get(), state, params, samples.data(), int(samples.size()));
        if (cancelled())
            return EngineReply<QList<WhisperEngineResult>>::failed(kWhisperCppEngineCancelled);
        if (rc != 0)
            return EngineReply<QList<WhisperEngineResult>>::failed(
                QStringLiteral("The Whisper engine failed on %1 (code %2)").arg(what).arg(rc));

        WhisperEngineResult result;
        const int count = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < count; ++i) {
            // Segment times come in units of 10 ms.
            result.segments.append({float(whisper_full_get_segment_t0_from_state(state, i)) / 100.0f,
                                    float(whisper_full_get_segment_t1_from_state(state, i)) / 100.0f,
                                    QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i))});
        }
        return {QList<WhisperEngineResult>{result}, {}};
    }

    WhisperWeights m_weights;
    const EngineWork m_work;
    std::mutex m_mutex;
    std::unique_ptr<whisper_state, WhisperStateFreer> m_state; // after the weights: freed before them
};

} // namespace

EngineReply<QList<WhisperEngineResult>> WhisperPipeline::transcribeSamples(const std::vector<float> &,
                                                                           const WhisperDecodingOptions &,
                                                                           const CancelCheck &)
{
    return EngineReply<QList<WhisperEngineResult>>::failed(
        QStringLiteral("This Whisper engine reads only audio files"));
}

WhisperCppEngine::WhisperCppEngine(QString modelPath, FetchModel fetchMissingModel)
    : m_modelPath(std::move(modelPath)), m_fetch(std::move(fetchMissingModel))
{
}

EngineReply<std::shared_ptr<WhisperPipeline>> WhisperCppEngine::createPipeline(const QString &modelName,
                                                                               const CancelCheck &cancelled)
{
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { whisper_log_set(logWhisperMessage, nullptr); });

    if (!QFileInfo(m_modelPath).isFile() && m_fetch) {
        if (const QString problem = m_fetch(cancelled); !problem.isEmpty())
            return EngineReply<std::shared_ptr<WhisperPipeline>>::failed(problem);
    }
    if (const QString problem = GgmlModelFile::check(m_modelPath, GgmlModelFile::Layout::whisper); !problem.isEmpty())
        return EngineReply<std::shared_ptr<WhisperPipeline>>::failed(problem);
    if (cancelled && cancelled())
        return EngineReply<std::shared_ptr<WhisperPipeline>>::failed(kWhisperCppEngineCancelled);

    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    const QByteArray path = QFile::encodeName(m_modelPath);
    // The weights alone: every decoder makes its own state over them.
    WhisperWeights weights(whisper_init_from_file_with_params_no_state(path.constData(), params), WhisperContextFreer{});
    if (!weights)
        return EngineReply<std::shared_ptr<WhisperPipeline>>::failed(
            QStringLiteral("The Whisper engine could not load %1 as %2").arg(QFileInfo(m_modelPath).fileName(), modelName));
    qCInfo(lcWhisperCpp) << "loaded" << QFileInfo(m_modelPath).fileName() << "threads" << engineThreadCount()
                         << "live" << engineThreadCount(EngineWork::live);
    return {std::make_shared<WhisperCppPipeline>(std::move(weights), EngineWork::batch), {}};
}
