/*
 * Rewrites the raw bytes of a calendar so that a parser reads them as meant, and decides which
 * time zones reach it. The rewriting functions keep no state and hand back text. Those that go
 * line by line cut at '\n', so folded lines have to be joined first, or a zone id or date list
 * that runs over a fold would be seen only in part. The zone filter does keep state between calls,
 * so one filter has to see the zones of one document in turn.
 */
#include "platform/ICalendarText.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcICalendarDocument)

#include "platform/ICalendarWorkBudget.h"

namespace ICalendarText {

using ICalendarWorkBudget::kMaxObservancesPerZone;
using ICalendarWorkBudget::kMaxZonesPerDocument;

// Drops a line break together with the one space or tab after it: "SUMM\r\n ARY" becomes
// "SUMMARY". Further spaces are content and stay, as do a lone '\r' and a break at the end of the
// data.
QByteArray unfolded(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' && i + 2 < data.size() && data[i + 1] == '\n' && (data[i + 2] == ' ' || data[i + 2] == '\t')) {
            // The loop's own ++i steps over the third character.
            i += 2;
            continue;
        }
        if (c == '\n' && i + 1 < data.size() && (data[i + 1] == ' ' || data[i + 1] == '\t')) {
            i += 1;
            continue;
        }
        out.append(c);
    }
    return out;
}

namespace {

// The head of a content line (name and parameters) ends at the first colon
// outside a quoted parameter value.
qsizetype valueColon(const QByteArray &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

QByteArray trimmedZoneIds(const QByteArray &line)
{
    const qsizetype colon = valueColon(line);
    if (colon < 0)
        return line;
    // Upper case serves the search only. It changes ASCII letters and keeps the length, so offsets
    // found in `head` hold in `line` too.
    const QByteArray head = line.left(colon).toUpper();
    if (head.trimmed() == "TZID")
        return "TZID:" + line.mid(colon + 1).trimmed();
    const qsizetype param = head.indexOf(";TZID=");
    if (param < 0)
        return line;
    const qsizetype valueStart = param + 6;
    qsizetype valueEnd = valueStart;
    bool quoted = false;
    // A ';' inside quotes belongs to the id and does not end it.
    while (valueEnd < colon && (quoted || line[valueEnd] != ';')) {
        if (line[valueEnd] == '"')
            quoted = !quoted;
        ++valueEnd;
    }
    QByteArray value = line.mid(valueStart, valueEnd - valueStart).trimmed();
    // Spaces can stand on both sides of the quotes: ;TZID= " 1 " : becomes ;TZID="1":
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = '"' + value.mid(1, value.size() - 2).trimmed() + '"';
    return line.left(valueStart) + value + line.mid(valueEnd);
}

// Calls visit(lineStart, lineEnd) for each line of `text`, lineEnd at the
// line's '\n' or the end of the text; a visit that returns false stops it.
template <typename Visit>
void forEachLine(const QByteArray &text, Visit visit)
{
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        // A visit that returns nothing sees every line; the choice is made at compile time.
        if constexpr (std::is_void_v<decltype(visit(lineStart, lineEnd))>) {
            visit(lineStart, lineEnd);
        } else if (!visit(lineStart, lineEnd)) {
            return;
        }
        lineStart = lineEnd + 1;
    }
}

} // namespace

QByteArray withTrimmedZoneIds(const QByteArray &text)
{
    if (!text.contains("TZID") && !text.contains("tzid") && !text.contains("Tzid"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        QByteArray line = text.mid(lineStart, lineEnd - lineStart);
        // The '\r' is set aside because trimming a value at the end of the line would take it
        // along.
        const bool cr = line.endsWith('\r');
        if (cr)
            line.chop(1);
        // Only lines that can hold a zone id are looked at closely.
        if (line.size() >= 4 && line.toUpper().contains("TZID"))
            line = trimmedZoneIds(line);
        out += line;
        if (cr)
            out += '\r';
        if (lineEnd < text.size())
            out += '\n';
    });
    return out;
}

namespace {

// libical keeps the first 500 values of an RDATE or EXDATE line and drops
// the others, in time that grows with the square of the line's length
// (500,000 dates took seconds): longer lines are written as several lines,
// so that every date is read, in time that grows with their number.
constexpr qsizetype kMostDatesPerLine = 500;

} // namespace

