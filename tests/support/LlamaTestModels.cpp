/*
 * Builds a llama-architecture GGUF file from two sources: key-value metadata copied from the
 * vocabulary-only model, and freshly made F32 tensors. The metadata is copied first and then
 * partly overwritten with the sizes in Dims, because values set later win. The tensors live in a
 * ggml context whose size is worked out beforehand, and the gguf context refers to their data
 * until the file is written. Failures come back as text.
 */
#include "support/LlamaTestModels.h"

#include <QFile>

#include <ggml.h>
#include <gguf.h>

#include <memory>
#include <random>

namespace LlamaTestModels {

namespace {

struct GgufDeleter {
    void operator()(gguf_context *context) const { gguf_free(context); }
};
struct GgmlDeleter {
    void operator()(ggml_context *context) const { ggml_free(context); }
};

} // namespace

QString vocabularyPath()
{
    return QStringLiteral(BREVICANTO_DEPS_DIR "/share/llama-src/models/ggml-vocab-phi-3.gguf");
}

QString writeTinyModel(const QString &path, const Dims &dims)
{
    // With no_alloc and no ggml context to fill, only the metadata is read.
    gguf_init_params readParams{/*no_alloc=*/true, /*ctx=*/nullptr};
    std::unique_ptr<gguf_context, GgufDeleter> vocabulary(
        gguf_init_from_file(QFile::encodeName(vocabularyPath()).constData(), readParams));
    if (!vocabulary)
        return QStringLiteral("cannot read the vocabulary model ") + vocabularyPath();
    const int64_t tokensKey = gguf_find_key(vocabulary.get(), "tokenizer.ggml.tokens");
    if (tokensKey < 0)
        return QStringLiteral("the vocabulary model has no tokens");
    const int64_t vocabularySize = int64_t(gguf_get_arr_n(vocabulary.get(), tokensKey));

    std::unique_ptr<gguf_context, GgufDeleter> model(gguf_init_empty());
    // This must come before the sets below: copied afterwards, the vocabulary's own values would
    // replace the ones chosen here.
    gguf_set_kv(model.get(), vocabulary.get()); // tokenizer, special tokens, chat template
    gguf_set_val_str(model.get(), "general.architecture", "llama");
    gguf_set_val_str(model.get(), "general.name", "tiny random llama");
    gguf_set_val_u32(model.get(), "general.file_type", 0); // all F32
    gguf_set_val_u32(model.get(), "llama.context_length", uint32_t(dims.trainedContext));
    gguf_set_val_u32(model.get(), "llama.embedding_length", uint32_t(dims.embedding));
    gguf_set_val_u32(model.get(), "llama.block_count", uint32_t(dims.layers));
    gguf_set_val_u32(model.get(), "llama.feed_forward_length", uint32_t(dims.feedForward));
    gguf_set_val_u32(model.get(), "llama.attention.head_count", uint32_t(dims.heads));
    gguf_set_val_u32(model.get(), "llama.attention.head_count_kv", uint32_t(dims.heads));
    // The size of one head, 64 / 4 = 16 with the default Dims, so heads must divide embedding
    // evenly.
    gguf_set_val_u32(model.get(), "llama.rope.dimension_count", uint32_t(dims.embedding / dims.heads));
    gguf_set_val_u32(model.get(), "llama.vocab_size", uint32_t(vocabularySize));
    gguf_set_val_f32(model.get(), "llama.attention.layer_norm_rms_epsilon", 1e-5f);

    const int64_t e = dims.embedding;
    const int64_t f = dims.feedForward;
    // Must match the add calls below, since the context cannot grow. With the default Dims and
    // 32064 tokens: 2 * 64 * 32064 + 64 + 2 * 41088 = 4186432 floats in 3 + 9 * 2 = 21 tensors. A
    // new tensor needs its floats and its count added here.
    const size_t floats = size_t(2 * e * vocabularySize + e + dims.layers * (4 * e * e + 3 * e * f + 2 * e));
    const size_t tensorCount = size_t(3 + 9 * dims.layers);
    ggml_init_params params{floats * sizeof(float) + tensorCount * ggml_tensor_overhead() + 1024, nullptr, false};
    std::unique_ptr<ggml_context, GgmlDeleter> tensors(ggml_init(params));
    if (!tensors)
        return QStringLiteral("cannot allocate the tensors");

    // The fixed seed repeats the same weights on each run, as long as the order of the add calls
    // stays the same.
    std::mt19937 random(7);
    std::normal_distribution<float> weights(0.0f, 0.5f);
    // Makes, fills and registers one tensor; ne1 of 0 asks for a one-dimensional one. ne0 is the
    // row length in ggml's order, so a layer's input size comes first. Norm weights are ones,
    // which leave the normalized values unscaled.
    const auto add = [&](const std::string &name, int64_t ne0, int64_t ne1, bool ones) {
        ggml_tensor *tensor = ne1 > 0 ? ggml_new_tensor_2d(tensors.get(), GGML_TYPE_F32, ne0, ne1)
                                      : ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, ne0);
        ggml_set_name(tensor, name.c_str());
        float *data = static_cast<float *>(tensor->data);
        for (int64_t i = 0; i < ggml_nelements(tensor); ++i)
            data[i] = ones ? 1.0f : weights(random);
        gguf_add_tensor(model.get(), tensor);
    };
    add("token_embd.weight", e, vocabularySize, false);
    add("output_norm.weight", e, 0, true);
    add("output.weight", e, vocabularySize, false);
    for (int layer = 0; layer < dims.layers; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        add(prefix + "attn_norm.weight", e, 0, true);
        add(prefix + "attn_q.weight", e, e, false);
        add(prefix + "attn_k.weight", e, e, false);
        add(prefix + "attn_v.weight", e, e, false);
        add(prefix + "attn_output.weight", e, e, false);
        add(prefix + "ffn_norm.weight", e, 0, true);
        add(prefix + "ffn_gate.weight", e, f, false);
        add(prefix + "ffn_up.weight", e, f, false);
        add(prefix + "ffn_down.weight", f, e, false);
    }
    // The last argument, false, writes the weights along with the metadata, so the tensors context
    // must still be alive here.
    if (!gguf_write_to_file(model.get(), QFile::encodeName(path).constData(), false))
        return QStringLiteral("cannot write ") + path;
    return {};
}

} // namespace LlamaTestModels
