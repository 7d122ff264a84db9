/*
 * Runs a local model through llama.cpp and has it answer with a JSON object shaped by the
 * request's schema. respond() loads the model at first use, turns the schema into a grammar and
 * the request into chat tokens, decodes the prompt in batches, then picks one token at a time
 * until the model ends its reply. Model, grammars and context stay for later requests;
 * m_contextTokens records what the context has evaluated, so that a prompt with the same start
 * skips that part. The public calls that touch this state lock m_mutex, while the helpers they use
 * do not.
 */
#include "platform/LlamaLanguageModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>

#include <llama.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/llama_common/JsonSchemaGrammar.h"

BREVICANTO_LOG_CATEGORY(lcLlamaLanguageModel, "LlamaLanguageModel")

using namespace Qt::StringLiterals;

namespace {

// Decodes that are being aborted on request: llama.cpp reports each abort
// as a failed graph, which is no error of ours.
std::atomic<int> g_abortingDecodes = 0;

// llama.cpp chats about every tensor it loads; keep its errors.
void forwardLlamaLog(ggml_log_level level, const char *text, void *)
{
    // The counter is shared by the whole process: while one request aborts, errors from other
    // instances are not logged either.
    if (level == GGML_LOG_LEVEL_ERROR && g_abortingDecodes.load() == 0)
        qCWarning(lcLlamaLanguageModel, "llama.cpp: %s", text);
}

void initializeBackend()
{
    static std::once_flag once;
    // The log hook and the backend belong to the process, so all instances share one setup. The
    // hook goes in first so that messages from the backend's start already pass the filter.
    std::call_once(once, [] {
        llama_log_set(forwardLlamaLog, nullptr);
        llama_backend_init();
    });
}

qint64 physicalMemoryBytes()
{
    // sysconf() gives -1 when it cannot tell. The result is then 0, which is below any positive
    // minimum, and the device counts as not eligible.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

// Prompt tokens evaluated at once.
constexpr int kPromptBatch = 512;

// Adds the time from its construction to the end of its scope to `total`, early returns included,
// so repeated steps sum up. The total must outlive it.
class Stopwatch {
public:
    explicit Stopwatch(qint64 &total) : m_total(total) { m_timer.start(); }
    ~Stopwatch() { m_total += m_timer.nsecsElapsed(); }

private:
    qint64 &m_total;
    QElapsedTimer m_timer;
};

struct SamplerDeleter {
    void operator()(llama_sampler *sampler) const { llama_sampler_free(sampler); }
};

} // namespace

// The state of one request: its context, grammar and reply so far.
struct LlamaLanguageModel::Run {
    const llama_vocab *vocab = nullptr;
    llama_context *context = nullptr;
    std::unique_ptr<llama_sampler, SamplerDeleter> grammar;
    std::vector<llama_token_data> candidates;
    const std::function<bool()> *isCancelled = nullptr;
    RequestTimings *timings = nullptr;

    // While this is set, the run has counted itself in g_abortingDecodes exactly once; decode()
    // takes both back.
    bool aborting = false;

    // llama.cpp calls this during a decode. Once the answer is true it stays so without asking
    // again, which keeps the counter from being raised twice.
    static bool abortRequested(void *data)
    {
        Run *run = static_cast<Run *>(data);
        if (!run->aborting && *run->isCancelled && (*run->isCancelled)()) {
            run->aborting = true;
            ++g_abortingDecodes;
        }
        return run->aborting;
    }

    // 0 on success, otherwise llama_decode's status (2: aborted).
    int decode(llama_token *tokens, int count)
    {
        Stopwatch watch(timings->decodeNanoseconds);
        // The batch carries no positions, so llama.cpp continues after the last token in the
        // context: the cache must hold just the tokens that come before these.
        const int status = llama_decode(context, llama_batch_get_one(tokens, count));
        // Lowered only after llama_decode() has returned, so that errors logged on its way out are
        // still held back.
        if (aborting) {
            aborting = false;
            --g_abortingDecodes;
        }
        return status;
    }

    void applyGrammar(llama_token_data_array *tokens)
    {
        Stopwatch watch(timings->grammarNanoseconds);
        llama_sampler_apply(grammar.get(), tokens);
    }

    void accept(llama_token token)
    {
        Stopwatch watch(timings->grammarNanoseconds);
        llama_sampler_accept(grammar.get(), token);
    }

