#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

// Text read from bytes that were no UTF-8 holds one U+FFFD for each such
// byte (QString::fromUtf8). Whether such text still says what an intact copy
// says tells a repair whether the copy may stand in for it, and a merge
// whether the other side changed it or only bad bytes did.
class DamagedText
{
public:
    // Whether `shown` is `intact` but for bad bytes: equal everywhere, except
    // where a U+FFFD of `shown` stands for what a bad byte did to `intact`:
    // took the place of one byte, came in between two, or stands for one
    // whole character (written in another encoding, or a U+FFFD itself).
    // Whatever differs lies within the damage. Objects compare member by
    // member (a damaged key matching one intact key), lists element by
    // element, other values exactly. Text whose marks would keep thousands
    // of readings open at every byte counts as changed, whatever it says.
    static bool sameApartFromDamage(const QJsonValue &shown, const QJsonValue &intact);
    static bool sameApartFromDamage(const QString &shown, const QString &intact);

    // A value of a fixed form (a state's name, a date, an id) read from what
    // is left of its damaged text: each U+FFFD read as no character or as
    // each printable ASCII one, the value `read` gives when all readings
    // that read give the same one. None when they differ (a digit lost) or
    // the text holds more marks than a state's name or a date ever takes.
    template <typename Read>
    static auto mended(const QString &shown, Read read) -> decltype(read(QStringView()))
    {
        using Value = decltype(read(QStringView()));
        std::optional<std::remove_cvref_t<decltype(*read(QStringView()))>> found;
        bool differ = false;
        const bool any = readings(shown, [&](QStringView text) {
            if (auto value = read(text)) {
                if (found && !(*found == *value))
                    differ = true;
                found = *std::move(value);
            }
            return !differ;
        });
        if (!any || differ || !found)
            return Value();
        return Value(*std::move(found));
    }

    // While one lives on a thread, the comparisons there share `units` of
    // work: a load gives them an amount in proportion to its files, so that
    // thousands of texts that each keep many readings open cost no more
    // than a few passes over the file. Once it is spent, damaged text counts
    // as changed (and shows its marks), as one text over its own limit does.
    class Budget
    {
    public:
        explicit Budget(qint64 units);
        ~Budget();
        Budget(const Budget &) = delete;
        Budget &operator=(const Budget &) = delete;

    private:
        qint64 m_left;
        qint64 *m_outer;
    };

    // The work the comparisons on this thread have done since it started,
    // in the units a Budget counts: what a load spent is the difference.
    static qint64 workDone();

    // Whether the text holds a U+FFFD at all.
    static bool marked(const QString &text) { return text.contains(QChar::ReplacementCharacter); }

    // The length of the UTF-8 character that starts at `at` of the `size`
    // bytes of `text`, or 0 where none does: a byte that starts no
    // character, one cut short, an overlong form, a surrogate or beyond
    // U+10FFFF. What QString::fromUtf8 reads as one character.
    // Inline: the bad-byte repair and the comparison with a backup ask it of
    // every byte that is no ASCII.
    static qsizetype characterLength(const uchar *text, qsizetype at, qsizetype size)
    {
        const uchar lead = text[at];
        if (lead < 0x80)
            return 1;
        // Every longer character goes on with a continuation byte: a byte
        // with none after it starts none, whatever it would have started
        // (told first, as in text in another encoding most bad bytes are so).
        if (at + 1 >= size || (text[at + 1] & 0xC0) != 0x80)
            return 0;
        const auto continuation = [&](qsizetype i, uchar low = 0x80, uchar high = 0xBF) {
            return at + i < size && text[at + i] >= low && text[at + i] <= high;
        };
        if (lead >= 0xC2 && lead <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
            const uchar high = lead == 0xED ? 0x9F : 0xBF;
            return continuation(1, low, high) && continuation(2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const uchar low = lead == 0xF0 ? 0x90 : 0x80;
            const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
            return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
        }
        return 0;
    }

private:
    // Calls `each` with every reading of `shown` mended() tries, until it
    // says false; false when the text has no marks or too many.
    static bool readings(const QString &shown, const std::function<bool(QStringView)> &each);
};
