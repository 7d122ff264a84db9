/*
 * Reads and writes a meeting as JSON, and compares and merges two meetings member by member.
 * Reading and writing each name the members themselves, while changedMembers() and withMembers()
 * work from the table kMembers, which pairs a JSON name with the field behind it. The names that
 * changedMembers() returns are the kind that withMembers() takes. JSON members without a field of
 * their own travel along in unknownFields. A new field therefore has to be added in writeJson(),
 * kMembers, fromJson() and qHash() alike.
 */
#include "model/Meeting.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject Meeting::toJson() const
{
    return JsonRecordWriter::object(*this);
}

// The calls below must stay sorted by key, so a new member goes in at its alphabetical place and
// not at the end. The key must match the one in fromJson() and in kMembers letter for letter.
void Meeting::writeJson(JsonRecordWriter &w) const
{
    // In key order, the order of the file: the text then stays where it is
    // written (a meeting's transcript is most of a library).
    // Always the object form, also for a list read from plain names.
    w.optionalList("attendees"_L1, attendees);
    w.optionalString("calendarEventID"_L1, calendarEventID);
    w.optionalString("conferenceProvider"_L1, conferenceProvider);
    w.optionalUrl("conferenceURL"_L1, conferenceURL);
    w.optionalString("diarizationError"_L1, diarizationError);
    w.optionalRecord("diarizationHint"_L1, diarizationHint);
    w.enumValue("diarizationStatus"_L1, diarizationStatus);
    w.optionalDate("endedAt"_L1, endedAt);
    w.optionalString("folderId"_L1, folderId);
    w.boolean("hadAudioDeviceChange"_L1, hadAudioDeviceChange);
    w.uuid("id"_L1, id);
    w.optionalRecord("insights"_L1, insights);
    w.optionalString("insightsError"_L1, insightsError);
    w.optionalString("insightsProvider"_L1, insightsProvider);
    w.enumValue("insightsStatus"_L1, insightsStatus);
    w.boolean("isImported"_L1, isImported);
    w.boolean("isPinned"_L1, isPinned);
    w.optionalUrl("micAudioURL"_L1, micAudioURL);
    w.string("notes"_L1, notes);
    w.list("notesAIRanges"_L1, notesAIRanges);
    w.optionalDate("scheduledEnd"_L1, scheduledEnd);
    w.optionalDate("scheduledStart"_L1, scheduledStart);
    // An absent count leaves the key out, while a count of 0 is written; the two stay distinct
    // when read back.
    if (speakerCount)
        w.integer("speakerCount"_L1, *speakerCount);
    w.optionalList("speakerProfiles"_L1, speakerProfiles);
    w.date("startedAt"_L1, startedAt);
    w.optionalUrl("systemAudioURL"_L1, systemAudioURL);
    w.list("tags"_L1, tags);
    w.string("title"_L1, title);
    w.optionalRecord("transcript"_L1, transcript);
    w.optionalString("transcriptionError"_L1, transcriptionError);
    w.enumValue("transcriptionStatus"_L1, transcriptionStatus);
    // Puts back the members that fromJson() had no field for, so loading and saving a meeting does
    // not lose them.
    w.unknownFields(unknownFields);
}