    // The most likely token the grammar allows; -1 when it allows none.
    llama_token nextToken()
    {
        // Index -1 means the last output of the latest decode, so a successful decode must come
        // before each call.
        const float *logits = llama_get_logits_ith(context, -1);
        const int vocabularySize = llama_vocab_n_tokens(vocab);
        llama_token best = 0;
        for (llama_token token = 1; token < vocabularySize; ++token) {
            if (logits[token] > logits[best])
                best = token;
        }
        // Greedy decoding under a grammar: when the top token is allowed it
        // is the answer, and only otherwise does the whole vocabulary go
        // through the grammar (the costly part).
        llama_token_data single{best, logits[best], 0.0f};
        llama_token_data_array one{&single, 1, -1, false};
        applyGrammar(&one);
        // The grammar refuses a token by setting its logit to minus infinity, so a finite one
        // means allowed.
        if (std::isfinite(single.logit))
            return best;

        // The buffer is reused from token to token, but each entry is written anew because the
        // grammar changes the logits in place.
        candidates.resize(size_t(vocabularySize));
        for (llama_token token = 0; token < vocabularySize; ++token)
            candidates[size_t(token)] = {token, logits[token], 0.0f};
        llama_token_data_array all{candidates.data(), candidates.size(), -1, false};
        applyGrammar(&all);
        llama_token allowed = -1;
        float bestLogit = -std::numeric_limits<float>::infinity();
        // With logits 5, 3 and 1 for tokens 7, 8 and 9 and a grammar that refuses 7, token 7 is
        // now at minus infinity and 8 is returned.
        for (size_t i = 0; i < all.size; ++i) {
            if (std::isfinite(all.data[i].logit) && all.data[i].logit > bestLogit) {
                bestLogit = all.data[i].logit;
                allowed = all.data[i].id;
            }
        }
        return allowed;
    }
};

LlamaLanguageModel::LlamaLanguageModel(Options options) : m_options(std::move(options)) {}

LlamaLanguageModel::~LlamaLanguageModel()
{
    // The context was made from the model and must be freed before it.
    dropContext();
    if (m_model)
        llama_model_free(m_model);
}

bool LlamaLanguageModel::isDeviceEligible(qint64 minimumMemoryBytes)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && physicalMemoryBytes() >= minimumMemoryBytes;
}

LanguageModelAvailability LlamaLanguageModel::availability() const
{
    using Status = LanguageModelAvailability::Status;
    // Eligibility comes first, so an unfit computer is reported as such even when the model file
    // is there. A readiness function, if given, replaces the check for the file.
    if (!isDeviceEligible(m_options.minimumMemoryBytes))
        return {Status::deviceNotEligible};
    if (m_options.readiness)
        return {m_options.readiness()};
    return {QFileInfo(m_options.modelPath).isFile() ? Status::available : Status::notEnabled};
}

bool LlamaLanguageModel::ensureLoaded(QString *why)
{
    // The model stays loaded until the destructor. After a failure m_model is still null, so the
    // next request tries again.
    if (m_model)
        return true;
    initializeBackend();
    llama_model_params params = llama_model_default_params();
    // No layers go to a GPU, in keeping with isDeviceEligible(), which looks at processor and
    // memory only.
    params.n_gpu_layers = 0;
    m_model = llama_model_load_from_file(QFile::encodeName(m_options.modelPath).constData(), params);
    if (!m_model) {
        *why = u"the model file could not be loaded"_s;
        return false;
    }
    return true;
}

std::string LlamaLanguageModel::formatChat(const LanguageModelRequest &request) const
{
    const QByteArray instructions = request.instructions.toUtf8();
    const QByteArray prompt = request.prompt.toUtf8();
    // The messages point into the two byte arrays, which must outlive them.
    const llama_chat_message messages[] = {{"system", instructions.constData()}, {"user", prompt.constData()}};
    const char *tmpl = llama_model_chat_template(m_model, nullptr);
    // A first guess: 300 bytes of instructions and 700 of prompt give 2 * 1000 + 256 = 2256. If
    // the template needs more, the call returns the length required and is repeated with that much
    // room.
    std::string buffer(size_t(2 * (instructions.size() + prompt.size()) + 256), '\0');
    // The model may have no template (null) or one llama.cpp does not know (a negative length).
    // Then chatml is tried, and after that the plain texts are joined.
    for (const char *candidate : {tmpl, "chatml"}) {
        if (!candidate)
            continue;
        int length = llama_chat_apply_template(candidate, messages, 2, true, buffer.data(), int(buffer.size()));
        if (length > int(buffer.size())) {
            buffer.resize(size_t(length));
            length = llama_chat_apply_template(candidate, messages, 2, true, buffer.data(), int(buffer.size()));
        }
        if (length >= 0) {
            buffer.resize(size_t(length));
            return buffer;
        }
    }
    return request.instructions.toStdString() + "\n\n" + request.prompt.toStdString() + "\n";
}

