#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The text of an iCalendar stream read line by line in place, never copied
// whole, and handed on a piece at a time, as libical is then handed it:
// each VCALENDAR's own property lines and each component directly inside it
// (a VEVENT, a VTIMEZONE, ...), whole with what it holds. Lines are told
// apart as RFC 5545 folds them (a line that begins with a space or a tab goes
// on with the one before), and components as libical nests them: an END
// line closes the innermost component whatever it names, and a component
// the text ends inside is no component. The text ends at its first zero
// byte, where libical stops reading a string.
namespace ICalendarComponents {

class Reader {
public:
    virtual ~Reader() = default;
    virtual void calendarBegins() = 0;
    // A line of the calendar's own (folded as written, its line end included).
    virtual void property(QByteArrayView line) = 0;
    // `name` upper case, `text` from its BEGIN line to its END line, line end
    // included; `components`: it and those nested in it.
    virtual void component(QByteArrayView name, QByteArrayView text, int components) = 0;
    // The calendar began ends: complete, or cut short by the end of the text
    // (what it handed on is then no calendar's).
    virtual void calendarEnds(bool complete) = 0;
};

struct Outline {
    int topLevel = 0;  // complete components at the top, calendars or not
    int calendars = 0; // complete VCALENDARs among them
    QString whyNot;    // why the text was not read to its end
};

// libical frees a component tree recursively, so nesting deeper than
// ICalendarWorkBudget::kMaxNesting ends the reading with a reason.
Outline read(QByteArrayView text, Reader &reader);

} // namespace ICalendarComponents
