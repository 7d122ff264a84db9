#pragma once

#include <QString>

// Random-weight llama-architecture GGUF models for the on-device language
// model's tests and benchmark. The tokenizer and chat template are those of
// a real model: llama.cpp's vocabulary-only phi-3 file (32064 tokens), so
// tokenization, chat formatting and grammar work as with a downloaded model.
// Speed per token does not depend on weight values.
namespace LlamaTestModels {

struct Dims {
    int embedding = 64;
    int heads = 4;
    int layers = 2;
    int feedForward = 128;
    int trainedContext = 4096;
};

// The vocabulary-only model the tiny models borrow their tokenizer from.
QString vocabularyPath();

// Writes the model; an empty string on success, else why not.
QString writeTinyModel(const QString &path, const Dims &dims = {});

} // namespace LlamaTestModels
