#include "support/GgmlTestModels.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <ggml.h>

namespace GgmlTestModels {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;

// Small, fast, deterministic noise: weights only need plausible magnitudes.
class Noise {
public:
    explicit Noise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    float next(float scale)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return scale * (float(m_state >> 40) / float(1 << 24) * 2.0f - 1.0f);
    }

private:
    uint64_t m_state;
};

class Writer {
public:
    explicit Writer(const QString &path) : m_file(path), m_noise(42) { m_ok = m_file.open(QIODevice::WriteOnly); }

    bool ok() const { return m_ok; }
    QString error() const { return m_file.errorString(); }

    void i32(int32_t v) { raw(&v, sizeof v); }
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void floats(size_t count, float scale)
    {
        std::vector<float> values(count);
        for (float &v : values)
            v = m_noise.next(scale);
        raw(values.data(), values.size() * sizeof(float));
    }
    void string(const QByteArray &text)
    {
        i32(int32_t(text.size()));
        raw(text.constData(), size_t(text.size()));
    }

    // One tensor: dims ne0 first, values random (or a constant), stored as `type`.
    void tensor(const QByteArray &name, std::vector<int64_t> ne, ggml_type type, float scale = 0.05f,
                std::optional<float> constant = std::nullopt)
    {
        std::vector<float> values(size_t(elements(ne)));
        for (float &v : values)
            v = constant ? *constant : m_noise.next(scale);
        tensor(name, std::move(ne), type, std::move(values));
    }

    static int64_t elements(const std::vector<int64_t> &ne)
    {
        int64_t n = 1;
        for (int64_t d : ne)
            n *= d;
        return n;
    }

    void tensor(const QByteArray &name, std::vector<int64_t> ne, ggml_type type, std::vector<float> values)
    {
        const int64_t rowLength = ne[0];
        const int64_t rows = elements(ne) / rowLength;
        // Rows too short for a quantisation block stay in full precision.
        if (ggml_is_quantized(type) && rowLength % ggml_blck_size(type) != 0)
            type = GGML_TYPE_F32;

        i32(int32_t(ne.size()));
        i32(int32_t(name.size()));
        i32(int32_t(type));
        for (int64_t d : ne)
            i32(int32_t(d));
        raw(name.constData(), size_t(name.size()));
        if (type == GGML_TYPE_F32) {
            raw(values.data(), values.size() * sizeof(float));
        } else if (type == GGML_TYPE_F16) {
            std::vector<ggml_fp16_t> half(values.size());
            ggml_fp32_to_fp16_row(values.data(), half.data(), int64_t(values.size()));
            raw(half.data(), half.size() * sizeof(ggml_fp16_t));
        } else if (type == GGML_TYPE_I32) {
            std::vector<int32_t> ints(values.size(), 0);
            raw(ints.data(), ints.size() * sizeof(int32_t));
        } else {
            std::vector<char> packed(ggml_row_size(type, rowLength) * size_t(rows));
            ggml_quantize_chunk(type, values.data(), packed.data(), 0, rows, rowLength, nullptr);
            raw(packed.data(), packed.size());
        }
    }

    bool finish()
    {
        m_file.close();
        return m_ok && m_file.error() == QFileDevice::NoError;
    }

private:
    void raw(const void *data, size_t bytes)
    {
        if (m_ok && m_file.write(static_cast<const char *>(data), qint64(bytes)) != qint64(bytes))
            m_ok = false;
    }

    QFile m_file;
    Noise m_noise;
    bool m_ok = false;
};

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

WhisperDims WhisperDims::largeV3Turbo()
{
    WhisperDims d;
    d.n_vocab = 51866;
    d.n_audio_state = d.n_text_state = 1280;
    d.n_audio_head = d.n_text_head = 20;
    d.n_audio_layer = 32;
    d.n_text_layer = 4;
    d.n_mels = 128;
    d.ftype = 8;
    return d;
}

