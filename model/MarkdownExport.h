#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <memory>
#include <optional>

#include "platform/Result.h"

class LocaleDateFormatter;
struct ActionItem;
struct Meeting;
struct MeetingInsights;
struct NextStep;

// Meetings as Markdown documents: the text of one meeting (also what "Copy
// as Markdown" puts on the clipboard), its file name, and writing one meeting
// or the whole library out as .md files. Rendering is a pure function of its
// arguments; the writers take the place the user chose.
namespace MarkdownExport {

// The two date forms a document uses: the locale's medium date with short
// time (date line, due dates) and "yyyy-MM-dd" for file names, both in one
// time zone. system() is made once and shared.
class Dates {
public:
    // The system's locale and time zone.
    Dates();
    // An explicit ICU locale name and IANA time zone.
    Dates(const QByteArray &locale, const QByteArray &zone);
    ~Dates();

    static const Dates &system();

    QString mediumDateTime(const QDateTime &when) const;
    QString fileNameDate(const QDateTime &when) const;

private:
    std::unique_ptr<LocaleDateFormatter> m_medium;
    QTimeZone m_zone;
};

QString meetingMarkdown(const Meeting &meeting, bool includeTranscript, const Dates &dates = Dates::system());
// What a document made of the meeting says of its notes: the insights'
// sections when the notes do not hold them, then "## Notes" with the notes
// under it. Each section opens with an empty line. The export and the
// assistant extension's meeting text both take it from here.
QStringList notesMarkdown(const Meeting &meeting, const Dates &dates = Dates::system());
QStringList insightsMarkdown(const MeetingInsights &insights, const Dates &dates = Dates::system());
QString markdownDateLine(const Meeting &meeting, const Dates &dates = Dates::system());
// One bullet's text, without the leading "- ".
QString nextStepMarkdownLine(const NextStep &step);
QString actionItemMarkdownLine(const ActionItem &item, const Dates &dates = Dates::system());
QStringList bulletSection(const QString &title, const std::optional<QStringList> &texts);

// "yyyy-MM-dd <title>.md": characters that file systems or shells reject
// become "-", control characters are dropped, and the title is cut so the
// name stays well inside the 255-byte limit of a file name.
QString markdownFileName(const Meeting &meeting, const Dates &dates = Dates::system());

// Writes the meeting's document to `filePath` (chosen by the user in a save
// dialog, which already confirmed any replacement), atomically.
Result<void> exportMeetingAsMarkdown(const Meeting &meeting, bool includeTranscript, const QString &filePath,
                                     const Dates &dates = Dates::system());

struct ExportFailure {
    QUuid meetingId;
    QString fileName;
    QString message;
};

struct ExportReport {
    // Names written, in the order of the meetings.
    QStringList written;
    QList<ExportFailure> failures;
};

// One file per meeting in `folder`, in list order. Equal names get " " and
// the first 8 characters of the meeting's identifier before ".md"; a file
// that is already in the folder is never replaced: the new one gets " (2)",
// " (3)"... instead. A failed meeting does not stop the others.
ExportReport exportAllMeetingsAsMarkdown(const QList<Meeting> &meetings, bool includeTranscript, const QString &folder,
                                         const Dates &dates = Dates::system());

} // namespace MarkdownExport
