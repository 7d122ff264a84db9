#pragma once

#include <QDateTime>
#include <QList>

#include "model/Meeting.h"

// The library's one ordering of meetings and its one "today" rule, shared by
// the meeting list page and the sidebar's counts, folders and search results.

// Latest startedAt first; meetings that started at the same moment keep
// their order in the list given.
void sortMeetingsNewestFirst(QList<Meeting> &meetings);

// True when the meeting started at or after `startOfToday` (a start in the
// future counts as today). The caller computes the start of the day once for
// a whole list (LibraryCalendar::startOfToday).
bool meetingIsToday(const Meeting &meeting, const QDateTime &startOfToday);
