#!/usr/bin/python3
"""Calendars as common calendar programs export them, and what they hold.

Writes a seeded calendar file of one shape, the way Outlook, Exchange, Google
and Apple export calendars (COUNT with BY parts, UNTIL with and without Z,
BYSETPOS, last Fridays and last days of the month, EXDATE lists with TZID,
RECURRENCE-ID overrides that move or cancel, all-day and floating events,
Windows zone names, a zone copy per calendar or per event, merged
VCALENDARs, nightly series in and next to the hours the clocks skip or repeat,
some of them at two minutes of the hour with BYMINUTE, series that begin in
the hour the clocks skip or repeat with a DTEND under, at or over an hour
later, series a DURATION of days long across a change), and lists every
occurrence that overlaps given spans as
python-dateutil and zoneinfo expand them, once for each machine zone (floating
and all-day times are read in the machine's zone).

Shapes:
  mixed     one calendar of every kind of event above, 60-140 events
  feed      a feed merged from PEOPLE calendars, each with its own copy of
            its zones, attendees and agendas (40 people: about 1.8 MB)
  export    one Outlook export of SERIES series and ONEOFFS single meetings
            (1,200 and 800: about 2 MB)
  invites   INVITES calendars of one event each, each with its own copy of
            one custom zone
  finished  200 finished BYDAY COUNT series from 2012-2016, then an open
            weekly 1:1

Output, in OUT: <shape>-<seed>.ics, and <shape>-<seed>.expected with lines
  span <name> <start> <end>
  occurrence <machine zone> <span name> <identifier> <start> <end> <all-day 0/1>
times in UTC as YYYY-MM-DDTHH:MM:SSZ, fields separated by tabs. An
identifier is the UID for a single event, UID/<original start> for an
occurrence of a series (YYYYMMDD for all-day ones, else the UTC time as
YYYYMMDDTHHMMSSZ).

How each occurrence is read (RFC 5545): the rule runs in local time of
DTSTART's zone; a local time that does not exist is read with the offset
before the gap, one that exists twice as the first (zoneinfo's fold=0); a
floating UNTIL is read in DTSTART's zone; DTEND is read like DTSTART, and
every occurrence of a series lasts the real time from its DTSTART to its
DTEND, except that a DTSTART the clocks skip moves forward with the gap and
its DTEND with it (the meeting keeps the length its local times give); a
DURATION of days or weeks is nominal: each occurrence ends on the same local
time that many days later (RFC 5545 3.3.6); an all-day event lasts whole days
from local midnight.
DTSTART is always the rule's first occurrence, as calendar programs write
it: dateutil leaves a DTSTART off the rule out of a COUNT, which RFC 5545
counts (the program's own tests cover that case).
"""

import argparse
import datetime as dt
import os
import random
import sys
from zoneinfo import ZoneInfo

from dateutil.rrule import rrulestr

UTC = dt.timezone.utc
# The naive local times each series is expanded over, once (set by build()).
EXPANDED = [None, None]
# Southern ones too: Sydney's clocks go forward in October, Lord Howe's by
# half an hour.
MACHINE_ZONES = ["UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe"]
DAY = dt.timedelta(days=1)
WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]

# Windows zone id, IANA id, standard offset and daylight saving in minutes,
# and the yearly changes: (month, nth Sunday, local time of the change).
ZONES = {
    "W. Europe Standard Time": ("Europe/Berlin", 60, 60, (3, -1, "020000"), (10, -1, "030000")),
    "Romance Standard Time": ("Europe/Paris", 60, 60, (3, -1, "020000"), (10, -1, "030000")),
    "GMT Standard Time": ("Europe/London", 0, 60, (3, -1, "010000"), (10, -1, "020000")),
    "Eastern Standard Time": ("America/New_York", -300, 60, (3, 2, "020000"), (11, 1, "020000")),
    "Pacific Standard Time": ("America/Los_Angeles", -480, 60, (3, 2, "020000"), (11, 1, "020000")),
    "Tokyo Standard Time": ("Asia/Tokyo", 540, 0, None, None),
    "India Standard Time": ("Asia/Kolkata", 330, 0, None, None),
    "AUS Eastern Standard Time": ("Australia/Sydney", 600, 60, (10, 1, "020000"), (4, 1, "030000")),
    "Lord Howe Standard Time": ("Australia/Lord_Howe", 630, 30, (10, 1, "020000"), (4, 1, "020000")),
}
IANA_OF = {windows: zone[0] for windows, zone in ZONES.items()}


