/*
 * Turns meetings into Markdown text and puts that text into files. The text is built as a list of
 * lines that meetingMarkdown() joins only at the end; a section brings its own leading empty line,
 * so sections can be left out without leaving gaps. Both exports render through meetingMarkdown()
 * and save through writeExportAtomically(). The export of many meetings also picks a free name for
 * each before writing. Dates supplies the time zone and locale.
 */
#include "model/MarkdownExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include "model/Meeting.h"
#include "model/MeetingNotesText.h"
#include "platform/LocaleDateFormatter.h"

using namespace Qt::StringLiterals;

namespace MarkdownExport {

namespace {

// Room for " 1A2B3C4D" and " (99)" after the longest title, inside the
// 255-byte limit of a file name with the date and ".md".
constexpr qsizetype kMaxTitleBytes = 200;

// Characters that make a file name unsafe or misleading: C0/C1 controls and
// the bidirectional overrides that can make "txt.exe" look like "exe.txt".
bool isDroppedFromFileName(char32_t c)
{
    // Other_Control covers U+0000 to U+001F and U+007F to U+009F, so line breaks and tabs in a
    // title vanish here instead of becoming "-".
    if (QChar::category(c) == QChar::Other_Control)
        return true;
    // The first range holds the embeddings and overrides, the second the isolates; both change the
    // direction in which the text after them is shown.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Each unsafe character becomes one "-". A title made of nothing but such
// characters and white space has no name to give: it becomes "Meeting", like
// an empty one.
QString cleanedTitle(const QString &title)
{
    static const QString kReplaced = u"/\\:?%*|\"<>"_s;
    QString out;
    qsizetype bytes = 0;
    bool keptAny = false;
    // Going by code points rather than UTF-16 units keeps a surrogate pair together, so the cut
    // below cannot leave half a character.
    for (const uint code : title.toUcs4()) {
        const char32_t c = code;
        if (isDroppedFromFileName(c))
            continue;
        // The ASCII test comes first because a QChar holds only 16 bits; a code point beyond that
        // must not be converted.
        const bool replaced = c < 0x80 && kReplaced.contains(QChar(c));
        const QString piece = replaced ? u"-"_s : QString::fromUcs4(&c, 1);
        // The limit counts UTF-8 bytes, and the check runs before the piece is added, so the
        // result never exceeds 200. With three-byte characters, 66 fit (198 bytes) and the 67th
        // would make 201 and ends the loop.
        bytes += piece.toUtf8().size();
        if (bytes > kMaxTitleBytes)
            break;
        // Only a character that stands for itself and is no white space counts as a name: "a/b"
        // gives "a-b", but "? ?" leaves keptAny false and ends as "Meeting".
        keptAny = keptAny || (!replaced && !QChar::isSpace(c));
        out += piece;
    }
    // Trimming comes after the cut, so a space that the cut left at the end goes too.
    out = out.trimmed();
    return keptAny && !out.isEmpty() ? out : u"Meeting"_s;
}

// A dangling symbolic link counts as taken: writing through it would land
// wherever it points.
bool isTaken(const QString &path)
{
    // exists() follows a link and is false when its target is missing, so the link itself has to
    // be asked about separately.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// "<base>.md" -> "<base><insert>.md"
QString withBeforeExtension(const QString &name, const QString &insert)
{
    // Takes for granted that `name` ends in ".md", as markdownFileName() makes it: "2024-05-01
    // Sync.md" with " (2)" becomes "2024-05-01 Sync (2).md".
    return name.chopped(3) + insert + ".md"_L1;
}

// QSaveFile writes to a temporary file and puts it in the place of `path` only in commit(). On an
// early return its destructor discards the temporary file, and whatever was at `path` stays as it
// was.
Result<void> writeExportAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{u"Could not write “%1”: %2"_s.arg(QFileInfo(path).fileName(), file.errorString())};
    // A short write must not reach commit(), hence the order of the two tests. Both texts go into
    // one arg() call, so a "%2" in the file name is not mistaken for the place of the error.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Failure{u"Could not write “%1”: %2"_s.arg(QFileInfo(path).fileName(), file.errorString())};
    return {};
}

// "description (owner, due ...)", or the description alone.
QString withDetails(const QString &description, const QStringList &details)
{
    // Without this test an item with no details would end in "()". With "Ana" and "due Friday" the
    // result is "Send slides (Ana, due Friday)".
    if (details.isEmpty())
        return description;
    return description + " ("_L1 + details.join(", "_L1) + u')';
}

} // namespace

// --- dates

Dates::Dates()
    : m_medium(std::make_unique<LocaleDateFormatter>(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::Short))
    , m_zone(QTimeZone::systemTimeZone())
{
}

// The same zone goes to the formatter and to m_zone, so the day in a file name matches the day in
// the document's date line.
Dates::Dates(const QByteArray &locale, const QByteArray &zone)
    : m_medium(std::make_unique<LocaleDateFormatter>(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::Short,
                                                     locale, zone))
    , m_zone(zone)
{
}

// Defined here because the header only declares LocaleDateFormatter, and the unique_ptr needs the
// complete type to delete it.
Dates::~Dates() = default;

const Dates &Dates::system()
{
    // Made on the first call and kept until the program ends, so m_zone stays the system zone of
    // that moment.
    static const Dates dates;
    return dates;
}

QString Dates::mediumDateTime(const QDateTime &when) const
{
    return m_medium->format(when);
}

QString Dates::fileNameDate(const QDateTime &when) const
{
    // The day depends on the zone: 23:30 UTC on 1 May is already 2 May in a zone two hours ahead.
    return when.toTimeZone(m_zone).toString(u"yyyy-MM-dd"_s);
}

// --- rendering

QString markdownDateLine(const Meeting &meeting, const Dates &dates)
{
    QString line = dates.mediumDateTime(meeting.startedAt);
    if (meeting.endedAt) {
        // Whole minutes, rounded down: 3,599,000 ms gives "59 min". Under a minute, or with an end
        // before the start, no length is written.
        const qint64 milliseconds = meeting.startedAt.msecsTo(*meeting.endedAt);
        if (milliseconds >= 60'000)
            line += u" · %1 min"_s.arg(milliseconds / 60'000);
    }
    return line;
}

QString nextStepMarkdownLine(const NextStep &step)
{
    // The deadline is free text and is written as it stands, while an action item's due date is a
    // point in time that `dates` formats.
    QStringList details;
    if (step.owner && !step.owner->isEmpty())
        details << *step.owner;
    if (step.deadline && !step.deadline->isEmpty())
        details << "due "_L1 + *step.deadline;
    return withDetails(step.description, details);
}

QString actionItemMarkdownLine(const ActionItem &item, const Dates &dates)
{
    QStringList details;
    if (item.owner && !item.owner->isEmpty())
        details << *item.owner;
    if (item.dueDate)
        details << "due "_L1 + dates.mediumDateTime(*item.dueDate);
    return withDetails(item.description, details);
}

QStringList bulletSection(const QString &title, const std::optional<QStringList> &texts)
{
    if (!texts || texts->isEmpty())
        return {};
    // The empty first string becomes the blank line before the heading once the lines are joined.
    QStringList lines{QString(), "## "_L1 + title};
    for (const QString &text : *texts)
        lines << "- "_L1 + text;
    return lines;
}

QStringList insightsMarkdown(const MeetingInsights &insights, const Dates &dates)
{
    QStringList lines;
    if (insights.summary) {
        const QString summary = insights.summary->trimmed();
        if (!summary.isEmpty())
            lines << QString() << u"## Summary"_s << QString() << summary;
    }

    // Insights come in two forms, and only one is written. Topics with points bring the next steps
    // with them and return early; otherwise the flat lists below are used, and next steps are not
    // written.
    if (insights.discussionTopics && !insights.discussionTopics->isEmpty()) {
        lines << QString() << u"## Discussion"_s;
        for (const DiscussionTopic &topic : *insights.discussionTopics) {
            lines << QString() << "### "_L1 + topic.title;
            for (const TopicPoint &point : topic.points) {
                lines << "- "_L1 + point.text;
                // value_or() returns a list by value, which the loop keeps alive until it ends; a
                // point without sub-points loops over nothing.
                for (const SubPoint &sub : point.subPoints.value_or(QList<SubPoint>()))
                    lines << "  - "_L1 + sub.text;
            }
        }
        if (insights.nextSteps && !insights.nextSteps->isEmpty()) {
            lines << QString() << u"## Next steps"_s;
            for (const NextStep &step : *insights.nextSteps)
                lines << "- "_L1 + nextStepMarkdownLine(step);
        }
        return lines;
    }

    // Appending an empty list adds no lines, so an absent section needs no test here.
    lines << bulletSection(u"Decisions"_s, insights.decisions);
    if (insights.actionItems && !insights.actionItems->isEmpty()) {
        lines << QString() << u"## Action items"_s;
        for (const ActionItem &item : *insights.actionItems)
            lines << "- "_L1 + actionItemMarkdownLine(item, dates);
    }
    lines << bulletSection(u"Topics"_s, insights.topics);
    lines << bulletSection(u"Open questions"_s, insights.openQuestions);
    return lines;
}

QStringList notesMarkdown(const Meeting &meeting, const Dates &dates)
{
    // The dereference of the insights below relies on lacksInsights() being true only for a
    // meeting that has some.
    QStringList lines;
    // Generated notes are stored in the notes themselves (and may have been
    // edited since), so the insights are written only for a meeting whose
    // notes do not hold them; otherwise every section would appear twice.
    if (MeetingNotesText::lacksInsights(meeting))
        lines << insightsMarkdown(*meeting.insights, dates);

    // The notes' own sections ("## Summary", ...) are parts of "Notes".
    const QString notes = MeetingNotesText::withoutBlankLinesAround(meeting.notes);
    if (!notes.isEmpty())
        lines << QString() << u"## Notes"_s << QString() << MeetingNotesText::withHeadingsUnderNotes(notes);
    return lines;
}

QString meetingMarkdown(const Meeting &meeting, bool includeTranscript, const Dates &dates)
{
    QStringList lines{"# "_L1 + meeting.title, QString(), u'_' + markdownDateLine(meeting, dates) + u'_'};

    if (meeting.attendees && !meeting.attendees->isEmpty()) {
        QStringList names;
        for (const Attendee &attendee : *meeting.attendees)
            names << attendee.name;
        lines << QString() << "**Attendees:** "_L1 + names.join(", "_L1);
    }

    // No separator is needed, as each section in the returned list starts with its own empty line.
    lines << notesMarkdown(meeting, dates);

    if (includeTranscript && meeting.transcript && !meeting.transcript->segments.isEmpty()) {
        lines << QString() << u"## Transcript"_s << QString();
        for (const TranscriptSegment &segment : meeting.transcript->segments) {
            QString line = u'[' + Transcript::timestamp(segment.startTime) + "] "_L1;
            if (segment.speaker)
                line += *segment.speaker + ": "_L1;
            lines << line + segment.text;
        }
    }

    return lines.join(u'\n') + u'\n';
}

QString markdownFileName(const Meeting &meeting, const Dates &dates)
{
    return dates.fileNameDate(meeting.startedAt) + u' ' + cleanedTitle(meeting.title) + ".md"_L1;
}

// --- writing

Result<void> exportMeetingAsMarkdown(const Meeting &meeting, bool includeTranscript, const QString &filePath,
                                     const Dates &dates)
{
    return writeExportAtomically(filePath, meetingMarkdown(meeting, includeTranscript, dates).toUtf8());
}

ExportReport exportAllMeetingsAsMarkdown(const QList<Meeting> &meetings, bool includeTranscript, const QString &folder,
                                         const Dates &dates)
{
    ExportReport report;
    const QDir dir(folder);
    QSet<QString> used;
    for (const Meeting &meeting : meetings) {
        QString name = markdownFileName(meeting, dates);
        // Two meetings "Sync" of one day, the second with an identifier starting 1a2b3c4d, become
        // "2024-05-01 Sync.md" and "2024-05-01 Sync 1A2B3C4D.md".
        if (used.contains(name))
            name = withBeforeExtension(name, u' ' + meeting.id.toString(QUuid::WithoutBraces).toUpper().left(8));
        // Never replace a file this run did not write, nor one it did.
        const QString base = name;
        // Each try starts again from `base`, giving " (3)" and not " (2) (3)". Asking the disk as
        // well as `used` also catches names that differ only in case where the file system ignores
        // case.
        for (int n = 2; used.contains(name) || isTaken(dir.filePath(name)); ++n)
            name = withBeforeExtension(base, u" (%1)"_s.arg(n));
        // Entered before the write, so a name whose write fails is not given to a later meeting
        // and the report stays unambiguous.
        used.insert(name);

        const Result<void> written =
            writeExportAtomically(dir.filePath(name), meetingMarkdown(meeting, includeTranscript, dates).toUtf8());
        if (written)
            report.written << name;
        else
            report.failures << ExportFailure{meeting.id, name, written.error()};
    }
    return report;
}

} // namespace MarkdownExport
