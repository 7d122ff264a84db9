#include "model/DamagedText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The length of the UTF-8 character that starts at `at` (1 for a byte that
// starts none).
qsizetype characterOrByteLength(const QByteArray &text, qsizetype at)
{
    const qsizetype length =
        DamagedText::characterLength(reinterpret_cast<const uchar *>(text.constData()), at, text.size());
    return std::max<qsizetype>(length, 1);
}

// The work the comparisons on this thread may still do, while a Budget lives.
thread_local qint64 *t_budget = nullptr;
// The work done on this thread so far.
thread_local qint64 t_workDone = 0;

} // namespace

DamagedText::Budget::Budget(qint64 units) : m_left(units), m_outer(std::exchange(t_budget, &m_left)) {}

DamagedText::Budget::~Budget()
{
    t_budget = m_outer;
}

qint64 DamagedText::workDone()
{
    return t_workDone;
}

bool DamagedText::sameApartFromDamage(const QString &shown, const QString &intact)
{
    if (!marked(shown))
        return shown == intact;
    // The reading that most damage leaves, tried first in one pass: each
    // mark one whole character (a byte that took an ASCII letter's place, a
    // letter written in another encoding).
    if (shown.size() == intact.size()) {
        qsizetype at = 0;
        while (at < shown.size()
               && (shown.at(at) == intact.at(at)
                   || (shown.at(at) == QChar::ReplacementCharacter && !intact.at(at).isSurrogate())))
            ++at;
        if (at == shown.size())
            return true;
    }
    // U+FFFD in UTF-8; a bad byte is one of them, whatever byte it replaced.
    static const QByteArray kMark = QByteArrayLiteral("\xEF\xBF\xBD");
    const QByteArray from = shown.toUtf8();
    const QByteArray to = intact.toUtf8();
    // Where in `to` the text read so far may end: a mark stands for one byte
    // or for a U+FFFD of its own, so a few ways stay open at once.
    // Both lists keep their room from stretch to stretch.
    std::vector<qsizetype> ends{0};
    std::vector<qsizetype> next;
    // The stretch of `from` each end was last reached in, so that each is
    // listed once per stretch.
    std::vector<qsizetype> reachedIn(size_t(to.size()) + 1, -1);
    // Texts made to keep thousands of ways open at every byte are not
    // compared to their end: they count as changed, and show their marks.
    qint64 work = 0;
    const qint64 ownLimit = 64 * (qint64(from.size()) + to.size()) + (1 << 20);
    const qint64 mostWork = t_budget ? std::min(ownLimit, *t_budget) : ownLimit;
    const auto spend = [&] {
        t_workDone += work;
        if (t_budget)
            *t_budget -= std::min(work, *t_budget);
    };
    for (qsizetype i = 0, stretch = 0; i < from.size() && !ends.empty(); ++stretch) {
        next.clear();
        const auto reach = [&](qsizetype end) {
            if (end <= to.size() && reachedIn[size_t(end)] != stretch) {
                reachedIn[size_t(end)] = stretch;
                next.push_back(end);
            }
        };
        if (QByteArrayView(from).sliced(i).startsWith(kMark)) {
            // A run of marks, taken at once: each stands for nothing (a bad
            // byte that came in between), one byte (one that took a byte's
            // place) or one character (written in another encoding), so the
            // run reaches every end that many such steps lead to. Each end
            // is stepped from once, however long the run.
            qsizetype marks = 0;
            for (; QByteArrayView(from).sliced(i).startsWith(kMark); i += kMark.size())
                ++marks;
            for (const qsizetype at : std::as_const(ends))
                reach(at);
            for (size_t done = 0, steps = 0; qsizetype(steps) < marks && done < next.size(); ++steps) {
                const size_t until = next.size();
                for (; done < until; ++done) {
                    const qsizetype at = next[done];
                    if (at < to.size()) {
                        reach(at + 1);
                        reach(at + characterOrByteLength(to, at));
                    }
                }
            }
        } else {
            for (const qsizetype at : std::as_const(ends))
                if (at < to.size() && to.at(at) == from.at(i))
                    reach(at + 1);
            ++i;
        }
        work += qint64(ends.size() + next.size());
        if (work > mostWork) {
            spend();
            return false;
        }
        std::swap(ends, next);
    }
    spend();
    return std::find(ends.cbegin(), ends.cend(), to.size()) != ends.cend();
}

bool DamagedText::sameApartFromDamage(const QJsonValue &shown, const QJsonValue &intact)
{
    if (shown.isString() && intact.isString())
        return sameApartFromDamage(shown.toString(), intact.toString());
    if (shown.isArray() && intact.isArray()) {
        const QJsonArray a = shown.toArray();
        const QJsonArray b = intact.toArray();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!sameApartFromDamage(a.at(i), b.at(i)))
                return false;
        return true;
    }
    if (shown.isObject() && intact.isObject()) {
        const QJsonObject a = shown.toObject();
        const QJsonObject b = intact.toObject();
        if (a.size() != b.size())
            return false;
        QSet<QString> matched;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (b.contains(it.key()))
                matched.insert(it.key());
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (b.contains(it.key())) {
                if (!sameApartFromDamage(it.value(), b.value(it.key())))
                    return false;
                continue;
            }
            // A damaged key: the one intact key it can be that is not taken.
            if (!marked(it.key()))
                return false;
            bool found = false;
            for (auto other = b.begin(); other != b.end() && !found; ++other) {
                if (matched.contains(other.key()) || !sameApartFromDamage(it.key(), other.key())
                    || !sameApartFromDamage(it.value(), other.value()))
                    continue;
                matched.insert(other.key());
                found = true;
            }
            if (!found)
                return false;
        }
        return true;
    }
    return shown == intact;
}

bool DamagedText::readings(const QString &shown, const std::function<bool(QStringView)> &each)
{
    // A state's name or a date loses one or two characters to bad bytes;
    // more marks leave too many readings to try.
    constexpr qsizetype kMostMarks = 2;
    QList<qsizetype> marks;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown.at(i) == QChar::ReplacementCharacter)
            marks << i;
    if (marks.isEmpty() || marks.size() > kMostMarks)
        return false;
    // Each mark: no character (0), or one of ' ' to '~'.
    constexpr int kChoices = 1 + ('~' - ' ' + 1);
    QList<int> choice(marks.size(), 0);
    QString text;
    for (;;) {
        text.clear();
        qsizetype from = 0;
        for (qsizetype m = 0; m < marks.size(); ++m) {
            text += QStringView(shown).sliced(from, marks.at(m) - from);
            if (choice.at(m) > 0)
                text += QChar(u' ' + (choice.at(m) - 1));
            from = marks.at(m) + 1;
        }
        text += QStringView(shown).sliced(from);
        if (!each(text))
            return true;
        qsizetype m = 0;
        for (; m < marks.size(); ++m) {
            if (++choice[m] < kChoices)
                break;
            choice[m] = 0;
        }
        if (m == marks.size())
            return true;
    }
}
