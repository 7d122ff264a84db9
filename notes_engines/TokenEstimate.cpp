#include "notes_engines/TokenEstimate.h"

#include <QChar>

namespace TokenEstimate {

namespace {

// Han, kana, Hangul and their punctuation: scripts written without spaces.
bool isCjk(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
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
        } else if (c < 0x10000) {
            ++counts.threeBytes;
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

int atMost(QStringView text)
{
    const Counts c = count(text);
    return int(c.digits + c.punctuation + c.lineBreaks + (c.lettersAndSpaces * 2 + 6) / 7 + c.twoBytes + (c.threeBytes * 5 + 3) / 4
               + 2 * c.fourBytes);
}

int atLeast(QStringView text)
{
    const Counts c = count(text);
    return int(c.words + c.digits / 3 + c.cjk / 4);
}

} // namespace TokenEstimate