std::vector<int> LlamaLanguageModel::tokenize(const std::string &text) const
{
    const llama_vocab *vocab = llama_model_get_vocab(m_model);
    // Without room for tokens the call returns the negated count, say -42 for 42 tokens, so this
    // one measures and the next one fills. The two flags add the model's special tokens and
    // recognise those written in the text, such as the chat template's markers.
    const int needed = -llama_tokenize(vocab, text.data(), int(text.size()), nullptr, 0, true, true);
    std::vector<llama_token> tokens(size_t(std::max(needed, 0)));
    const int count = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), true, true);
    // A failed call leaves the list empty, which respond() reports as a prompt that could not be
    // tokenized.
    tokens.resize(size_t(std::max(count, 0)));
    return tokens;
}

const std::string &LlamaLanguageModel::grammarFor(const GenerationSchema &schema, QString *why)
{
    // The schema's JSON text is the key, so equal schemas built separately share one grammar.
    const QByteArray key = schema.toJsonSchema();
    auto it = m_grammars.find(key);
    if (it == m_grammars.end()) {
        std::string error;
        std::string grammar = JsonSchemaGrammar::toGbnf(key.toStdString(), &error);
        if (grammar.empty()) {
            // Not cached: every request for this schema must learn why it fails.
            static const std::string none;
            *why = u"the record's schema has no grammar: "_s + QString::fromStdString(error);
            return none;
        }
        it = m_grammars.insert(key, std::move(grammar));
    }
    // The reference points into m_grammars and may not survive the next insertion, so it must be
    // used before another schema is looked up.
    return it.value();
}

int LlamaLanguageModel::promptTokenCount(const LanguageModelRequest &request)
{
    // Waits for a running request, and the first call may have to load the model as well.
    QMutexLocker lock(&m_mutex);
    QString why;
    if (!ensureLoaded(&why))
        return -1;
    return int(tokenize(formatChat(request)).size());
}

void LlamaLanguageModel::releaseSharedPrefix()
{
    QMutexLocker lock(&m_mutex);
    dropContext();
}

void LlamaLanguageModel::dropContext()
{
    if (m_context)
        llama_free(m_context);
    // Both are cleared together: respond() takes the size of m_contextTokens as the number of
    // prompt tokens already evaluated, which is 0 for a new context.
    m_context = nullptr;
    m_contextTokens.clear();
}

llama_context *LlamaLanguageModel::contextFor(const std::vector<int> &prompt, QString *why)
{
    // At least the prompt's last token is evaluated: its logits choose the
    // reply's first token.
    size_t kept = 0;
    // The prompt must not be empty, or the subtraction would wrap; respond() checks that. If the
    // context holds 900 tokens and a prompt of 700 shares the first 650, those are kept and 50
    // evaluated; if all 700 match, 699 are kept.
    const size_t keepable = std::min(m_contextTokens.size(), prompt.size() - 1);
    while (kept < keepable && m_contextTokens[kept] == prompt[kept])
        ++kept;
    // Removes all positions from `kept` on, that is, the rest of the old prompt and its reply.
    // Where the model's memory cannot drop just a part, this returns false and a new context is
    // made.
    if (m_context && llama_memory_seq_rm(llama_get_memory(m_context), 0, llama_pos(kept), -1)) {
        m_contextTokens.resize(kept);
        return m_context;
    }

    dropContext();
    llama_context_params params = llama_context_default_params();
    params.n_ctx = uint32_t(m_options.contextSize);
    // A single decode may not exceed n_batch, so this must be no less than the chunks respond()
    // sends.
    params.n_batch = kPromptBatch;
    params.n_ubatch = kPromptBatch;
    params.n_seq_max = 1;
    params.n_threads = m_options.threads;
    params.n_threads_batch = m_options.threads;
    params.no_perf = true;
    m_context = llama_init_from_model(m_model, params);
    if (!m_context)
        *why = u"no context could be created for the model"_s;
    return m_context;
}

LlamaLanguageModel::RequestTimings LlamaLanguageModel::lastTimings() const
{
    QMutexLocker lock(&m_mutex);
    return m_timings;
}

