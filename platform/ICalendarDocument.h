#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "platform/CalendarEvent.h"

struct icalcomponent_impl;

// A parsed iCalendar stream (one or more VCALENDARs) read with libical.
// Untrusted input: size, nesting and recurrence expansion are bounded, and
// events that cannot be read are skipped with a logged reason.
// Parsing may run on any thread; a document is then used from one thread at a
// time (libical components keep their iteration state inside).
class ICalendarDocument {
public:
    static constexpr qsizetype kMaxBytes = 10 * 1024 * 1024;

    // The document, or no value with the reason in `whyNot`.
    static std::optional<ICalendarDocument> parse(const QByteArray &data, QString *whyNot = nullptr);

    // The calendar's own name (X-WR-CALNAME), empty when it has none.
    QString title() const { return m_title; }

    // Occurrences that overlap [from, to), with recurrences expanded, EXDATEs
    // applied, moved occurrences in their new place (RANGE=THISANDFUTURE moves
    // the later ones too; of two overrides of one occurrence the higher
    // SEQUENCE wins) and cancelled ones left out; in file order, each master's
    // occurrences chronological.
    QList<CalendarEvent> eventsBetween(const QDateTime &from, const QDateTime &to) const;

private:
    explicit ICalendarDocument(std::shared_ptr<icalcomponent_impl> root);

    std::shared_ptr<icalcomponent_impl> m_root;
    QString m_title;
};
