#include "platform/ICalendarComponents.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ICalendarWorkBudget.h"

namespace ICalendarComponents {

namespace {

bool continues(QByteArrayView text, qsizetype at)
{
    return at < text.size() && (text[at] == ' ' || text[at] == '\t');
}

// Where the physical line that starts at `at` ends, its line end included.
qsizetype afterLine(QByteArrayView text, qsizetype at)
{
    const qsizetype newline = text.indexOf('\n', at);
    return newline < 0 ? text.size() : newline + 1;
}

// The start of a logical line as libical reads it once unfolded, at most
// `most` bytes, without its line end.
QByteArray unfoldedHead(QByteArrayView line, qsizetype most)
{
    QByteArray head;
    qsizetype at = 0;
    while (at < line.size() && head.size() < most) {
        const qsizetype end = afterLine(line, at);
        QByteArrayView piece = line.sliced(at, end - at);
        if (at > 0)
            piece = piece.sliced(1); // the fold's space or tab
        while (piece.endsWith('\n') || piece.endsWith('\r'))
            piece.chop(1);
        head.append(piece.first(std::min(piece.size(), most - head.size())));
        at = end;
    }
    return head;
}

// The name after BEGIN: or END:, upper case; no value for other lines.
std::optional<QByteArray> nameAfter(const QByteArray &head, QByteArrayView keyword)
{
    if (head.size() < keyword.size() || QByteArrayView(head).first(keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return head.sliced(keyword.size()).trimmed().toUpper();
}

} // namespace

Outline read(QByteArrayView text, Reader &reader)
{
    Outline outline;
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text = text.first(zero);
    // A name is as long as a component's name can usefully be.
    constexpr qsizetype kHeadBytes = 6 + 64;
    int depth = 0;
    bool inCalendar = false;
    qsizetype componentStart = 0;
    QByteArray componentName;
    int nested = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = afterLine(text, at);
        while (continues(text, next))
            next = afterLine(text, next);
        const QByteArrayView line = text.sliced(at, next - at);
        const qsizetype start = std::exchange(at, next);
        const char first = line.isEmpty() ? '\0' : char(line[0] & ~0x20);
        if (first != 'B' && first != 'E') {
            if (inCalendar && depth == 1)
                reader.property(line);
            continue;
        }
        const QByteArray head = unfoldedHead(line, kHeadBytes);
        if (const std::optional<QByteArray> name = nameAfter(head, "BEGIN:")) {
            if (++depth > ICalendarWorkBudget::kMaxNesting) {
                outline.whyNot = QStringLiteral("components nested deeper than %1").arg(ICalendarWorkBudget::kMaxNesting);
                break;
            }
            if (depth == 1 && *name == "VCALENDAR") {
                inCalendar = true;
                reader.calendarBegins();
            } else if (depth == 2 && inCalendar) {
                componentStart = start;
                componentName = *name;
                nested = 0;
            }
            ++nested;
        } else if (nameAfter(head, "END:")) {
            if (depth == 0)
                continue; // libical ignores an END with nothing open
            if (depth == 2 && inCalendar)
                reader.component(componentName, text.sliced(componentStart, next - componentStart), nested);
            if (depth == 1) {
                ++outline.topLevel;
                if (std::exchange(inCalendar, false)) {
                    ++outline.calendars;
                    reader.calendarEnds(true);
                }
            }
            --depth;
        } else if (inCalendar && depth == 1) {
            reader.property(line);
        }
    }
    if (inCalendar)
        reader.calendarEnds(false);
    return outline;
}

} // namespace ICalendarComponents