bool writeWhisperModel(const QString &path, const WhisperDims &d, QString *why)
{
    Writer w(path);
    if (!w.ok())
        return fail(why, w.error());
    const ggml_type wtype = ggml_ftype_to_ggml_type(ggml_ftype(d.ftype));
    const ggml_type conv = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const int64_t s = d.n_audio_state;
    const int64_t t = d.n_text_state;

    w.u32(kMagic);
    for (int v : {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
                  d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels, d.ftype})
        w.i32(v);
    w.i32(d.n_mels); // mel filter bank: n_mel x 201 frequencies
    w.i32(201);
    w.floats(size_t(d.n_mels) * 201, 0.01f);
    // The vocabulary up to the special tokens (whisper names those itself); " " must exist.
    const int textTokens = std::min(d.n_vocab, 50256);
    w.i32(textTokens);
    w.string(" ");
    for (int i = 1; i < textTokens; ++i)
        w.string(" w" + QByteArray::number(i));

    w.tensor("encoder.positional_embedding", {s, d.n_audio_ctx}, GGML_TYPE_F32);
    w.tensor("encoder.conv1.weight", {3, d.n_mels, s}, conv);
    w.tensor("encoder.conv1.bias", {1, s}, GGML_TYPE_F32);
    w.tensor("encoder.conv2.weight", {3, s, s}, conv);
    w.tensor("encoder.conv2.bias", {1, s}, GGML_TYPE_F32);
    w.tensor("encoder.ln_post.weight", {s}, GGML_TYPE_F32, 0, 1.0f);
    w.tensor("encoder.ln_post.bias", {s}, GGML_TYPE_F32);
    // With a scripted decoder every block adds nothing to the residual stream,
    // so the logits follow the position alone (see decoderPositions below).
    const bool scripted = d.scriptedWords > 0;
    auto outWeight = [&](const QByteArray &name, int64_t n) {
        if (scripted)
            w.tensor(name, {n, n}, wtype, 0, 0.0f);
        else
            w.tensor(name, {n, n}, wtype);
    };
    auto block = [&](const QByteArray &prefix, int64_t n, bool cross) {
        auto name = [&](const char *suffix) -> QByteArray { return prefix + suffix; };
        w.tensor(name("mlp_ln.weight"), {n}, GGML_TYPE_F32, 0, 1.0f);
        w.tensor(name("mlp_ln.bias"), {n}, GGML_TYPE_F32);
        w.tensor(name("mlp.0.weight"), {n, 4 * n}, wtype);
        w.tensor(name("mlp.0.bias"), {4 * n}, GGML_TYPE_F32);
        w.tensor(name("mlp.2.weight"), {4 * n, n}, wtype, scripted ? 0.0f : 0.05f);
        w.tensor(name("mlp.2.bias"), {n}, GGML_TYPE_F32, scripted ? 0.0f : 0.05f);
        for (const char *attn : {"attn", "cross_attn"}) {
            if (!cross && QByteArray(attn) == "cross_attn")
                continue;
            const QByteArray a = prefix + attn;
            w.tensor((a + "_ln.weight"), {n}, GGML_TYPE_F32, 0, 1.0f);
            w.tensor((a + "_ln.bias"), {n}, GGML_TYPE_F32);
            w.tensor((a + ".query.weight"), {n, n}, wtype);
            w.tensor((a + ".query.bias"), {n}, GGML_TYPE_F32);
            w.tensor((a + ".key.weight"), {n, n}, wtype);
            w.tensor((a + ".value.weight"), {n, n}, wtype);
            w.tensor((a + ".value.bias"), {n}, GGML_TYPE_F32);
            outWeight(a + ".out.weight", n);
            w.tensor((a + ".out.bias"), {n}, GGML_TYPE_F32, scripted ? 0.0f : 0.05f);
        }
    };
    for (int i = 0; i < d.n_audio_layer; ++i)
        block("encoder.blocks." + QByteArray::number(i) + ".", s, false);
    if (scripted) {
        // Orthogonal zero-mean directions u_k (dims 2k and 2k+1). The decoder
        // input at the position of step k is dominated by 100*u_k, so after the
        // final layer norm it points along u_k and greedy decoding picks the one
        // token whose embedding lies on u_k:
        // <|0.50|> " w1000" " w1001" ... <|end|> <|endoftext|>, in every window.
        const bool multilingual = d.n_vocab >= 51865;
        const int promptLength = multilingual ? 3 : 1; // SOT (+ language, task)
        const int beg = multilingual ? 50363 + (d.n_vocab - 51765 - 1 - 98) : 50363;
        const int eot = multilingual ? 50257 : 50256;
        std::vector<int> script{beg + 25};
        for (int i = 0; i < d.scriptedWords; ++i)
            script.push_back(1000 + i);
        script.push_back(beg + int(d.scriptedSegmentEnd * 50));
        script.push_back(eot);
        const int steps = int(script.size());
        Q_ASSERT(2 * steps <= t);
        auto direction = [&](int k) {
            std::vector<float> u(size_t(t), 0.0f);
            u[size_t(2 * k)] = 1.0f;
            u[size_t(2 * k + 1)] = -1.0f;
            return u;
        };
        std::vector<float> positions(size_t(t * d.n_text_ctx));
        for (int p = 0; p < d.n_text_ctx; ++p) {
            const auto u = direction(std::clamp(p - (promptLength - 1), 0, steps - 1));
            for (int64_t i = 0; i < t; ++i)
                positions[size_t(p * t + i)] = 100.0f * u[size_t(i)];
        }
        w.tensor("decoder.positional_embedding", {t, d.n_text_ctx}, GGML_TYPE_F32, positions);
        Noise noise(7);
        std::vector<float> embedding(size_t(t * d.n_vocab));
        for (float &v : embedding)
            v = noise.next(0.05f);
        for (int k = 0; k < steps; ++k) {
            const auto u = direction(k);
            for (int64_t i = 0; i < t; ++i)
                embedding[size_t(script[size_t(k)] * t + i)] = 4.0f * u[size_t(i)];
        }
        w.tensor("decoder.token_embedding.weight", {t, d.n_vocab}, wtype, embedding);
    } else {
        w.tensor("decoder.positional_embedding", {t, d.n_text_ctx}, GGML_TYPE_F32);
        w.tensor("decoder.token_embedding.weight", {t, d.n_vocab}, wtype);
    }
    w.tensor("decoder.ln.weight", {t}, GGML_TYPE_F32, 0, 1.0f);
    w.tensor("decoder.ln.bias", {t}, GGML_TYPE_F32);
    for (int i = 0; i < d.n_text_layer; ++i)
        block("decoder.blocks." + QByteArray::number(i) + ".", t, true);
    if (!w.finish())
        return fail(why, QStringLiteral("could not write %1").arg(path));
    return true;
}

} // namespace GgmlTestModels