namespace {

// A member of the JSON form and the field that holds it.
struct Member {
    // A view that does not own its text; it stays valid because the table is filled from string
    // literals.
    QLatin1StringView name;
    // Plain function pointers let fields of different types share one table.
    bool (*same)(const Meeting &, const Meeting &);
    void (*take)(Meeting &, const Meeting &);
};

// The field is a template argument, not a function argument, so the lambdas capture nothing; only
// such lambdas convert to the function pointers that Member holds.
template <auto Field>
constexpr Member member(QLatin1StringView name)
{
    // Compares and copies the whole field, so an optional without a value differs from one holding
    // a default: no speaker count is not the same as 0. `from` is left unchanged.
    return {name, [](const Meeting &a, const Meeting &b) { return a.*Field == b.*Field; },
            [](Meeting &to, const Meeting &from) { to.*Field = from.*Field; }};
}

// Every member writeJson() writes but the unknown ones.
const Member kMembers[] = {
    member<&Meeting::attendees>("attendees"_L1),
    member<&Meeting::calendarEventID>("calendarEventID"_L1),
    member<&Meeting::conferenceProvider>("conferenceProvider"_L1),
    member<&Meeting::conferenceURL>("conferenceURL"_L1),
    member<&Meeting::diarizationError>("diarizationError"_L1),
    member<&Meeting::diarizationHint>("diarizationHint"_L1),
    member<&Meeting::diarizationStatus>("diarizationStatus"_L1),
    member<&Meeting::endedAt>("endedAt"_L1),
    member<&Meeting::folderId>("folderId"_L1),
    member<&Meeting::hadAudioDeviceChange>("hadAudioDeviceChange"_L1),
    member<&Meeting::id>("id"_L1),
    member<&Meeting::insights>("insights"_L1),
    member<&Meeting::insightsError>("insightsError"_L1),
    member<&Meeting::insightsProvider>("insightsProvider"_L1),
    member<&Meeting::insightsStatus>("insightsStatus"_L1),
    member<&Meeting::isImported>("isImported"_L1),
    member<&Meeting::isPinned>("isPinned"_L1),
    member<&Meeting::micAudioURL>("micAudioURL"_L1),
    member<&Meeting::notes>("notes"_L1),
    member<&Meeting::notesAIRanges>("notesAIRanges"_L1),
    member<&Meeting::scheduledEnd>("scheduledEnd"_L1),
    member<&Meeting::scheduledStart>("scheduledStart"_L1),
    member<&Meeting::speakerCount>("speakerCount"_L1),
    member<&Meeting::speakerProfiles>("speakerProfiles"_L1),
    member<&Meeting::startedAt>("startedAt"_L1),
    member<&Meeting::systemAudioURL>("systemAudioURL"_L1),
    member<&Meeting::tags>("tags"_L1),
    member<&Meeting::title>("title"_L1),
    member<&Meeting::transcript>("transcript"_L1),
    member<&Meeting::transcriptionError>("transcriptionError"_L1),
    member<&Meeting::transcriptionStatus>("transcriptionStatus"_L1),
};

// The pointer leads into the static table, so it remains valid and must not be deleted. Null means
// that the name belongs in unknownFields, or in no meeting at all.
const Member *knownMember(const QString &name)
{
    for (const Member &m : kMembers)
        if (m.name == name)
            return &m;
    return nullptr;
}

} // namespace

// Returns JSON names, not field names: known members in the order of the table, then the unknown
// ones. Two meetings with the same content give an empty list.
QStringList Meeting::changedMembers(const Meeting &a, const Meeting &b)
{
    QStringList names;
    for (const Member &m : kMembers)
        if (!m.same(a, b))
            names << QString(m.name);
    // Both objects are walked so that a field only one of them has is found too. A missing key
    // reads as undefined, which differs even from a stored null. With {x: 1, y: 2} and {x: 1, y:
    // 3, z: 4}, the first pass adds y; the second skips y as already listed and adds z.
    for (const QJsonObject *fields : {&a.unknownFields, &b.unknownFields})
        for (auto it = fields->begin(); it != fields->end(); ++it)
            if (!names.contains(it.key()) && a.unknownFields.value(it.key()) != b.unknownFields.value(it.key()))
                names << it.key();
    return names;
}

// Returns a copy of `base` in which just the members in `names` are replaced by those in
// `members`. A name that `members` lacks means the member was removed. Members present in
// `members` but not in `names` are ignored.
Result<Meeting> Meeting::withMembers(const Meeting &base, const QJsonObject &members, const QStringList &names)
{
    // The members read as a meeting of their own: the ones every meeting
    // must have come from `base` where `names` leaves them out.
    static const QStringList kRequired{u"id"_s, u"startedAt"_s, u"title"_s};
    // Starting from the required members alone means that the rest of `base`, its transcript
    // included, need not go through JSON and back.
    QJsonObject json = JsonRecordWriter::object(base, kRequired);
    for (const QString &name : names) {
        if (members.contains(name))
            json.insert(name, members.value(name));
        else
            json.remove(name);
    }
    // Reading through fromJson() applies the same checks and defaults as a load does. If it fails,
    // the error is returned and nothing is merged.
    Result<Meeting> read = fromJson(json);
    if (!read.ok())
        return read;
    // Members not named keep the exact values of `base`, since only the named ones are copied over
    // from the meeting just read.
    Meeting merged = base;
    for (const QString &name : names) {
        // A known member comes from the parsed meeting, so one that was removed takes its default
        // there: isPinned becomes false, endedAt has no value. An unknown one has no parsed form
        // and is copied or removed as raw JSON. With the names isPinned and x, and {isPinned:
        // true}, the result is pinned and has no x.
        if (const Member *known = knownMember(name))
            known->take(merged, read.value());
        else if (members.contains(name))
            merged.unknownFields.insert(name, members.value(name));
        else
            merged.unknownFields.remove(name);
    }
    return merged;
}