QByteArray withShortDateLists(const QByteArray &text)
{
    // A value is at least eight characters and a comma.
    constexpr qsizetype kShortestLongLine = kMostDatesPerLine * 9;
    QByteArray out;
    qsizetype copiedUpTo = 0;
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        // This cheap length test misses no long list: 501 values of eight characters and their 500
        // commas make 4508 bytes, more than 4500. The values themselves are counted below.
        if (lineEnd - lineStart > kShortestLongLine) {
            const QByteArray head = text.mid(lineStart, 7).toUpper();
            if (head.startsWith("RDATE") || head.startsWith("EXDATE")) {
                QByteArray line = text.mid(lineStart, lineEnd - lineStart);
                if (line.endsWith('\r'))
                    line.chop(1);
                const qsizetype colon = valueColon(line);
                const QList<QByteArray> values = colon < 0 ? QList<QByteArray>() : line.mid(colon + 1).split(',');
                if (values.size() > kMostDatesPerLine) {
                    out.append(text.constData() + copiedUpTo, lineStart - copiedUpTo);
                    const QByteArray name = line.left(colon + 1);
                    // 1200 values become lines of 500, 500 and 200, each repeating the name and
                    // parameters so that its dates are read the same way.
                    for (qsizetype i = 0; i < values.size(); i += kMostDatesPerLine) {
                        out += name;
                        for (qsizetype j = i; j < std::min(values.size(), i + kMostDatesPerLine); ++j) {
                            if (j > i)
                                out += ',';
                            out += values[j];
                        }
                        out += "\r\n";
                    }
                    // A last line without '\n' ends at the text's size; one more would make the
                    // length of the final append negative.
                    copiedUpTo = std::min(lineEnd + 1, text.size());
                }
            }
        }
    });
    // Zero means that no line was split, since a split one ends beyond byte 4500.
    if (copiedUpTo == 0)
        return text;
    out.append(text.constData() + copiedUpTo, text.size() - copiedUpTo);
    return out;
}

QByteArrayView withoutLeadingSpace(QByteArrayView data)
{
    qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    // The result points into the caller's bytes, which must outlive it.
    return data.sliced(start);
}

namespace {

// The head of one line, upper case, without the line end.
QByteArray lineHead(const QByteArray &text, qsizetype lineStart, qsizetype lineEnd, qsizetype length)
{
    // Trimming also removes the '\r', which the exact comparisons with "BEGIN:STANDARD" rely on.
    return text.mid(lineStart, std::min(lineEnd - lineStart, length)).toUpper().trimmed();
}

} // namespace

bool ZoneFilter::admits(const QByteArray &zone)
{
    int depth = 0;
    int observances = 0;
    QByteArray tzid;
    forEachLine(zone, [&](qsizetype lineStart, qsizetype lineEnd) {
        const QByteArray head = lineHead(zone, lineStart, lineEnd, 20);
        if (head.startsWith("BEGIN:")) {
            // Depth 1 is the zone itself and depth 2 its direct children, so nothing nested deeper
            // counts.
            if (++depth == 2 && (head == "BEGIN:STANDARD" || head == "BEGIN:DAYLIGHT"))
                ++observances;
        } else if (head.startsWith("END:")) {
            --depth;
        } else if (depth == 1 && head.startsWith("TZID")) {
            const QByteArray line = zone.mid(lineStart, std::min<qsizetype>(lineEnd - lineStart, 200));
            tzid = line.mid(valueColon(line) + 1).trimmed();
        }
    });
    const bool crowded = observances > kMaxObservancesPerZone;
    QByteArrayView text(zone);
    // Copies that differ only in their final line breaks get the same hash.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const size_t content = qHash(text);
    if (!crowded && m_admitted.contains(content))
        return true;
    // A crowded zone stops the test early and uses up no place in the count. Refused zones are not
    // remembered, so their copies are refused too, while zones admitted earlier still pass above
    // once the limit is reached.
    if (crowded || ++m_zones > kMaxZonesPerDocument) {
        qCInfo(lcICalendarDocument).noquote()
            << "time zone" << QString::fromUtf8(tzid).left(80)
            << (crowded ? QStringLiteral("has more than %1 observances; ignored").arg(kMaxObservancesPerZone)
                        : QStringLiteral("is one of more than %1 time zones; ignored").arg(kMaxZonesPerDocument));
        return false;
    }
    m_admitted.insert(content);
    return true;
}

} // namespace ICalendarText
