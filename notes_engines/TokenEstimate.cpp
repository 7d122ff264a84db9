#include "notes_engines/TokenEstimate.h"

#include <QChar>

#include <algorithm>

namespace TokenEstimate {

namespace {

// Han, kana, Hangul and their punctuation: scripts written without spaces.
bool isCjk(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isKana(char32_t c)
{
    return c >= 0x3040 && c <= 0x30FF;
}

bool isHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isHangul(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xAC00 && c <= 0xD7FF);
}

struct Counts {
    qsizetype digits = 0;
    qsizetype punctuation = 0;    // ASCII, not a letter, digit or space
    qsizetype lineBreaks = 0;
    qsizetype lettersAndSpaces = 0; // ASCII
    qsizetype twoBytes = 0;       // characters of two UTF-8 bytes
    qsizetype threeBytes = 0;
    qsizetype fourBytes = 0;
    qsizetype cjk = 0;
    qsizetype words = 0;          // runs of characters between white space
    // For a tokenizer that falls back to bytes: what its vocabulary holds
    // best, and the scripts measured apart.
    qsizetype latinGreekCyrillic = 0; // of the two-byte characters
    qsizetype kana = 0;
    qsizetype han = 0;                // of the three-byte characters
    qsizetype hangul = 0;
    qsizetype devanagari = 0;
};

Counts count(QStringView text)
{
    Counts counts;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const bool space = QChar::isSpace(c);
        if (c < 0x80) {
            if (c >= '0' && c <= '9')
                ++counts.digits;
            else if (c == '\n')
                ++counts.lineBreaks;
            else if (space || QChar::isLetter(c))
                ++counts.lettersAndSpaces;
            else
                ++counts.punctuation;
        } else if (c < 0x800) {
            ++counts.twoBytes;
            counts.latinGreekCyrillic += c < 0x530;
        } else if (c < 0x10000) {
            ++counts.threeBytes;
            counts.kana += isKana(c);
            counts.han += isHan(c);
            counts.hangul += isHangul(c);
            counts.devanagari += c >= 0x900 && c <= 0x97F;
        } else {
            ++counts.fourBytes;
        }
        if (isCjk(c))
            ++counts.cjk;
        if (!space && !inWord)
            ++counts.words;
        inWord = !space;
    }
    return counts;
}

} // namespace

Family familyOf(QStringView tokenizerModel)
{
    if (tokenizerModel == u"gpt2")
        return Family::ByteLevel;
    if (tokenizerModel == u"llama")
        return Family::ByteFallback;
    if (tokenizerModel == u"gemma4")
        return Family::Gemma;
    return Family::Unknown;
}

int atMost(QStringView text, Family family)
{
    const Counts c = count(text);
    const qsizetype ascii = c.digits + c.punctuation + c.lineBreaks;
    const auto byteLevel = [&] {
        return int(ascii + (c.lettersAndSpaces + 3) / 4 + c.twoBytes + (c.threeBytes * 5 + 3) / 4 + 2 * c.fourBytes);
    };
    const auto byteFallback = [&] {
        // Quarter tokens, rounded up once at the end.
        const qsizetype otherTwoBytes = c.twoBytes - c.latinGreekCyrillic;
        const qsizetype otherThreeBytes = c.threeBytes - c.kana - c.han - c.hangul - c.devanagari;
        const qsizetype quarters = 4 * (c.latinGreekCyrillic + 2 * otherTwoBytes + 3 * otherThreeBytes + 4 * c.fourBytes)
            + 5 * c.kana + 9 * c.han + 10 * c.hangul + 6 * c.devanagari;
        return int(ascii + (c.lettersAndSpaces * 2 + 6) / 7 + (quarters + 3) / 4);
    };
    switch (family) {
    case Family::ByteLevel:
    case Family::Gemma:
        return byteLevel();
    case Family::ByteFallback:
        return byteFallback();
    case Family::Unknown:
        break;
    }
    return std::max(byteLevel(), byteFallback());
}

int atLeast(QStringView text)
{
    const Counts c = count(text);
    return int(c.words + c.digits / 3 + c.cjk / 4);
}

} // namespace TokenEstimate
