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

// A parsed iCalendar stream (one or more VCALENDARs) read with libical, a
// component at a time (ICalendarReading). Untrusted input: size, nesting,
// the components held and recurrence expansion are bounded, and events
// that cannot be read are skipped with a logged reason.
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

    // A bound against bodies without end and compression bombs only: an
    // honest calendar exported whole with years of history is some tens of
    // MB, and what reading it holds follows what it can still show.
    static constexpr qsizetype kMaxBytes = qsizetype(256) << 20;

    // The document, or no value with the reason in `whyNot`. With `keepFrom`
    // valid, it keeps only what windows from then on can show (events that
    // ended before, and series that can no longer recur, are let go as they
    // are read); windows before it may miss them.
    static std::optional<ICalendarDocument> parse(const QByteArray &data, QString *whyNot = nullptr,
                                                  const QDateTime &keepFrom = {});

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
    // that meets a series makes once per document (unless reading it did, to
    // tell whether the series still recurs); judging rules and reading dates
    // is charged besides.
    QList<CalendarEvent> eventsBetween(const QDateTime &from, const QDateTime &to,
                                       QList<Skipped> *skipped = nullptr, qint64 *steps = nullptr) const;

private:
    ICalendarDocument(std::shared_ptr<icalcomponent_impl> root, std::shared_ptr<ICalendarSeriesEnds> seriesEnds);

    std::shared_ptr<icalcomponent_impl> m_root;
    QString m_title;
    // What was logged as skipped already ("uid\nreason"); copies of the document share it.
    std::shared_ptr<QSet<QString>> m_loggedSkips = std::make_shared<QSet<QString>>();
    // Where its COUNT series end, learned as it was read (telling whether
    // they still recur) or on the windows that first needed it; copies of
    // the document share it.
    std::shared_ptr<ICalendarSeriesEnds> m_seriesEnds;
};