LanguageModelReply LlamaLanguageModel::respond(const LanguageModelRequest &request,
                                               const std::function<bool()> &isCancelled)
{
    // Held for the whole request, since model and context serve one at a time. A second caller
    // waits here, and its `isCancelled` is not polled meanwhile.
    QMutexLocker lock(&m_mutex);
    m_timings = {};
    QElapsedTimer total;
    total.start();
    // Records the total on each way out, except for a cancellation before any work.
    const auto finish = [&](LanguageModelReply reply) {
        m_timings.totalNanoseconds = total.nsecsElapsed();
        return reply;
    };
    if (isCancelled && isCancelled())
        return GenerationError::cancelled();

    QString why;
    if (!ensureLoaded(&why))
        return finish(GenerationError::failed(why));
    const std::string &gbnf = grammarFor(request.schema, &why);
    if (gbnf.empty())
        return finish(GenerationError::failed(why));

    std::vector<llama_token> prompt;
    {
        Stopwatch watch(m_timings.promptNanoseconds);
        prompt = tokenize(formatChat(request));
    }
    const int contextSize = m_options.contextSize;
    m_timings.promptTokens = int(prompt.size());
    if (prompt.empty())
        return finish(GenerationError::failed(u"the prompt could not be tokenized"_s));
    // A prompt that fills the window leaves no room for a reply: of 4096 tokens, a prompt may take
    // 4095 at most.
    if (int(prompt.size()) >= contextSize) {
        return finish(GenerationError::exceededContextWindowSize(
            u"the prompt takes %1 tokens of the %2-token context window"_s.arg(prompt.size()).arg(contextSize)));
    }

    // A decode that failed or was aborted leaves the context's cache in
    // doubt: the next request starts afresh. Otherwise the cache holds
    // exactly m_contextTokens, however the reply ended.
    bool decodeFailed = false;
    // The abort callback holds a pointer to `run`, which ends with this call, so a context that is
    // kept must lose it on every way out.
    const auto keepOrDrop = qScopeGuard([&] {
        if (decodeFailed || !m_options.reuseSharedPrefix)
            dropContext();
        else if (m_context)
            llama_set_abort_callback(m_context, nullptr, nullptr);
    });

    Run run;
    run.vocab = llama_model_get_vocab(m_model);
    run.isCancelled = &isCancelled;
    run.timings = &m_timings;
    {
        Stopwatch watch(m_timings.contextNanoseconds);
        run.context = contextFor(prompt, &why);
        // Made anew for each request, because accept() moves the grammar's state along; "root" is
        // the rule it starts from.
        run.grammar.reset(llama_sampler_init_grammar(run.vocab, gbnf.c_str(), "root"));
    }
    if (!run.context)
        return finish(GenerationError::failed(why));
    llama_set_abort_callback(run.context, &Run::abortRequested, &run);
    if (!run.grammar)
        return finish(GenerationError::failed(u"the record's grammar was not accepted"_s));

    // Status 2 means that abortRequested() stopped the decode, so it counts as a cancellation and
    // not as a failure.
    const auto decodeFailure = [&](int status) {
        decodeFailed = true;
        if (status == 2)
            return GenerationError::cancelled();
        return GenerationError::failed(u"decoding stopped with status %1"_s.arg(status));
    };
    // contextFor() has cut m_contextTokens down to the shared start, so evaluation begins there:
    // 1300 tokens with 100 kept are decoded as 512, 512 and 176.
    const size_t kept = m_contextTokens.size();
    m_timings.evaluatedPromptTokens = int(prompt.size() - kept);
    for (size_t start = kept; start < prompt.size(); start += kPromptBatch) {
        const int count = int(std::min<size_t>(kPromptBatch, prompt.size() - start));
        if (const int status = run.decode(prompt.data() + start, count))
            return finish(decodeFailure(status));
    }
    m_contextTokens = prompt;

    std::string reply;
    int position = int(prompt.size());
    for (int generated = 0;; ++generated) {
        llama_token token = run.nextToken();
        if (token < 0)
            return finish(GenerationError::decodingFailure(u"no continuation of the reply fits the record"_s));
        // The grammar lets an end token through only when the record is complete. It is looked at
        // before the limit, so with a limit of 3 a fourth round may still end the reply, but not
        // extend it.
        if (llama_vocab_is_eog(run.vocab, token))
            break;
        if (generated == request.maximumResponseTokens) {
            return finish(GenerationError::decodingFailure(
                u"the reply stopped at the %1-token limit before the record was complete"_s.arg(
                    request.maximumResponseTokens)));
        }
        if (position >= contextSize) {
            return finish(GenerationError::exceededContextWindowSize(
                u"prompt and reply need more than the %1-token context window"_s.arg(contextSize)));
        }
        // Both steps must precede the next nextToken(): accept() moves the grammar past this
        // token, and the decode below yields the logits for the one after it.
        run.accept(token);
        char piece[256];
        // A token may hold only part of a UTF-8 character, so the bytes are gathered and read as
        // text once the reply is whole.
        const int length = llama_token_to_piece(run.vocab, token, piece, sizeof piece, 0, false);
        if (length > 0)
            reply.append(piece, size_t(length));
        m_timings.generatedTokens = generated + 1;
        if (const int status = run.decode(&token, 1))
            return finish(decodeFailure(status));
        // Added only after the decode succeeded, so that the list matches the cache and a later
        // prompt can share the reply too.
        m_contextTokens.push_back(token);
        ++position;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(reply), &error);
    if (!document.isObject())
        return finish(GenerationError::decodingFailure(u"the reply is not a JSON object: "_s + error.errorString()));
    return finish(document.object());
}