def offset_text(minutes):
    sign = "-" if minutes < 0 else "+"
    minutes = abs(minutes)
    return "%s%02d%02d" % (sign, minutes // 60, minutes % 60)


def nth_sunday(year, month, nth):
    if nth > 0:
        day = dt.date(year, month, 1)
        day += dt.timedelta(days=(6 - day.weekday()) % 7)
        return day + dt.timedelta(weeks=nth - 1)
    last = (dt.date(year + month // 12, month % 12 + 1, 1) - DAY)
    return last - dt.timedelta(days=(last.weekday() - 6) % 7)


def vtimezone(tzid, windows, style):
    """A VTIMEZONE for the zone `windows` names, under `tzid`: as Outlook
    writes it (its rules from 1601) or as Google and Apple do (from 1970,
    with X-LIC-LOCATION)."""
    iana, standard, saving, daylight_change, standard_change = ZONES[windows]
    lines = ["BEGIN:VTIMEZONE", "TZID:" + tzid]
    if style == "google":
        lines.append("X-LIC-LOCATION:" + iana)
    if not saving:
        lines += ["BEGIN:STANDARD", "DTSTART:16010101T000000" if style == "outlook" else "DTSTART:19700101T000000",
                  "TZOFFSETFROM:" + offset_text(standard), "TZOFFSETTO:" + offset_text(standard)]
        if style == "google":
            lines.append("TZNAME:" + iana.split("/")[-1][:3].upper())
        lines += ["END:STANDARD", "END:VTIMEZONE"]
        return "\r\n".join(lines) + "\r\n"
    for kind, change, before, after in (("STANDARD", standard_change, standard + saving, standard),
                                        ("DAYLIGHT", daylight_change, standard, standard + saving)):
        month, nth, time = change
        if style == "outlook":
            start = "16010101T" + time
            rule = "FREQ=YEARLY;INTERVAL=1;BYDAY=%dSU;BYMONTH=%d" % (nth, month)
        else:
            start = nth_sunday(1970, month, nth).strftime("%Y%m%d") + "T" + time
            rule = "FREQ=YEARLY;BYMONTH=%d;BYDAY=%dSU" % (month, nth)
        lines += ["BEGIN:" + kind, "DTSTART:" + start, "TZOFFSETFROM:" + offset_text(before),
                  "TZOFFSETTO:" + offset_text(after), "RRULE:" + rule, "END:" + kind]
    lines.append("END:VTIMEZONE")
    return "\r\n".join(lines) + "\r\n"


def fold(line):
    """RFC 5545 folding at 75 octets."""
    data = line.encode()
    if len(data) <= 75:
        return line + "\r\n"
    out, chunk = [], 75
    while data:
        cut = min(chunk, len(data))
        while cut < len(data) and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        out.append(data[:cut].decode())
        data = data[cut:]
        chunk = 74
    return "\r\n ".join(out) + "\r\n"


def stamp(t):
    return t.strftime("%Y%m%dT%H%M%S")


def utc_stamp(t):
    return t.astimezone(UTC).strftime("%Y%m%dT%H%M%SZ")


def iso(t):
    return t.astimezone(UTC).strftime("%Y-%m-%dT%H:%M:%SZ")


class Event:
    """One VEVENT (a single meeting or a series) and what is needed to
    expand it. `start` is naive: local time of `zone`, of the machine's zone
    when `zone` is None (floating), or a date for an all-day event."""

    def __init__(self, uid, start, length, zone=None, tzid=None, rule=None):
        self.uid = uid
        self.start = start
        self.length = length      # timedelta; whole days for all-day events
        self.zone = zone          # IANA id for the expansion, None: floating or all-day
        self.tzid = tzid          # as written in the file
        self.rule = rule          # RRULE text without UNTIL
        self.until = None         # ("utc", aware) | ("floating", naive) | ("date", date)
        self.exdates = []         # naive local times (or dates)
        self.exdate_utc = False   # EXDATE written in UTC instead of with TZID
        self.overrides = []       # (original naive, new naive or None when cancelled, new length)
        self.quoted = False
        self.outlook = False      # written as Outlook does: UNTIL after FREQ, notes also in HTML
        self.nominal = False      # written as a DURATION of whole days (or weeks), not a DTEND
        self.summary = "Meeting"
        self.attendees = []
        self.notes = ""
        self.location = ""
        self.utc_times = False    # a single meeting written in UTC, as Google writes them
        self.extra = []           # other lines of the program that wrote it, before END:VEVENT
        self.overrides_apart = False  # its overrides written elsewhere in the file (override_text)

    @property
    def all_day(self):
        return not isinstance(self.start, dt.datetime)

    # ---- writing

    def when(self, name, t, extra=""):
        if self.all_day:
            return "%s;VALUE=DATE%s:%s" % (name, extra, t.strftime("%Y%m%d"))
        if self.utc_times and self.zone:
            return "%s%s:%s" % (name, extra, utc_stamp(local(t, ZoneInfo(self.zone))))
        if self.tzid is None:
            return "%s%s:%s" % (name, extra, stamp(t))
        tzid = '"%s"' % self.tzid if self.quoted else self.tzid
        return "%s;TZID=%s%s:%s" % (name, tzid, extra, stamp(t))

    def end_text(self):
        if not self.nominal:
            return self.when("DTEND", self.start + self.length)
        days = self.length.days
        return "DURATION:P%dW" % (days // 7) if days % 7 == 0 else "DURATION:P%dD" % days

    def rrule_text(self):
        if not self.until:
            return self.rule
        kind, value = self.until
        if kind == "utc":
            until = utc_stamp(value)
        elif kind == "floating":
            until = stamp(value)
        else:
            until = value.strftime("%Y%m%d")
        # Outlook puts UNTIL right after FREQ, Google at the end.
        parts = self.rule.split(";")
        if self.outlook:
            return ";".join(parts[:1] + ["UNTIL=" + until] + parts[1:])
        return self.rule + ";UNTIL=" + until

    def text(self, stamped):
        lines = ["BEGIN:VEVENT", "UID:" + self.uid, "DTSTAMP:" + stamped, "SUMMARY:" + self.summary,
                 self.when("DTSTART", self.start), self.end_text()]
        if self.rule:
            lines.append("RRULE:" + self.rrule_text())
        if self.exdates:
            if self.exdate_utc and not self.all_day and self.zone:
                values = ",".join(utc_stamp(local(t, ZoneInfo(self.zone))) for t in self.exdates)
                lines.append("EXDATE:" + values)
            else:
                values = ",".join(t.strftime("%Y%m%d") if self.all_day else stamp(t) for t in self.exdates)
                lines.append(self.when("EXDATE", self.exdates[0]).split(":")[0] + ":" + values)
        lines += self.invitation()
        lines.append("END:VEVENT")
        text = "".join(fold(line) for line in lines)
        return text if self.overrides_apart else text + self.override_text(stamped)

    def invitation(self):
        """The lines of what the meeting is: where, its text, who comes."""
        lines = []
        if self.location:
            lines.append("LOCATION:" + self.location)
        if self.notes:
            lines.append("DESCRIPTION:" + self.notes)
            if self.outlook:
                lines.append("X-ALT-DESC;FMTTYPE=text/html:<html><body><p>" + self.notes.replace("\\n", "</p><p>")
                             + "</p></body></html>")
        for name, address in self.attendees:
            lines.append("ATTENDEE;CN=%s;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:%s" % (name, address))
        return lines + self.extra

    def override_text(self, stamped):
        lines = []
        for original, moved, length in self.overrides:
            lines += ["BEGIN:VEVENT", "UID:" + self.uid, "DTSTAMP:" + stamped, self.when("RECURRENCE-ID", original),
                      "SEQUENCE:1"]
            if moved is None:
                lines += ["SUMMARY:Cancelled: " + self.summary, self.when("DTSTART", original),
                          self.when("DTEND", original + self.length), "STATUS:CANCELLED"]
            else:
                lines += ["SUMMARY:" + self.summary + " (moved)", self.when("DTSTART", moved),
                          self.when("DTEND", moved + length)]
            # Programs that carry the invitation write it into each override too.
            if self.extra:
                lines += self.invitation()
            lines.append("END:VEVENT")
        return "".join(fold(line) for line in lines)

    # ---- expanding

    def near_occurrences(self):
        """The rule's naive local times from EXPANDED[0] to EXPANDED[1],
        expanded once."""
        if not hasattr(self, "_near"):
            self._near = list(self.expansion().between(EXPANDED[0], EXPANDED[1], inc=True))
        return self._near

    def expansion(self):
        """The dateutil rule of a series, with naive local times (all-day:
        midnights); its UNTIL as the same kind of time."""
        start = self.start if not self.all_day else dt.datetime.combine(self.start, dt.time())
        rule = rrulestr(self.rule, dtstart=start)
        if self.until:
            kind, value = self.until
            if kind == "date":
                until = dt.datetime.combine(value, dt.time())
            elif kind == "floating":
                until = value
            else:
                until = None  # compared as an absolute time below
            if until is not None:
                rule = rule.replace(until=until)
        return rule


def local(t, zone):
    """A naive local time of `zone` as an absolute time (fold=0: the offset
    before a gap, the first of two)."""
    return t.replace(tzinfo=zone, fold=0)


def skipped(t, zone):
    """Whether the clocks skip the naive local time `t` of `zone`."""
    return local(t, zone).astimezone(UTC).astimezone(zone).replace(tzinfo=None) != t


def end_of(start_local, length, zone, nominal=False):
    """The absolute end of a timed meeting at `start_local` whose DTEND is
    `length` later in local time (a DURATION of days when `nominal`): the
    DTEND read like the DTSTART, or for a DTSTART the clocks skip, the local
    length after its start (the gap moves both forward)."""
    if not nominal and skipped(start_local, zone):
        return local(start_local, zone).astimezone(UTC) + length
    return local(start_local + length, zone).astimezone(UTC)


def key_of(event, original, machine):
    if event.all_day:
        return original.strftime("%Y%m%d")
    zone = ZoneInfo(event.zone) if event.zone else machine
    return utc_stamp(local(original, zone))


def occurrences(event, spans, machine):
    """(span name, identifier, start, end, all-day) for every occurrence of
    `event` that overlaps one of `spans` (name, start, end), with times
    absolute."""
    zone = ZoneInfo(event.zone) if event.zone else machine
    out = []

    def place(start_local, length, exact=None, nominal=False):
        """An occurrence's absolute start and end: a DTEND of its own read
        like its DTSTART (or its DURATION of days, `nominal`), or `exact`
        after its start, the real time its series' first occurrence lasts."""
        if event.all_day:
            day = start_local.date() if isinstance(start_local, dt.datetime) else start_local
            start = local(dt.datetime.combine(day, dt.time()), machine)
            end = local(dt.datetime.combine(day + length, dt.time()), machine)
        else:
            start = local(start_local, zone)
            end = start.astimezone(UTC) + exact if exact is not None else end_of(start_local, length, zone, nominal)
        return start.astimezone(UTC), end.astimezone(UTC)

    def add(identifier, start, end):
        for name, a, b in spans:
            if (start == end and a <= start < b) or (start < b and end > a):
                out.append((name, identifier, start, end, event.all_day))

    if not event.rule:
        start, end = place(event.start, event.length, nominal=event.nominal)
        add(event.uid, start, end)
        return out
    # Every occurrence of a series lasts as long as its first, in real time
    # (which differs from DTEND - DTSTART where the clocks change between
    # them), unless a DURATION of days makes each end on its own local time.
    exact = None if event.all_day or event.nominal else (end_of(event.start, event.length, zone)
                                                         - local(event.start, zone).astimezone(UTC))
    lo = min(a for _, a, _ in spans) - event.length - 2 * DAY
    hi = max(b for _, _, b in spans) + 2 * DAY
    absolute_until = event.until[1] if event.until and event.until[0] == "utc" else None
    excluded = {(t if not event.all_day else dt.datetime.combine(t, dt.time())) for t in event.exdates}
    moved = {original: (new, length) for original, new, length in event.overrides}
    # The rule's times are naive local ones: the bounds are widened by a day
    # each way and the overlap judged on absolute times.
    lo_local = lo.astimezone(zone).replace(tzinfo=None) - DAY
    hi_local = hi.astimezone(zone).replace(tzinfo=None) + DAY
    for original in event.near_occurrences():
        if original < lo_local or original > hi_local:
            continue
        if absolute_until is not None and local(original, zone) > absolute_until:
            break
        if original in excluded:
            continue
        identifier = event.uid + "/" + key_of(event, original, machine)
        if original in moved:
            new, length = moved[original]
            if new is None:
                continue
            start, end = place(new, length)
        else:
            start, end = place(original if not event.all_day else original.date(), event.length, exact, event.nominal)
        add(identifier, start, end)
    # Overrides moved into a span from far away.
    for original, new, length in event.overrides:
        if new is not None and not (lo_local <= original <= hi_local):
            start, end = place(new, length)
            add(event.uid + "/" + key_of(event, original, machine), start, end)
    return out


# ---------------------------------------------------------------- generation

FIRST_NAMES = ["Ada", "Grace", "Alan", "Edsger", "Barbara", "Donald", "Margaret", "Ken", "Frances", "Dennis", "Radia",
               "Linus", "Sophie", "Tim", "Hedy", "John", "Karen", "Niklaus", "Leslie", "Shafi"]
TOPICS = ["Stand-up", "1:1", "Planning", "Review", "Retro", "Sync", "Office hours", "Design crit", "Budget",
          "Hiring panel", "Board prep", "All hands", "Roadmap", "Customer call", "Demo", "Architecture", "Training"]


class Generator:
    def __init__(self, seed, today):
        self.random = random.Random(seed)
        self.today = today
        self.serial = 0

    def uid(self, tail):
        self.serial += 1
        return "%s%06d-%s@example.com" % (tail, self.serial, self.random.choice(["cal", "evt", "mtg"]))

    def dress(self, event, people=3):
        """Attendees, a link and an agenda, as invitations carry them."""
        r = self.random
        event.summary = r.choice(TOPICS) + " " + r.choice(FIRST_NAMES)
        names = r.sample(FIRST_NAMES, k=min(people, len(FIRST_NAMES)))
        event.attendees = [(name, name.lower() + "@example.com") for name in names]
        if r.random() < 0.6:
            event.location = "https://teams.microsoft.com/l/meetup-join/19%%3ameeting_%08d%%40thread.v2" % r.randrange(10 ** 8)
        else:
            event.location = "https://acme.zoom.us/j/%d" % r.randrange(10 ** 9, 10 ** 10)
        event.notes = ("Agenda:\\n1. Status\\, risks and the numbers\\n2. Next steps\\n" +
                       "Join the meeting from your computer or the mobile app. " * r.randint(1, 3))

    def local_time(self, night=False):
        """A meeting's local time; at night mostly one in or next to the hour
        the clocks skip in spring and pass twice in autumn (01:00-03:00 in
        Europe and the US)."""
        if night and self.random.random() < 0.7:
            return dt.time(self.random.choice([0, 1, 2, 2, 3]), self.random.choice([0, 5, 30, 45, 59]))
        return dt.time(self.random.randint(7, 18), self.random.choice([0, 0, 15, 30, 30, 45]))

    def zone_for(self, home):
        """A zone as the event's writer names it: mostly the calendar's
        own, sometimes an organiser's elsewhere."""
        return home if self.random.random() < 0.8 else self.random.choice(list(ZONES))

    def first_occurrence(self, rule, start):
        """DTSTART moved to the rule's first occurrence, as programs write it."""
        return rrulestr(rule, dtstart=start)[0]

    def series(self, tzid, windows, style, finished=False, floating=False, all_day=False, kinds=None):
        """One series of a kind common programs export."""
        r = self.random
        today = self.today
        if all_day:
            event = self.all_day_series()
            return event
        kind = r.choice(kinds or ["weekly-count", "weekly-count", "weekly-until", "weekly-open", "weekly-open",
                                  "weekdays-count", "weekdays-open", "biweekly", "daily-interval", "monthly-nth",
                                  "monthly-last-friday", "monthly-setpos", "monthly-day", "monthly-last-day",
                                  "yearly-day", "yearly-weekno"])
        # When it began: years ago, recently, or soon.
        if finished:
            begin = dt.date(r.randint(2012, 2016), r.randint(1, 12), r.randint(1, 28))
        else:
            ago = r.choice([r.randint(0, 60), r.randint(60, 800), r.randint(800, 5000)])
            begin = today - dt.timedelta(days=ago)
        night = r.random() < 0.1
        start = dt.datetime.combine(begin, self.local_time(night=night))
        wkst = ";WKST=" + r.choice(["SU", "MO"]) if r.random() < 0.3 else ""
        days = sorted(r.sample(range(5), k=r.choice([1, 1, 1, 2, 3])))
        byday = ",".join(WEEKDAYS[d] for d in days)
        until = None

        def counted(rule, chance, fewest, most, first=False):
            """The rule, with a COUNT now and then: at its end, or right
            after FREQ as some programs write it."""
            if r.random() >= chance:
                return rule
            count = ";COUNT=%d" % r.randint(fewest, most)
            return rule.replace(";", count + ";", 1) if first else rule + count

        if kind == "weekly-count":
            count = r.choice([r.randint(3, 20), r.randint(20, 260), r.randint(250, 520)])
            rule = "FREQ=WEEKLY;COUNT=%d;BYDAY=%s%s" % (count, byday, wkst)
        elif kind == "weekly-until":
            rule = "FREQ=WEEKLY;BYDAY=%s%s" % (byday, wkst)
            until = begin + dt.timedelta(days=r.choice([r.randint(7, 400), r.randint(400, 3000)]))
        elif kind == "weekly-open":
            rule = "FREQ=WEEKLY;BYDAY=%s%s" % (byday, wkst) if r.random() < 0.7 else "FREQ=WEEKLY"
        elif kind == "weekdays-count":
            count = r.choice([r.randint(5, 60), r.randint(200, 1200), r.randint(1500, 2900)])
            rule = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=%d" % count if r.random() < 0.5 else \
                "FREQ=WEEKLY;COUNT=%d;BYDAY=MO,TU,WE,TH,FR" % count
        elif kind == "weekdays-open":
            rule = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR" if r.random() < 0.5 else "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"
            if r.random() < 0.3:
                until = today + dt.timedelta(days=r.randint(-30, 400))
        elif kind == "biweekly":
            rule = counted("FREQ=WEEKLY;INTERVAL=2;BYDAY=%s%s" % (byday, wkst or ";WKST=SU"), 0.4, 5, 300)
        elif kind == "daily-interval":
            rule = counted("FREQ=DAILY;INTERVAL=%d" % r.choice([1, 2, 3, 7]), 0.5, 5, 1500)
        elif kind == "monthly-nth":
            rule = counted("FREQ=MONTHLY;BYDAY=%d%s" % (r.randint(1, 4), WEEKDAYS[r.randrange(5)]), 0.5, 5, 150)
        elif kind == "monthly-last-friday":
            rule = counted("FREQ=MONTHLY;BYDAY=-1FR", 0.4, 5, 150, first=True)
        elif kind == "monthly-setpos":
            rule = r.choice(["FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1",
                             "FREQ=MONTHLY;BYDAY=%s;BYSETPOS=%d" % (WEEKDAYS[r.randrange(5)], r.choice([1, 2, 3, 4, -1])),
                             "FREQ=MONTHLY;INTERVAL=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"])
            rule = counted(rule, 0.5, 5, 120)
        elif kind == "monthly-day":
            rule = counted("FREQ=MONTHLY;BYMONTHDAY=%d" % r.randint(1, 28), 0.5, 5, 200)
        elif kind == "monthly-last-day":
            rule = counted("FREQ=MONTHLY;BYMONTHDAY=-1", 0.4, 5, 200)
        elif kind == "yearly-day":
            rule = counted("FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (begin.month, begin.day), 0.4, 3, 30)
        else:  # yearly-weekno
            rule = "FREQ=YEARLY;BYWEEKNO=%d;BYDAY=%s;COUNT=%d" % (r.randint(1, 52), WEEKDAYS[r.randrange(5)],
                                                                r.randint(5, 30))
        if night and r.random() < 0.25:
            # A job at two minutes of its hour, every day or every week.
            minutes = sorted({start.minute, r.choice([15, 51])})
            rule = "FREQ=%s;BYMINUTE=%s" % (r.choice(["DAILY", "WEEKLY"]), ",".join(str(m) for m in minutes))
        start = self.first_occurrence(rule, start)
        zone = None if floating else IANA_OF.get(windows, windows)
        event = Event(self.uid("o" if style == "outlook" else "g"), start,
                      dt.timedelta(minutes=r.choice([15, 25, 30, 30, 45, 60, 60, 90])),
                      zone=zone, tzid=None if floating else tzid, rule=rule)
        event.outlook = style == "outlook"
        event.quoted = event.outlook and r.random() < 0.3
        if until is not None:
            last = dt.datetime.combine(until, start.time())
            if floating or r.random() < 0.35:
                event.until = ("floating", last if r.random() < 0.7 else dt.datetime.combine(until, dt.time(23, 59, 59)))
            else:
                moment = local(last, ZoneInfo(zone))
                if r.random() < 0.3:
                    moment = dt.datetime.combine(until, dt.time(23, 59, 59), tzinfo=UTC)
                event.until = ("utc", moment.astimezone(UTC))
        self.exceptions(event)
        return event

    def all_day_series(self):
        r = self.random
        begin = self.today - dt.timedelta(days=r.randint(0, 3000))
        rule = r.choice(["FREQ=YEARLY", "FREQ=WEEKLY;BYDAY=FR", "FREQ=MONTHLY;BYMONTHDAY=1", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"])
        begin = self.first_occurrence(rule, dt.datetime.combine(begin, dt.time())).date()
        event = Event(self.uid("a"), begin, dt.timedelta(days=r.choice([1, 1, 1, 2])), rule=rule)
        event.summary = "Birthday" if rule == "FREQ=YEARLY" else "Out of office"
        if r.random() < 0.3:
            event.until = ("date", self.today + dt.timedelta(days=r.randint(-20, 300)))
        if r.random() < 0.3:
            occurrences = [t for t in event.near_occurrences() if t.date() >= self.today - 10 * DAY]
            event.exdates = [t.date() for t in r.sample(occurrences, k=min(2, len(occurrences)))]
        return event

    def change_day(self, tzid, windows, floating=False):
        """A meeting or series that begins on a day the clocks of `windows`
        change (floating: read in the machine's zone, on the day one of the
        zones changes): in the hour they skip or repeat, with a DTEND under,
        at or over an hour later; or with a DURATION of days that runs
        across the change, from the night or the day before."""
        r = self.random
        iana, _, saving, forward, back = ZONES[windows]
        month, nth, time = r.choice([forward, forward, back])
        single = r.random() < 0.15
        # A series from the last such change on, a single meeting on the next.
        day = nth_sunday(self.today.year, month, nth)
        if single and day <= self.today:
            day = nth_sunday(self.today.year + 1, month, nth)
        elif not single and day > self.today:
            day = nth_sunday(self.today.year - 1, month, nth)
        # The skipped hour starts at the change, the repeated one ends there.
        change = dt.datetime.combine(day, dt.time(int(time[:2]), int(time[2:4])))
        first = change if (month, nth, time) == forward else change - dt.timedelta(minutes=saving)
        start = first + dt.timedelta(minutes=r.choice([0, 5, saving // 2, saving - 1]))
        nominal = r.random() < 0.3
        if nominal:
            length = dt.timedelta(days=r.choice([1, 1, 2, 7]))
            start -= dt.timedelta(days=r.choice([0, 1, 1]) if length.days < 7 else r.randint(1, 6))
            if r.random() < 0.5:
                start = dt.datetime.combine(start.date(), dt.time(r.choice([9, 10, 14]), r.choice([0, 30])))
            rules = ["FREQ=WEEKLY", "FREQ=DAILY", "FREQ=DAILY;COUNT=%d" % r.randint(2, 60)]
        else:
            length = dt.timedelta(minutes=r.choice([5, 20, 30, 45, 60, 60, 75, 90, 150]))
            rules = ["FREQ=WEEKLY", "FREQ=DAILY", "FREQ=DAILY;COUNT=%d" % r.randint(2, 60), "FREQ=MONTHLY;BYDAY=%dSU" % nth,
                     "FREQ=YEARLY;BYMONTH=%d;BYDAY=%dSU" % (month, nth)]
        rule = None if single else r.choice(rules)
        event = Event(self.uid("c"), start, length, zone=None if floating else iana, tzid=None if floating else tzid,
                      rule=rule)
        event.nominal = nominal
        if rule:
            self.exceptions(event)
        return event

    def exceptions(self, event):
        """EXDATEs and overrides near today and the clock changes, where the
        comparison looks, and some far from them."""
        r = self.random
        if r.random() > 0.45:
            return
        near, far = [], []
        for t in event.near_occurrences():
            if any(abs((t.date() - center).days) <= 3 for center in self.centers):
                near.append(t)
            elif t.date() < self.today - 300 * DAY and len(far) < 20:
                far.append(t)
        pool = near + far
        if event.until and event.until[0] == "utc":
            pool = [t for t in pool if local(t, ZoneInfo(event.zone)) <= event.until[1]]
        if not pool:
            return
        chosen = r.sample(pool, k=min(len(pool), r.randint(1, 5)))
        for t in chosen:
            what = r.random()
            if what < 0.4:
                event.exdates.append(t)
            elif what < 0.65:
                event.overrides.append((t, None, event.length))
            else:
                shift = r.choice([dt.timedelta(hours=1), dt.timedelta(hours=-2), dt.timedelta(days=1),
                                  dt.timedelta(days=-1, hours=3), dt.timedelta(minutes=30)])
                event.overrides.append((t, t + shift, r.choice([event.length, dt.timedelta(minutes=50)])))
        event.exdates.sort()
        event.exdate_utc = r.random() < 0.2

    def one_off(self, tzid, windows, floating=False, all_day=False):
        r = self.random
        center = r.choice(self.centers + [self.today + dt.timedelta(days=r.randint(-400, 400))])
        day = center + dt.timedelta(days=r.randint(-3, 3))
        if all_day:
            event = Event(self.uid("d"), day, dt.timedelta(days=r.choice([1, 1, 3])))
            event.summary = "Conference"
            return event
        start = dt.datetime.combine(day, self.local_time(night=r.random() < 0.05))
        event = Event(self.uid("s"), start, dt.timedelta(minutes=r.choice([15, 30, 45, 60, 120])),
                      zone=None if floating else IANA_OF.get(windows, windows), tzid=None if floating else tzid)
        return event


# ---------------------------------------------------------------- work calendars

LAST_NAMES = ["Lovelace", "Hopper", "Turing", "Dijkstra", "Liskov", "Knuth", "Hamilton", "Thompson", "Allen",
              "Ritchie", "Perlman", "Torvalds", "Wilson", "Lee", "Lamarr", "Backus", "Jones", "Wirth", "Lamport",
              "Goldwasser"]
DIAL_IN = ["Germany\\, Berlin", "United States\\, New York City", "United Kingdom\\, London", "France\\, Paris",
           "Netherlands\\, Amsterdam", "Switzerland\\, Zurich", "Austria\\, Vienna", "Spain\\, Madrid",
           "Italy\\, Milan", "Sweden\\, Stockholm", "Poland\\, Warsaw", "India\\, Bengaluru"]
# The week the known meetings are listed in: from today's midnight in UTC.
WEEK = 7 * DAY


def conference_text(r, style, link, size):
    """An invitation's text as Teams or Meet writes it, about `size`
    characters: an agenda, how to join, dial-in numbers and the fine print."""
    head = "Agenda:\\n1. Status\\, risks and the numbers\\n2. Decisions\\n3. Next steps\\n\\n"
    if style == "outlook":
        head += ("________________________________________________________________________________\\n"
                 "Microsoft Teams meeting\\nJoin on your computer\\, mobile app or room device\\n"
                 "Click here to join the meeting<%s>\\nMeeting ID: %d %03d %03d %03d\\nPasscode: %s\\n"
                 "Download Teams<https://www.microsoft.com/microsoft-teams/download-app> | Join on the web\\n"
                 "Or call in (audio only)\\n" % (link, r.randrange(100, 999), r.randrange(1000), r.randrange(1000),
                                                 r.randrange(1000), "".join(r.choice("abcdXYZ234") for _ in range(6))))
        tail = ("Find a local number<https://dialin.teams.microsoft.com/> | Reset PIN\\nLearn More | Meeting options\\n"
                "________________________________________________________________________________\\n")
    else:
        head += ("Join with Google Meet: %s\\nOr dial: (DE) +49 30 300195%03d PIN: %d#\\nMore phone numbers: "
                 "https://tel.meet/%s?pin=%d\\n\\n" % (link, r.randrange(1000), r.randrange(10 ** 11, 10 ** 12),
                                                      link.rsplit("/", 1)[-1], r.randrange(10 ** 11, 10 ** 12)))
        tail = ("Invitation from Google Calendar: https://calendar.google.com/calendar/\\n\\nYou are receiving this "
                "email because you are an attendee of the event. To stop receiving future updates for this event\\, "
                "decline this event.\\n\\nForwarding this invitation could allow any recipient to send a response to "
                "the organizer\\, be added to the guest list\\, invite others regardless of their own invitation "
                "status\\, or modify your RSVP. Learn more https://support.google.com/calendar/answer/37135#forwarding")
    numbers = []
    while len(head) + len(tail) + sum(len(n) for n in numbers) < size:
        numbers.append("+%d %d %04d %04d\\,\\,%d# %s\\n" % (r.randrange(1, 99), r.randrange(10, 999), r.randrange(10000),
                                                           r.randrange(10000), r.randrange(10 ** 8, 10 ** 9),
                                                           r.choice(DIAL_IN)))
    return head + "".join(numbers) + tail


def dress_for_work(g, event, style, people=None):
    """Attendees, an organiser, a link and the invitation text of a meeting
    as Google or Outlook exports it."""
    r = g.random
    event.summary = event.summary if event.summary != "Meeting" else r.choice(TOPICS) + " " + r.choice(FIRST_NAMES)
    count = people or r.choice([r.randint(5, 10), r.randint(5, 10), r.randint(5, 10), r.randint(10, 30),
                                r.randint(30, 60)])
    names = set()
    while len(names) < count:
        names.add((r.choice(FIRST_NAMES), r.choice(LAST_NAMES)))
    people_of = sorted(names)
    event.attendees = [("%s %s" % (first, last), "%s.%s@example.com" % (first.lower(), last.lower()))
                       for first, last in people_of]
    organiser = event.attendees[0]
    if style == "outlook":
        event.outlook = True
        event.location = "Microsoft Teams Meeting"
        link = "https://teams.microsoft.com/l/meetup-join/19%%3ameeting_%08d%%40thread.v2/0" % r.randrange(10 ** 8)
        event.extra = ["ORGANIZER;CN=%s:mailto:%s" % organiser, "CLASS:PUBLIC", "PRIORITY:5", "SEQUENCE:0",
                       "STATUS:CONFIRMED", "TRANSP:OPAQUE", "X-MICROSOFT-CDO-APPT-SEQUENCE:0",
                       "X-MICROSOFT-CDO-BUSYSTATUS:BUSY", "X-MICROSOFT-CDO-IMPORTANCE:1",
                       "X-MICROSOFT-DISALLOW-COUNTER:FALSE", "X-MICROSOFT-SKYPETEAMSMEETINGURL:" + link]
    else:
        link = "https://meet.google.com/%s-%s-%s" % tuple("".join(r.choice("abcdefghijkmnopqrstuvwxyz") for _ in range(n))
                                                        for n in (3, 4, 3))
        event.location = link if r.random() < 0.3 else ""
        event.extra = ["ORGANIZER;CN=%s:mailto:%s" % organiser, "X-GOOGLE-CONFERENCE:" + link,
                       "CREATED:20100101T000000Z", "LAST-MODIFIED:20100101T000000Z", "SEQUENCE:0",
                       "STATUS:CONFIRMED", "TRANSP:OPAQUE"]
        event.utc_times = not event.rule and not event.all_day
        event.overrides_apart = True
    event.notes = conference_text(r, style, link, r.randint(1500, 3000))


def work_calendar(g, style, megabytes, years):
    """A work calendar exported whole, the way Google or Outlook exports a
    private address with no time range: `years` years of history up to about
    `megabytes` MB (invitations with 1.5-3 KB of conference text and 5-60
    attendees; 1:1s, stand-ups, monthly reviews with EXDATEs and moved
    overrides, quarterly meetings, vacations and birthdays), and the
    meetings of this week, whose UIDs are returned as known: stand-ups, 1:1s
    (one moved this week, one that ends after a COUNT), a team sync, a
    biweekly planning, monthly reviews, a yearly one, a meeting moved into
    this week from a series that ended last week, one in New York, and nine
    single meetings. Beside them this week: a series whose occurrence is
    excluded, one whose occurrence is cancelled, an all-day holiday."""
    r = g.random
    today = g.today
    windows = "W. Europe Standard Time"
    home = IANA_OF[windows]
    tzid = windows if style == "outlook" else home
    ny_windows = "Eastern Standard Time"
    ny_tzid = ny_windows if style == "outlook" else IANA_OF[ny_windows]
    used = {tzid: windows, ny_tzid: ny_windows}
    events, known = [], set()
    workdays = [today + i * DAY for i in range(7) if (today + i * DAY).weekday() < 5]

    def at(day, hour, minute=0):
        return dt.datetime.combine(day, dt.time(hour, minute))

    def weekday(day):
        return WEEKDAYS[day.weekday()]

    def nth_weekday_rule(day):
        n = (day.day - 1) // 7 + 1
        return "%d%s" % (n if n < 5 else -1, weekday(day))

    def meeting(start, minutes, rule=None, zone=home, written=tzid, until=None, people=None, summary=None):
        if rule:
            start = g.first_occurrence(rule, start)
        event = Event(g.uid("w"), start, dt.timedelta(minutes=minutes), zone=zone, tzid=written, rule=rule)
        if summary:
            event.summary = summary
        if until is not None:
            event.until = ("floating", until) if style == "outlook" else ("utc", local(until, ZoneInfo(zone)).astimezone(UTC))
        dress_for_work(g, event, style, people)
        events.append(event)
        return event

    def past(event, count, since=None):
        """`count` past occurrences of a series, from `since` on."""
        rule = event.expansion()
        first = since or event.start
        pool = list(rule.between(first, at(today - 14 * DAY, 0), inc=True))
        return r.sample(pool, k=min(count, len(pool)))

    # ---- this week's meetings, and those beside them
    standup = meeting(at(today - 3 * 365 * DAY, 9, 30), 15, "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", summary="Stand-up")
    standup.exdates = sorted(t for t in standup.expansion().between(at(today - 3 * 365 * DAY, 0), at(today - 14 * DAY, 0))
                             if (t.month, t.day) >= (12, 24))
    one = meeting(at(workdays[1] - 104 * 7 * DAY, 14), 30, "FREQ=WEEKLY;BYDAY=" + weekday(workdays[1]), people=2,
                  summary="1:1 Grace")
    one.exdates = sorted(past(one, 6))
    one.overrides = [(t, t + DAY, one.length) for t in past(one, 3)] + [(at(workdays[1], 14), at(workdays[1], 15), one.length)]
    ending = meeting(at(workdays[3] - 100 * 7 * DAY, 11), 30, "FREQ=WEEKLY;BYDAY=" + weekday(workdays[3]), people=2,
                     summary="1:1 Alan")
    ending.rule += ";COUNT=%d" % (100 + 26)
    meeting(at(today - 5 * 365 * DAY, 10), 45, "FREQ=WEEKLY;BYDAY=%s,%s" % (weekday(workdays[2]), weekday(workdays[4])),
            until=at(today + 300 * DAY, 10), summary="Team sync")
    meeting(at(workdays[2] - 80 * 7 * DAY, 15, 30), 60, "FREQ=WEEKLY;INTERVAL=2;BYDAY=" + weekday(workdays[2]),
            summary="Planning")
    review = meeting(at(today - 4 * 365 * DAY, 13), 60, "FREQ=MONTHLY;BYDAY=" + nth_weekday_rule(workdays[3]),
                     summary="Monthly review")
    review.exdates = sorted(past(review, 3))
    moved = past(review, 5)
    review.overrides = [(t, t + r.choice([DAY, 2 * dt.timedelta(hours=1)]), review.length) for t in moved[:4]]
    review.overrides.append((moved[4], None, review.length))
    day = workdays[4]
    monthday = day.day if day.day <= 28 else (-1 if (day + DAY).month != day.month else None)
    monthly = meeting(at(today - 2 * 365 * DAY, 10), 30,
                      "FREQ=MONTHLY;BYMONTHDAY=%d" % monthday if monthday else "FREQ=MONTHLY;BYDAY=" + nth_weekday_rule(day),
                      summary="Budget")
    monthly.rule += ";COUNT=%d" % (24 + 24)
    finished = meeting(at(workdays[0] - 52 * 7 * DAY, 16), 45, "FREQ=WEEKLY;BYDAY=" + weekday(workdays[0]),
                       until=at(workdays[0] - 7 * DAY, 16), summary="Architecture")
    finished.overrides = [(at(workdays[0] - 7 * DAY, 16), at(workdays[1], 16), finished.length)]
    yearly_day = workdays[2] if (workdays[2].month, workdays[2].day) != (2, 29) else workdays[1]
    meeting(at(dt.date(today.year - 6, yearly_day.month, yearly_day.day), 9), 60,
            "FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (yearly_day.month, yearly_day.day), summary="Annual review")
    meeting(at(workdays[3], 10), 30, zone=IANA_OF[ny_windows], written=ny_tzid, summary="Customer call New York")
    for i in range(9):
        meeting(at(workdays[i % 5], r.randint(8, 17), r.choice([0, 30])), r.choice([30, 45, 60]))
    known.update(event.uid for event in events)
    excluded = meeting(at(workdays[1] - 30 * 7 * DAY, 17), 60, "FREQ=WEEKLY;BYDAY=" + weekday(workdays[1]),
                       summary="Office hours")
    excluded.exdates = [at(workdays[1], 17)]
    cancelled = meeting(at(workdays[4] - 40 * 7 * DAY, 12), 30, "FREQ=WEEKLY;BYDAY=" + weekday(workdays[4]),
                        summary="Roadmap")
    cancelled.overrides = [(at(workdays[4], 12), None, cancelled.length)]
    holiday = Event(g.uid("a"), workdays[0], DAY)
    holiday.summary = "Public holiday"
    events.append(holiday)

    # ---- the years before
    first_year = today.year - years
    for year in range(first_year, today.year + 1):
        begin = dt.date(year, 1, 2)
        for _ in range(r.randint(1, 2)):
            start = at(begin + r.randint(0, 300) * DAY, r.randint(9, 16), r.choice([0, 30]))
            event = meeting(start, 30, "FREQ=WEEKLY;BYDAY=" + r.choice(WEEKDAYS[:5]), people=2, summary="1:1 " + r.choice(FIRST_NAMES),
                            until=start + r.randint(20, 150) * 7 * DAY if r.random() < 0.6 else None)
            if not event.until:
                event.rule += ";COUNT=%d" % r.randint(20, 150)
            event.exdates = sorted(past(event, r.randint(0, 4)))
        start = at(begin + r.randint(0, 300) * DAY, 9, r.choice([0, 15, 30]))
        meeting(start, 15, r.choice(["FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"])
                + ";COUNT=%d" % r.randint(150, 700), summary="Stand-up " + r.choice(TOPICS))
        start = at(begin + r.randint(0, 200) * DAY, 14)
        review_of_year = meeting(start, 60, "FREQ=MONTHLY;BYDAY=%d%s;COUNT=%d" % (r.randint(1, 4), r.choice(WEEKDAYS[:5]),
                                                                                  r.randint(12, 36)),
                                 summary="Review " + r.choice(TOPICS))
        if review_of_year.start.date() < today - 60 * DAY:
            review_of_year.exdates = sorted(past(review_of_year, r.randint(1, 3)))
            taken = set(review_of_year.exdates)
            for t in past(review_of_year, 4):
                if t not in taken:
                    review_of_year.overrides.append((t, t + r.choice([DAY, dt.timedelta(hours=2)]) if r.random() < 0.8 else None,
                                                     review_of_year.length))
        meeting(at(begin + r.randint(0, 80) * DAY, 11), 90,
                "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=%d;COUNT=%d" % (r.randint(1, 28), r.randint(4, 12)), summary="Quarterly")
        for _ in range(r.randint(2, 4)):
            vacation = Event(g.uid("a"), begin + r.randint(0, 350) * DAY, r.randint(1, 10) * DAY)
            vacation.summary = "Vacation"
            events.append(vacation)
    for _ in range(4):
        birthday = Event(g.uid("a"), dt.date(first_year, r.randint(1, 12), r.randint(1, 28)), DAY, rule="FREQ=YEARLY")
        birthday.summary = "Birthday"
        events.append(birthday)
    meeting(at(dt.date(first_year, 1, 1), 16), 60, "FREQ=MONTHLY;BYDAY=1TH", summary="All hands", people=60)

    # ---- single meetings through the years, up to the size asked for
    stamped = "20100101T000000Z"
    size = sum(len(event.text(stamped)) + len(event.override_text(stamped)) for event in events)
    first_day = dt.date(first_year, 1, 1)
    span_days = (today + 90 * DAY - first_day).days
    while size < megabytes * 1000 * 1000:
        day = first_day + r.randrange(span_days) * DAY
        if day.weekday() >= 5 or today - DAY <= day <= today + 8 * DAY:
            continue
        elsewhere = r.random() < 0.1
        zone_windows = r.choice(["Eastern Standard Time", "GMT Standard Time"]) if elsewhere else windows
        written = zone_windows if style == "outlook" else IANA_OF[zone_windows]
        used[written] = zone_windows
        event = meeting(at(day, r.randint(8, 17), r.choice([0, 0, 15, 30, 30, 45])), r.choice([30, 30, 45, 60, 90]),
                        zone=IANA_OF[zone_windows], written=written)
        size += len(event.text(stamped))
    return used, events, known


def calendar(body, name=None, style="outlook"):
    if style == "google":
        head = "BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\nVERSION:2.0\r\n" \
               "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-TIMEZONE:Europe/Berlin\r\n"
    else:
        head = "BEGIN:VCALENDAR\r\nPRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\r\nVERSION:2.0\r\n" \
               "METHOD:PUBLISH\r\n"
    if name:
        head += "X-WR-CALNAME:" + name + "\r\n"
    return head + body + "END:VCALENDAR\r\n"


def clock_changes(today):
    """The days of the next two changes in the European Union, of the next
    two in the US and of the next two in south-east Australia: one where the
    clocks go forward, one where they go back."""
    def next_changes(changes):
        days = sorted(day for year in (today.year, today.year + 1) for day in
                      (nth_sunday(year, month, nth) for month, nth in changes) if day > today)
        return days[:2]
    return next_changes([(3, -1), (10, -1)]), next_changes([(3, 2), (11, 1)]), next_changes([(10, 1), (4, 1)])


def spans_for(today):
    """Today's working hours in Europe and America, a day; and each change
    (01:00 UTC in Europe, 02:00 local in the US east and in Sydney, where
    Lord Howe's come half an hour before) from two hours before to the night
    after, when the times the clocks skipped or repeated are ordinary times
    again."""
    eu, us, au = clock_changes(today)
    spans = [("today", dt.datetime.combine(today, dt.time(6), tzinfo=UTC), DAY)]

    def local_two(zone):
        return lambda day: dt.datetime.combine(day, dt.time(2), tzinfo=ZoneInfo(zone)).astimezone(UTC)

    for region, days, start_of in (("eu", eu, lambda day: dt.datetime.combine(day, dt.time(1), tzinfo=UTC)),
                                   ("us", us, local_two("America/New_York")),
                                   ("au", au, local_two("Australia/Sydney"))):
        for day in days:
            northern_spring = day.month < 6
            name = "%s-%s" % (region, "spring" if northern_spring != (region == "au") else "autumn")
            spans.append((name, start_of(day) - dt.timedelta(hours=2), dt.timedelta(hours=30)))
    return [(name, start, start + length) for name, start, length in spans]


def build(shape, seed, today, people, series_count, oneoffs, invites, style="outlook", megabytes=13, years=10):
    """The calendar's text, its calendars (zones text, events, name, style)
    and the UIDs of the meetings known to be this week (work shape)."""
    g = Generator(seed, today)
    eu, us, au = clock_changes(today)
    g.centers = [today] + eu + us + au
    EXPANDED[0] = dt.datetime.combine(today - 400 * DAY, dt.time())
    EXPANDED[1] = dt.datetime.combine(max(g.centers) + 6 * DAY, dt.time())
    stamped = dt.datetime(today.year, today.month, today.day, 8, 0, tzinfo=UTC).strftime("%Y%m%dT%H%M%SZ")
    calendars = []  # (zones text, events, name)
    known = set()

    def zones_text(used, style):
        return "".join(vtimezone(tzid, windows, style) for tzid, windows in sorted(used.items()))

    if shape == "mixed":
        r = g.random
        home = r.choice(list(ZONES))
        style = r.choice(["outlook", "google"])
        tzid_of = (lambda w: w) if style == "outlook" else (lambda w: IANA_OF[w])
        events, used = [], {}
        for _ in range(r.randint(60, 140)):
            windows = g.zone_for(home)
            tzid = tzid_of(windows)
            what = r.random()
            if what < 0.06:
                events.append(g.series(None, None, style, floating=True))
            elif what < 0.12:
                events.append(g.series(None, None, style, all_day=True))
            elif what < 0.22:
                events.append(g.one_off(tzid, windows, floating=what < 0.14, all_day=what > 0.2))
            elif what < 0.32:
                # A zone whose clocks change, for a meeting on a change day.
                if not ZONES[windows][2]:
                    windows = r.choice([w for w, zone in ZONES.items() if zone[2]])
                    tzid = tzid_of(windows)
                events.append(g.change_day(tzid, windows, floating=what < 0.25))
            else:
                events.append(g.series(tzid, windows, style, finished=r.random() < 0.15))
            if events[-1].tzid:
                used[events[-1].tzid] = windows
        # Some programs leave the VTIMEZONE of a Windows zone out.
        if style == "outlook" and r.random() < 0.3:
            used.pop(tzid_of(home), None)
        calendars.append((zones_text(used, style), events, "Calendar %d" % seed))
    elif shape == "feed":
        r = g.random
        shared = []
        for person in range(people):
            home = list(ZONES)[person % len(ZONES)] if person % 3 else "W. Europe Standard Time"
            style = "outlook" if person % 2 else "google"
            tzid_of = (lambda w: w) if style == "outlook" else (lambda w: IANA_OF[w])
            events, used = [], {}
            for _ in range(r.randint(22, 30)):
                windows = g.zone_for(home)
                events.append(g.series(tzid_of(windows), windows, style, finished=r.random() < 0.3))
                used[tzid_of(windows)] = windows
            for _ in range(r.randint(10, 18)):
                windows = g.zone_for(home)
                events.append(g.one_off(tzid_of(windows), windows))
                used[tzid_of(windows)] = windows
            # Meetings of the team: the same event in several people's calendars.
            if shared and r.random() < 0.7:
                for event in r.sample(shared, k=min(3, len(shared))):
                    if event.tzid in used or event.tzid is None:
                        events.append(event)
            shared += r.sample(events, k=2)
            for event in events:
                g.dress(event, people=r.randint(2, 6))
            calendars.append((zones_text(used, style), events, "Person %d" % person))
    elif shape == "export":
        r = g.random
        home = "W. Europe Standard Time"
        events, used = [], {}
        for _ in range(series_count):
            windows = g.zone_for(home)
            events.append(g.series(windows, windows, "outlook", finished=r.random() < 0.35))
            used[windows] = windows
        for _ in range(oneoffs):
            windows = g.zone_for(home)
            events.append(g.one_off(windows, windows))
            used[windows] = windows
        for event in events:
            event.outlook = True
            g.dress(event, people=r.randint(1, 2))
        calendars.append((zones_text(used, "outlook"), events, "Export"))
    elif shape == "invites":
        r = g.random
        custom = "Customized Time Zone"
        zone = vtimezone(custom, "W. Europe Standard Time", "outlook")
        for i in range(invites):
            if r.random() < 0.5:
                event = g.series(custom, "W. Europe Standard Time", "outlook",
                                 kinds=["weekly-open", "weekly-count", "weekdays-open", "biweekly"])
            else:
                event = g.one_off(custom, "W. Europe Standard Time")
            event.zone = "Europe/Berlin"
            calendars.append((zone, [event], None))
    elif shape == "finished":
        # "Every Tuesday and Thursday, 120 times" and "every weekday, 900
        # times", all of them ended between 2012 and 2016, and the 1:1 that
        # runs now, every Monday and on today's weekday.
        r = g.random
        events = []
        for i in range(200):
            if i % 4:
                days = sorted(r.sample(range(5), k=r.choice([1, 2])))
                rule = "FREQ=WEEKLY;COUNT=%d;BYDAY=%s" % (r.randint(50, 250), ",".join(WEEKDAYS[d] for d in days))
            else:
                rule = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=%d" % r.randint(200, 900)
            begin = dt.datetime(r.randint(2008, 2012), r.randint(1, 12), r.randint(1, 28), r.randint(8, 17),
                                r.choice([0, 30]))
            occurrences_of = list(rrulestr(rule, dtstart=begin))
            if occurrences_of[-1].year > 2016:
                count = sum(t.year <= 2016 for t in occurrences_of)
                rule = ";".join("COUNT=%d" % count if part.startswith("COUNT=") else part for part in rule.split(";"))
            start = occurrences_of[0]
            events.append(Event(g.uid("g"), start, dt.timedelta(minutes=30), zone="Europe/Berlin",
                                tzid="Europe/Berlin", rule=rule))
        weekday = WEEKDAYS[today.weekday()]
        rule = "FREQ=WEEKLY;BYDAY=MO" + ("," + weekday if weekday != "MO" else "")
        one = Event(g.uid("g"), g.first_occurrence(rule, dt.datetime.combine(today - 30 * DAY, dt.time(10, 0))),
                    dt.timedelta(minutes=30), zone="Europe/Berlin", tzid="Europe/Berlin", rule=rule)
        one.summary = "1:1"
        events.append(one)
        calendars.append((vtimezone("Europe/Berlin", "W. Europe Standard Time", "google"), events, "Finished"))
    elif shape == "work":
        # Only this week is compared: series are expanded around it.
        EXPANDED[0] = dt.datetime.combine(today - 40 * DAY, dt.time())
        EXPANDED[1] = dt.datetime.combine(today + 14 * DAY, dt.time())
        used, events, known = work_calendar(g, style, megabytes, years)
        calendars.append((zones_text(used, style), events, "Work"))
    else:
        raise SystemExit("unknown shape " + shape)

    program = style if shape == "work" else "outlook"
    text = "".join(calendar(zones + "".join(e.text(stamped) for e in events)
                            + "".join(e.override_text(stamped) for e in events if e.overrides_apart), name, program)
                   for zones, events, name in calendars)
    return text, calendars, known


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shape", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--today", default=dt.datetime.now(UTC).date().isoformat())
    parser.add_argument("--people", type=int, default=40)
    parser.add_argument("--series", type=int, default=1200)
    parser.add_argument("--oneoffs", type=int, default=800)
    parser.add_argument("--invites", type=int, default=1000)
    parser.add_argument("--style", default="outlook", choices=["outlook", "google"])
    parser.add_argument("--megabytes", type=float, default=13)
    parser.add_argument("--years", type=int, default=10)
    parser.add_argument("--zones", default=",".join(MACHINE_ZONES))
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    today = dt.date.fromisoformat(args.today)
    text, calendars, known = build(args.shape, args.seed, today, args.people, args.series, args.oneoffs, args.invites,
                                   args.style, args.megabytes, args.years)
    base = os.path.join(args.out, "%s-%d" % (args.shape, args.seed))
    with open(base + ".ics", "w", newline="") as f:
        f.write(text)
    midnight = dt.datetime.combine(today, dt.time(), tzinfo=UTC)
    spans = [("week", midnight, midnight + WEEK)] if args.shape == "work" else spans_for(today)
    lines = ["span\t%s\t%s\t%s" % (name, iso(a), iso(b)) for name, a, b in spans]
    for machine_name in args.zones.split(","):
        machine = ZoneInfo(machine_name)
        for _, events, _ in calendars:
            for event in events:
                for name, identifier, start, end, all_day in occurrences(event, spans, machine):
                    lines.append("occurrence\t%s\t%s\t%s\t%s\t%s\t%d" % (machine_name, name, identifier, iso(start),
                                                                         iso(end), all_day))
                    if event.uid in known and machine_name == args.zones.split(",")[0]:
                        lines.append("known\t%s" % identifier)
    with open(base + ".expected", "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
