#include "speech/TranscriptionPostProcessor.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/AudioDecoder.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcPostProcessor, "TranscriptionPostProcessor")

namespace TranscriptionPostProcessor {

namespace {

constexpr float kMinimumSpeechPeak = 0.02f;
constexpr int64_t kPeakStepFrames = 1024; // one AAC frame
constexpr int kMinimumBleedSubstringLength = 8;
constexpr double kOverlapWindowSeconds = 3.0;
constexpr double kMinimumWordOverlap = 0.45;
// The sorted search only narrows the candidates; the exact ±3 s test decides.
constexpr double kSearchSlack = 1e-6;

bool isWordCharacter(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing
        || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// The distinct words of already lower-cased text as sorted views into it
// (no allocation per word: the speaker-bleed filter compares thousands).
std::vector<QStringView> sortedWords(const QString &lowered)
{
    std::vector<QStringView> words;
    qsizetype start = -1;
    auto flush = [&](qsizetype end) {
        if (start >= 0) {
            const QStringView word = QStringView(lowered).mid(start, end - start);
            if (characterCount(word) >= 2)
                words.push_back(word);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        char32_t c = lowered[i].unicode();
        qsizetype units = 1;
        if (lowered[i].isHighSurrogate() && i + 1 < lowered.size() && lowered[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lowered[i], lowered[i + 1]);
            units = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
        }
        i += units - 1;
    }
    flush(lowered.size());
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

qsizetype sharedCount(const std::vector<QStringView> &a, const std::vector<QStringView> &b)
{
    qsizetype shared = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

// Which of many needles occur in one long text (a meeting's whole system
// text), in time linear in the lengths of both: the needles form an
// Aho-Corasick automaton that reads the text once. Each text position marks
// the longest needle prefix ending there; a needle occurs when its node is
// marked itself or lies on the suffix chain of a marked node.
class NeedleSet {
public:
    // Needles of `units` code units in all. Nodes stay in the order they are
    // made, so a needle's own chain lies together in memory.
    explicit NeedleSet(qsizetype units) { m_nodes.reserve(size_t(units) + 1); }

    // Returns the needle's id for found().
    qsizetype add(QStringView needle)
    {
        qint32 node = 0;
        for (const QChar unit : needle) {
            qint32 next = child(node, unit.unicode());
            if (next < 0) {
                next = qint32(m_nodes.size());
                Node added;
                added.unit = unit.unicode();
                added.sibling = m_nodes[size_t(node)].child;
                m_nodes.push_back(added);
                m_nodes[size_t(node)].child = next;
                if (node == 0 && added.unit < kDirect)
                    m_rootDirect[added.unit] = next;
            }
            node = next;
        }
        m_needles.push_back(node);
        return qsizetype(m_needles.size()) - 1;
    }

    void search(QStringView text)
    {
        indexWideNodes();
        // Suffix links, shallower nodes first (a node's link is shallower than it).
        std::vector<qint32> order;
        order.reserve(m_nodes.size());
        for (qint32 c = m_nodes[0].child; c >= 0; c = m_nodes[size_t(c)].sibling)
            order.push_back(c);
        for (size_t i = 0; i < order.size(); ++i) {
            const qint32 node = order[i];
            for (qint32 c = m_nodes[size_t(node)].child; c >= 0; c = m_nodes[size_t(c)].sibling) {
                m_nodes[size_t(c)].fail = step(m_nodes[size_t(node)].fail, m_nodes[size_t(c)].unit);
                order.push_back(c);
            }
        }
        qint32 state = 0;
        for (const QChar unit : text) {
            state = step(state, unit.unicode());
            m_nodes[size_t(state)].marked = true;
        }
        // Deeper nodes first: their marks reach the whole suffix chain.
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (m_nodes[size_t(*it)].marked)
                m_nodes[size_t(m_nodes[size_t(*it)].fail)].marked = true;
    }

    bool found(qsizetype id) const { return m_nodes[size_t(m_needles[size_t(id)])].marked; }

private:
    struct Node {
        qint32 child = -1;   // the newest child
        qint32 sibling = -1; // the next older child of the same parent
        qint32 fail = 0;     // the longest proper suffix that is also a node
        char16_t unit = 0;   // the unit leading here from the parent
        bool marked = false; // ends somewhere in the text
        bool wide = false;   // its children are in m_wideEdges
    };
    // The root has the most children: the common ones are looked up directly.
    static constexpr char16_t kDirect = 128;
    // Nodes with more children than this (the shallow ones, which the search
    // falls back to all the time) find them by hash, not by walking the list.
    static constexpr int kNarrow = 4;

    // The child links of the wide nodes, keyed by (node, unit).
    class EdgeTable {
    public:
        void reserve(size_t edges)
        {
            size_t size = 64;
            while (size < edges * 2)
                size *= 2;
            m_keys.assign(size, kEmpty);
            m_values.assign(size, -1);
            m_mask = size - 1;
        }
        void insert(qint32 node, char16_t unit, qint32 child)
        {
            const quint64 key = pack(node, unit);
            size_t at = slot(key);
            while (m_keys[at] != kEmpty)
                at = (at + 1) & m_mask;
            m_keys[at] = key;
            m_values[at] = child;
        }
        qint32 find(qint32 node, char16_t unit) const
        {
            const quint64 key = pack(node, unit);
            for (size_t at = slot(key);; at = (at + 1) & m_mask) {
                if (m_keys[at] == key)
                    return m_values[at];
                if (m_keys[at] == kEmpty)
                    return -1;
            }
        }

    private:
        static constexpr quint64 kEmpty = ~quint64(0);
        static quint64 pack(qint32 node, char16_t unit) { return (quint64(quint32(node)) << 16) | unit; }
        size_t slot(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }

        std::vector<quint64> m_keys;
        std::vector<qint32> m_values;
        size_t m_mask = 0;
    };

    void indexWideNodes()
    {
        std::vector<qint32> wide;
        size_t edges = 0;
        for (qint32 node = 1; node < qint32(m_nodes.size()); ++node) {
            int children = 0;
            for (qint32 c = m_nodes[size_t(node)].child; c >= 0 && children <= kNarrow; c = m_nodes[size_t(c)].sibling)
                ++children;
            if (children > kNarrow)
                wide.push_back(node);
        }
        for (const qint32 node : wide)
            for (qint32 c = m_nodes[size_t(node)].child; c >= 0; c = m_nodes[size_t(c)].sibling)
                ++edges;
        m_wideEdges.reserve(edges);
        for (const qint32 node : wide) {
            m_nodes[size_t(node)].wide = true;
            for (qint32 c = m_nodes[size_t(node)].child; c >= 0; c = m_nodes[size_t(c)].sibling)
                m_wideEdges.insert(node, m_nodes[size_t(c)].unit, c);
        }
    }

    qint32 child(qint32 node, char16_t unit) const
    {
        if (node == 0 && unit < kDirect)
            return m_rootDirect[unit];
        if (m_nodes[size_t(node)].wide)
            return m_wideEdges.find(node, unit);
        for (qint32 c = m_nodes[size_t(node)].child; c >= 0; c = m_nodes[size_t(c)].sibling)
            if (m_nodes[size_t(c)].unit == unit)
                return c;
        return -1;
    }

    // From `state`, the node reached by reading `unit`: the longest needle
    // prefix that the text read so far ends with.
    qint32 step(qint32 state, char16_t unit) const
    {
        for (;;) {
            if (const qint32 next = child(state, unit); next >= 0)
                return next;
            if (state == 0)
                return 0;
            state = m_nodes[size_t(state)].fail;
        }
    }

    std::vector<Node> m_nodes{Node{}}; // node 0 is the root
    std::array<qint32, kDirect> m_rootDirect = noChildren();
    std::vector<qint32> m_needles;
    EdgeTable m_wideEdges;

    static std::array<qint32, kDirect> noChildren()
    {
        std::array<qint32, kDirect> a;
        a.fill(-1);
        return a;
    }
};

} // namespace

int characterCount(QStringView text)
{
    // Below U+0300 every code unit is one character (no combining marks, no
    // surrogates); only other text needs the grapheme rules.
    const bool simple = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    if (simple)
        return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

const QSet<QString> &hallucinationPhrases()
{
    // A function-local static: built once, thread-safe, read-only afterwards.
    static const QSet<QString> phrases{
        QStringLiteral("thank you"), QStringLiteral("thank you."),
        QStringLiteral("thanks"), QStringLiteral("thanks."),
        QStringLiteral("bye"), QStringLiteral("bye."),
        QStringLiteral("you"), QStringLiteral("you."),
        QStringLiteral("thanks for watching"), QStringLiteral("thanks for watching."),
        QStringLiteral("thank you for watching"), QStringLiteral("thank you for watching."),
        QStringLiteral("thank you so much"), QStringLiteral("thank you so much."),
        QStringLiteral("."), QStringLiteral("..."),
        QStringLiteral("okay"), QStringLiteral("okay."),
        QStringLiteral("ok"), QStringLiteral("ok."),
        QStringLiteral("uh"), QStringLiteral("um"), QStringLiteral("hmm"),
    };
    return phrases;
}

bool isHallucination(const QString &text)
{
    return hallucinationPhrases().contains(text.toLower().trimmed());
}

QSet<QString> wordSet(const QString &text)
{
    const QString lowered = text.toLower();
    const std::vector<QStringView> words = sortedWords(lowered);
    QSet<QString> out;
    for (QStringView word : words)
        out.insert(word.toString());
    return out;
}

QList<TranscriptSegment> dropLowEnergyMicSegments(const QList<TranscriptSegment> &microphone,
                                                  const QString &microphonePath)
{
    if (microphone.isEmpty() || !QFileInfo::exists(microphonePath))
        return microphone;
    auto reader = AudioDecoder::open(microphonePath);
    if (!reader)
        return microphone;

    const int sampleRate = reader->info().sampleRate;
    const int64_t window = sampleRate;
    const int64_t length = reader->info().frameCount;

    QList<TranscriptSegment> kept;
    kept.reserve(microphone.size());
    for (const TranscriptSegment &segment : microphone) {
        const int64_t startFrame = int64_t(std::max(0.0, segment.startTime) * sampleRate);
        const int64_t frameCount = std::min(window, length - startFrame);
        if (startFrame >= length || frameCount < 1) {
            kept.append(segment);
            continue;
        }
        // The window is read in short steps until a loud enough sample turns
        // up: a spoken segment shows one within milliseconds, so only quiet
        // segments cost the decoding of their whole second.
        float peak = 0.0f;
        bool readable = reader->seekStream(sampleRate, startFrame);
        for (int64_t read = 0; readable && read < frameCount && peak < kMinimumSpeechPeak;) {
            const DecodedAudio audio = reader->readStream(std::min(kPeakStepFrames, frameCount - read));
            readable = audio.ok();
            if (!readable || audio.frameCount() == 0)
                break;
            for (float sample : audio.samples)
                peak = std::max(peak, std::fabs(sample));
            read += audio.frameCount();
        }
        if (!readable || peak >= kMinimumSpeechPeak) {
            kept.append(segment);
        } else {
            // The text stays out of the log: it is the user's speech.
            qCInfo(lcPostProcessor).noquote()
                << QStringLiteral("Drop misplaced mic segment t=%1 peak@start=%2 text=\"<private>\"")
                       .arg(segment.startTime, 0, 'f', 6)
                       .arg(double(peak), 0, 'f', 6);
        }
    }
    return kept;
}

QList<TranscriptSegment> dropSpeakerBleed(const QList<TranscriptSegment> &microphone,
                                          const QList<TranscriptSegment> &systemAudio)
{
    if (systemAudio.isEmpty())
        return microphone;

    QStringList systemTexts;
    std::vector<std::vector<QStringView>> systemWords; // views into systemTexts
    systemTexts.reserve(systemAudio.size());
    systemWords.reserve(systemAudio.size());
    for (const TranscriptSegment &segment : systemAudio) {
        systemTexts.append(segment.text.toLower());
        systemWords.push_back(sortedWords(systemTexts.back()));
    }
    // The microphone texts long enough to count as a copy, all searched for
    // in the system text at once.
    QStringList micTexts;
    micTexts.reserve(microphone.size());
    for (const TranscriptSegment &mic : microphone)
        micTexts.append(mic.text.toLower());
    qsizetype units = 0;
    for (const QString &text : micTexts)
        units += text.size();
    NeedleSet needles(units);
    std::vector<qsizetype> needleOf;
    needleOf.reserve(size_t(microphone.size()));
    for (const QString &text : micTexts) {
        const bool longEnough = characterCount(text) >= kMinimumBleedSubstringLength;
        needleOf.push_back(longEnough ? needles.add(text) : -1);
    }
    needles.search(systemTexts.join(QLatin1Char(' ')));

    // System segments sorted by start time, to find the ±3 s neighbours of a
    // microphone segment without scanning the whole meeting. Ties keep their order.
    QList<qsizetype> byStart(systemAudio.size());
    for (qsizetype i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    std::stable_sort(byStart.begin(), byStart.end(), [&](qsizetype a, qsizetype b) {
        return systemAudio[a].startTime < systemAudio[b].startTime;
    });

    QList<TranscriptSegment> kept;
    kept.reserve(microphone.size());
    for (qsizetype m = 0; m < microphone.size(); ++m) {
        const TranscriptSegment &mic = microphone[m];
        const QString &lowered = micTexts[m];
        if (needleOf[size_t(m)] >= 0 && needles.found(needleOf[size_t(m)]))
            continue;

        const std::vector<QStringView> micWords = sortedWords(lowered);
        bool bleed = false;
        if (!micWords.empty()) {
            auto first = std::lower_bound(byStart.cbegin(), byStart.cend(), mic.startTime - kOverlapWindowSeconds - kSearchSlack,
                                          [&](qsizetype i, double t) { return systemAudio[i].startTime < t; });
            // Neighbours in the meeting's order, as the filter compares them.
            QList<qsizetype> neighbours;
            for (auto it = first; it != byStart.cend(); ++it) {
                const double delta = std::fabs(systemAudio[*it].startTime - mic.startTime);
                if (systemAudio[*it].startTime > mic.startTime + kOverlapWindowSeconds + kSearchSlack)
                    break;
                if (delta <= kOverlapWindowSeconds)
                    neighbours.append(*it);
            }
            std::sort(neighbours.begin(), neighbours.end());
            for (qsizetype i : neighbours) {
                const std::vector<QStringView> &words = systemWords[size_t(i)];
                if (words.empty())
                    continue;
                const double overlap = double(sharedCount(micWords, words)) / double(std::min(micWords.size(), words.size()));
                if (overlap >= kMinimumWordOverlap) {
                    bleed = true;
                    break;
                }
            }
        }
        if (!bleed)
            kept.append(mic);
    }
    return kept;
}

QList<TranscriptSegment> mergeSegments(const QList<TranscriptSegment> &microphone,
                                       const QList<TranscriptSegment> &systemAudio,
                                       const std::optional<QString> &microphonePath)
{
    QList<TranscriptSegment> mic = microphone;
    if (microphonePath) {
        const qsizetype before = mic.size();
        mic = dropLowEnergyMicSegments(mic, *microphonePath);
        if (mic.size() < before)
            qCInfo(lcPostProcessor).noquote()
                << QStringLiteral("Dropped %1 mic segment(s) as low-energy (no real speech in mic at that timestamp)")
                       .arg(before - mic.size());
    }
    const qsizetype beforeBleed = mic.size();
    mic = dropSpeakerBleed(mic, systemAudio);
    if (mic.size() < beforeBleed)
        qCInfo(lcPostProcessor).noquote()
            << QStringLiteral("Dropped %1 mic segment(s) as speaker-bleed (overlap with system audio)")
                   .arg(beforeBleed - mic.size());

    QList<TranscriptSegment> merged = mic;
    merged.append(systemAudio);
    std::stable_sort(merged.begin(), merged.end(), [](const TranscriptSegment &a, const TranscriptSegment &b) {
        return a.startTime < b.startTime;
    });
    return merged;
}

} // namespace TranscriptionPostProcessor
