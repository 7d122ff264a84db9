#pragma once

#include <QStringView>

// How many tokens a language model's tokenizer makes of a text, bounded from
// both sides without the tokenizer (the server's model is not known here).
//
// Measured against the tokenizers of Llama 3, Qwen 2 and 3.5, Gemma 4,
// Command R, Phi-3 (Llama 2's), DeepSeek and nine older ones, on three-hour
// transcripts in the engine's line form ("[83:45] Speaker 2: ...") with
// lines of 26, 115 and 393 characters of speech, and on lines of a word or
// two, in English, German, French, Spanish, Russian, Chinese, Japanese,
// Korean, Hindi and Arabic:
// - atMost() is above every count of the first five in every language (at
//   most 0.93 of it), and of Phi-3 and DeepSeek in English (0.98), French
//   and Russian. Those two count up to 1.07 of it in German and Spanish and
//   up to 1.65 in Chinese, Japanese, Korean, Hindi and Arabic, where they
//   fall back to bytes: there the server's own count of what it read
//   catches the rest. A one-hour English meeting (76,843 characters) is
//   29,193 here against 21,161 (Llama 3) to 25,649 (Phi-3) counted.
// - atLeast() is below every count of all of them (at most 1/1.219 of it).
namespace TokenEstimate {

// Each digit, ASCII punctuation mark and line break one token (most
// tokenizers split every digit, and a transcript's times and line breaks are
// many), other ASCII letters and spaces 3.5 to a token, other characters one
// each, or 1.25 for those of three UTF-8 bytes (Chinese, Japanese, Korean,
// Indic scripts), two beyond that.
int atMost(QStringView text);

// Each run of characters between white space one token (no tokenizer joins
// words), plus one per three digits and one per four Chinese, Japanese or
// Korean characters.
int atLeast(QStringView text);

} // namespace TokenEstimate
