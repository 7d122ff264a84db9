#pragma once

#include <QStringView>

// How many tokens a language model's tokenizer makes of a text, bounded from
// both sides without the tokenizer itself.
//
// Measured against the tokenizers of Llama 3, Qwen 2 and 3.5, Gemma 4,
// Command R, Phi-3 (Llama 2's and Mistral's), DeepSeek and nine older ones,
// on three-hour transcripts in the engine's line form ("[83:45] Speaker 2:
// ...") with lines of 26, 115 and 393 characters of speech, and on lines of a
// word or two, in English, German, French, Spanish, Russian, Chinese,
// Japanese, Korean, Hindi and Arabic; the bounds per family against Japanese
// and Korean meetings too, and against the single scripts (kana, business
// kanji, Hangul, Devanagari) on their own. The upper bound depends on what is
// known of the tokenizer (`Family`):
// - ByteLevel (byte-level BPE, "gpt2" in a model's file: Llama 3, Qwen,
//   Command R): English letters 4 to a token, other ASCII one, characters of
//   two UTF-8 bytes one, of three 1.25, of four two; above their counts in
//   every language measured (English at most 0.96 of it). DeepSeek LLM's
//   older vocabulary, of the same family, counts German, Hindi, Japanese
//   and Korean above it (up to 1.5).
// - Gemma ("gemma4", Gemma 4's own): the same bound; Gemma 4 counts at most
//   0.97 of it (English replies of a word or two), and 0.37 to 0.66 of it in
//   Chinese, Japanese, Korean and Hindi.
// - ByteFallback (SentencePiece falling back to bytes, "llama": Phi-3,
//   Llama 2, Mistral and their fine-tunes): characters its vocabulary lacks
//   cost a token per UTF-8 byte. ASCII letters 3.5 to a token; kana 1.25,
//   Han 2.25 (business kanji count 1.93), Hangul 2.5 (1.94 with the spaces
//   between words), Devanagari 1.5 (1.12), Latin, Greek and Cyrillic one;
//   every other script its bytes. Above Phi-3's counts in every language
//   measured (at most 0.98 of it), and the largest of the bounds everywhere.
// - Unknown (a model that names no tokenizer, or one not measured): the
//   largest of the bounds, so above every family measured but DeepSeek LLM's
//   in German and Hindi (up to 1.06 of it).
// - atLeast() is below every count of all of them (at most 1/1.219 of it).
namespace TokenEstimate {

enum class Family { Unknown, ByteLevel, ByteFallback, Gemma };

// The family of a model file's "tokenizer.ggml.model": "gpt2", "llama" or "gemma4".
Family familyOf(QStringView tokenizerModel);

// Each digit, ASCII punctuation mark and line break one token (most
// tokenizers split every digit, and a transcript's times and line breaks are
// many), other ASCII letters and spaces and the rest by the family's weights
// above.
int atMost(QStringView text, Family family = Family::Unknown);

// Each run of characters between white space one token (no tokenizer joins
// words), plus one per three digits and one per four Chinese, Japanese or
// Korean characters.
int atLeast(QStringView text);

} // namespace TokenEstimate