// Accepts a list of plain names or a list of objects. Anything else yields no list instead of an
// error, so attendees that cannot be read do not by themselves make the meeting fail.
std::optional<QList<Attendee>> Meeting::readAttendees(const JsonField &value)
{
    // A missing member ends here as well, as it is no array.
    if (!value.isArray())
        return std::nullopt;
    QList<Attendee> objects;
    QList<Attendee> names;
    for (const JsonField &element : value.elements()) {
        if (element.isString()) {
            names.append(Attendee{.name = element.toString()});
        } else if (Result<Attendee> a = Attendee::fromJson(element); a.ok()) {
            objects.append(std::move(a).value());
        } else {
            // One unreadable element gives up the whole list, so a shortened list is never passed
            // off as the full one.
            return std::nullopt;
        }
    }
    // A list mixing names and objects is neither form.
    if (!objects.isEmpty() && !names.isEmpty())
        return std::nullopt;
    // At most one of the two lists has entries here. For an empty array both are empty, and the
    // result is a present but empty list, unlike the nullopt for a missing one.
    return objects.isEmpty() ? names : objects;
}

// The reads without a fallback (id, title, startedAt) are those a meeting cannot do without. The
// others are optional or name the value that stands in, such as `pending` for the three statuses
// or an empty text for the notes.
Result<Meeting> Meeting::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "Meeting");
    // Designated initializers run in the order written, which must also be the order in which the
    // fields are declared. unknownFields() is given no names to leave out, so it has to stay last,
    // after each known key has been asked for.
    Meeting m{
        .id = r.uuid("id"_L1),
        .title = r.string("title"_L1),
        .startedAt = r.date("startedAt"_L1),
        .endedAt = r.optionalDate("endedAt"_L1),
        .micAudioURL = r.optionalUrl("micAudioURL"_L1),
        .systemAudioURL = r.optionalUrl("systemAudioURL"_L1),
        .transcript = r.optionalRecord<Transcript>("transcript"_L1),
        .insights = r.optionalRecord<MeetingInsights>("insights"_L1),
        .transcriptionStatus = r.enumOr("transcriptionStatus"_L1, TranscriptionStatus::pending,
                                        transcriptionStatusFromString),
        .transcriptionError = r.optionalString("transcriptionError"_L1),
        .notes = r.stringOr("notes"_L1, QString()),
        .notesAIRanges = r.listOr<NoteAIRange>("notesAIRanges"_L1),
        .hadAudioDeviceChange = r.booleanOr("hadAudioDeviceChange"_L1, false),
        .isImported = r.booleanOr("isImported"_L1, false),
        .insightsStatus = r.enumOr("insightsStatus"_L1, InsightsStatus::pending, insightsStatusFromString),
        .insightsError = r.optionalString("insightsError"_L1),
        .insightsProvider = r.optionalString("insightsProvider"_L1),
        .diarizationStatus = r.enumOr("diarizationStatus"_L1, DiarizationStatus::pending,
                                      diarizationStatusFromString),
        .diarizationError = r.optionalString("diarizationError"_L1),
        .speakerCount = r.optionalInt("speakerCount"_L1),
        .speakerProfiles = r.optionalList<MeetingSpeakerInfo>("speakerProfiles"_L1),
        .diarizationHint = r.optionalRecord<DiarizationHint>("diarizationHint"_L1),
        .folderId = r.optionalString("folderId"_L1),
        .tags = r.listOr<QString>("tags"_L1),
        .isPinned = r.booleanOr("isPinned"_L1, false),
        .attendees = readAttendees(r.raw("attendees"_L1)),
        .calendarEventID = r.optionalString("calendarEventID"_L1),
        .scheduledStart = r.optionalDate("scheduledStart"_L1),
        .scheduledEnd = r.optionalDate("scheduledEnd"_L1),
        .conferenceURL = r.optionalUrl("conferenceURL"_L1),
        .conferenceProvider = r.optionalString("conferenceProvider"_L1),
        .unknownFields = r.unknownFields(),
    };
    // The reads above hand back plain values, not results; whether the record as a whole was
    // readable is settled only here.
    return r.finish(std::move(m));
}

size_t qHash(const Meeting &m, size_t seed)
{
    // Covers the same fields as kMembers but not unknownFields. Meetings that differ only there
    // share a hash, which costs a comparison but breaks no lookup, as equal meetings still hash
    // alike.
    return (HashFeed(seed) << m.id << m.title << m.startedAt << m.endedAt << m.micAudioURL << m.systemAudioURL
                           << m.transcript << m.insights << m.transcriptionStatus << m.transcriptionError << m.notes
                           << m.notesAIRanges << m.hadAudioDeviceChange << m.isImported << m.insightsStatus
                           << m.insightsError << m.insightsProvider << m.diarizationStatus << m.diarizationError
                           << m.speakerCount << m.speakerProfiles << m.diarizationHint << m.folderId << m.tags
                           << m.isPinned << m.attendees << m.calendarEventID << m.scheduledStart << m.scheduledEnd
                           << m.conferenceURL << m.conferenceProvider)
        .result();
}
