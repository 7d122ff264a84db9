#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include "platform/CalendarEvent.h"

struct icalcomponent_impl;
struct ICalendarSeriesEnds;

// A parsed iCalendar stream (one or more VCALENDARs) read with libical.
// Untrusted input: size, nesting and recurrence expansion are bounded, and
// events that cannot be read are skipped with a logged reason.
// Parsing may run on any thread; a document is then used from one thread at a
// time (libical components keep their iteration state inside).
class ICalendarDocument {
public:
    // An event left out of a window, and why (a rule that recurs too often or
    // never, a start that cannot be read, …).
    struct Skipped {
        QString uid;
        QString reason;

        friend bool operator==(const Skipped &, const Skipped &) = default;
    };

    static constexpr qsizetype kMaxBytes = 10 * 1024 * 1024;

    // The document, or no value with the reason in `whyNot`.
    static std::optional<ICalendarDocument> parse(const QByteArray &data, QString *whyNot = nullptr);

    // The calendar's own name (X-WR-CALNAME), empty when it has none.
    QString title() const { return m_title; }

    // Occurrences that overlap [from, to), with recurrences expanded, EXDATEs
    // applied, moved occurrences in their new place (RANGE=THISANDFUTURE moves
    // the later ones too; of two overrides of one occurrence the higher
    // SEQUENCE wins) and cancelled ones left out; in file order, each master's
    // occurrences chronological. Of several versions of one event (same UID,
    // or same UID and RECURRENCE-ID) the one with the higher SEQUENCE, then
    // the later DTSTAMP, then the later in the file counts. Events left out
    // are listed in `skipped`; each is logged once per document. The
    // expansion's work is bounded: `steps` tells what the window was charged
    // for libical's walks of the rules, in its own steps (its search loop's
    // turns, two comparisons of times each, or the time starting a walk or
    // expanding a month or year of a rule takes as much as such steps), the
    // walks of COUNT series to their ends included, which the first window
    // that meets a series makes once per document; judging rules and reading
    // dates is charged besides.
    QList<CalendarEvent> eventsBetween(const QDateTime &from, const QDateTime &to,
                                       QList<Skipped> *skipped = nullptr, qint64 *steps = nullptr) const;

private:
    explicit ICalendarDocument(std::shared_ptr<icalcomponent_impl> root);

    std::shared_ptr<icalcomponent_impl> m_root;
    QString m_title;
    // What was logged as skipped already ("uid\nreason"); copies of the document share it.
    std::shared_ptr<QSet<QString>> m_loggedSkips = std::make_shared<QSet<QString>>();
    // Where its COUNT series end, learned on the windows that first needed
    // it; copies of the document share it.
    std::shared_ptr<ICalendarSeriesEnds> m_seriesEnds;
};
