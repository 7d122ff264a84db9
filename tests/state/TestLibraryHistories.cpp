#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QtTest>

#include "model/DamagedText.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/SampleMeetings.h"
#include "support/TestMain.h"

#include <cctype>
#include <memory>

using namespace Qt::StringLiterals;

// Histories of a library as a person and a bad day make them: edits through
// the application state (renames, notes with AI lines, speaker renames,
// deletions, moves to a folder), saves cut off between the backup's link and
// the commit, bad bytes in the file's text, and another version of the
// program that rewrites meetings.json in its newer form or as a plain list,
// with records this version cannot read. After every launch, what the window
// shows is checked against a plain model of what was saved: every saved edit
// shown, unless the other version changed the same thing later; nothing
// deleted back; no meeting hidden while a copy of it can be read; members
// that change together from one side; and each damage copied aside once.

// Named, not anonymous: the folder's tests are built as one file.
namespace LibraryHistories {

const QDateTime kNine(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Members that change together, compared as one.
const QList<QStringList> kGroups{
    {u"title"_s},
    {u"notes"_s, u"notesAIRanges"_s},
    {u"diarizationError"_s, u"diarizationStatus"_s, u"speakerCount"_s, u"speakerProfiles"_s, u"transcript"_s},
    {u"folderId"_s},
};

// A number written twice ("17 of 17"): two values written one after the
// other differ in two places, which one bad byte cannot both hide.
QString twice(int k)
{
    return u"%1 of %1"_s.arg(k);
}

QJsonObject membersOf(const QJsonObject &record, const QStringList &members)
{
    QJsonObject part;
    for (const QString &m : members)
        if (record.contains(m))
            part.insert(m, record.value(m));
    return part;
}

QString libraryPath()
{
    return MeetingStore::filePath(MeetingStore::kMeetingsFileName);
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeFile(const QString &path, const std::optional<QByteArray> &bytes)
{
    QFile::remove(path);
    if (!bytes)
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(*bytes), bytes->size());
}

QJsonDocument parsed(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

// The records of a meetings file in either form; none when the bytes are
// not strictly such a file (bad bytes included).
std::optional<QJsonArray> recordsIn(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = parsed(*bytes);
    if (document.isArray())
        return document.array();
    if (document.isObject() && document.object().value(u"meetings"_s).isArray())
        return document.object().value(u"meetings"_s).toArray();
    return std::nullopt;
}

bool isNewerForm(const std::optional<QByteArray> &bytes)
{
    return bytes && parsed(*bytes).object().contains(u"schemaVersion"_s);
}

QUuid idOf(const QJsonValue &record)
{
    return QUuid::fromString(record.toObject().value(u"id"_s).toString());
}

// The record of `id` in `records` that this version reads, if any.
std::optional<QJsonObject> readableRecord(const std::optional<QJsonArray> &records, const QUuid &id)
{
    if (!records)
        return std::nullopt;
    for (const QJsonValue record : *records)
        if (idOf(record) == id && Meeting::fromJson(record).ok())
            return record.toObject();
    return std::nullopt;
}

// A meeting as the pipeline leaves it at each stage: recorded and waiting
// for its transcript, transcribed and waiting for speaker identification,
// or with its speakers identified.
enum class Stage { recorded, transcribed, identified };

Transcript transcriptOf(const Meeting &m, int n)
{
    Transcript transcript;
    for (int line = 0; line < 4; ++line)
        transcript.segments << TranscriptSegment{.id = QUuid::createUuidV5(m.id, QString::number(line)),
                                                 .startTime = double(line * 10),
                                                 .endTime = double(line * 10 + 8),
                                                 .text = u"line %1 of meeting %2"_s.arg(line).arg(n)};
    return transcript;
}

Meeting fixture(int n, Stage stage)
{
    Meeting m;
    m.id = QUuid::createUuidV5(QUuid(), u"meeting %1"_s.arg(n));
    m.title = u"Meeting %1"_s.arg(n);
    m.startedAt = kNine.addSecs(3600 * n);
    m.endedAt = m.startedAt.addSecs(1800);
    if (stage == Stage::recorded)
        return m;
    m.transcriptionStatus = TranscriptionStatus::done;
    m.transcript = transcriptOf(m, n);
    if (stage == Stage::identified) {
        for (qsizetype line = 0; line < m.transcript->segments.size(); ++line) {
            m.transcript->segments[line].speaker = u"Speaker %1"_s.arg(line % 2 + 1);
            m.transcript->segments[line].speakerProfileId = u"p%1-%2"_s.arg(n).arg(line % 2 + 1);
        }
        m.diarizationStatus = DiarizationStatus::done;
        m.speakerProfiles = QList<MeetingSpeakerInfo>{
            {.id = u"p%1-1"_s.arg(n), .name = u"Speaker 1"_s, .talkTimeSeconds = 16, .colorIndex = 0},
            {.id = u"p%1-2"_s.arg(n), .name = u"Speaker 2"_s, .talkTimeSeconds = 16, .colorIndex = 1}};
        m.speakerCount = 2;
    }
    return m;
}

// Meetings 0-2 are identified, 3 waits for speaker identification, 4 for its transcript.
constexpr int kMeetings = 5;

Stage stageOf(int n)
{
    return n < 3 ? Stage::identified : n == 3 ? Stage::transcribed : Stage::recorded;
}

// The work a launch starts for a step in this state, which replaces what
// the meeting holds (its transcript, speakers or notes).
bool runsAgain(const QJsonValue &state)
{
    static const QStringList kUnfinished{u"pending"_s, u"transcribing"_s, u"diarizing"_s, u"generating"_s};
    return state.isUndefined() || kUnfinished.contains(state.toString());
}
const QStringList kStates{u"transcriptionStatus"_s, u"diarizationStatus"_s, u"insightsStatus"_s};

// A string of JSON text: where its quotes are, how deep it lies below the
// record, and whether it is a key.
struct Token {
    qsizetype open = 0, close = 0;
    int depth = 0;
    bool key = false;
    QByteArray text;
};

// The strings of the record that lies at [from, to) in `bytes`.
QList<Token> tokensOf(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    QList<Token> tokens;
    int depth = 0;
    for (qsizetype i = from; i < to; ++i) {
        const char c = bytes.at(i);
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            Token token{.open = i, .depth = depth};
            for (++i; bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
            token.close = i;
            token.text = bytes.mid(token.open + 1, token.close - token.open - 1);
            qsizetype next = i + 1;
            while (next < to && (bytes.at(next) == ' ' || bytes.at(next) == '\n'))
                ++next;
            token.key = next < to && bytes.at(next) == ':';
            tokens << token;
        }
    }
    return tokens;
}

// Where each record of the meetings file lies: [start, end) of each element
// of its list (the top-level one, or the newer form's "meetings").
QList<QPair<qsizetype, qsizetype>> recordSpans(const QByteArray &bytes, bool newerForm)
{
    QList<QPair<qsizetype, qsizetype>> spans;
    const int recordDepth = newerForm ? 3 : 2;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            for (++i; i < bytes.size() && bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
        } else if (c == '{' || c == '[') {
            if (++depth == recordDepth)
                start = i;
        } else if (c == '}' || c == ']') {
            if (depth-- == recordDepth)
                spans << qMakePair(start, i + 1);
        }
    }
    return spans;
}

// What the person should find of one meeting.
struct ModelMeeting {
    QUuid id;
    QJsonObject expected;    // as last saved here, or written later by the other version
    bool deleted = false;    // by a saved deletion here, or by the other version
    bool theirForm = false;  // meetings.json holds it in a form only the other version reads
    bool lostByDesign = false; // taken out of the library as damage (kept in a file of its own)
    bool idDamaged = false;  // meetings.json holds its id with a bad byte
};

// Whether `marked` (read with bad bytes as U+FFFD) is `other` but where a
// U+FFFD stands: bad bytes the test puts in take one character's place.
bool sameButMarked(const QJsonValue &marked, const QJsonValue &other)
{
    if (marked.isString() && other.isString()) {
        const QString a = marked.toString(), b = other.toString();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a.at(i) != QChar::ReplacementCharacter && a.at(i) != b.at(i))
                return false;
        return true;
    }
    if (marked.isArray() && other.isArray()) {
        const QJsonArray a = marked.toArray(), b = other.toArray();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!sameButMarked(a.at(i), b.at(i)))
                return false;
        return true;
    }
    if (marked.isObject() && other.isObject()) {
        const QJsonObject a = marked.toObject(), b = other.toObject();
        if (a.keys() != b.keys())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!sameButMarked(it.value(), b.value(it.key())))
                return false;
        return true;
    }
    return marked == other;
}

// The id in `text` with bad bytes read as U+FFFD is `id` apart from them.
bool sameIdApartFromDamage(const QString &text, const QUuid &id)
{
    const QString intact = id.toString(QUuid::WithoutBraces).toUpper();
    if (text.size() != intact.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) != QChar::ReplacementCharacter && text.at(i).toUpper() != intact.at(i))
            return false;
    return true;
}

// Bad bytes put into the text of a member in meetings.json, as long as the
// file holds them.
struct Damage {
    QUuid id;
    QString member;
    QJsonObject before;  // the record as the file held it, intact
    QJsonValue repaired; // the member as read with its bad bytes as U+FFFD
    // Text is shown with U+FFFD where no copy mends it; a state, a date or
    // an id must read, and a key must name its member.
    enum class Kind { text, fixed, key } kind = Kind::text;
    // What is left of a fixed value tells it (no digit of a date or an id lost).
    bool mendable = true;
};

class History
{
public:
    History(PrivateAppHome &home, quint32 seed) : m_home(home), m_random(seed)
    {
        QList<Meeting> meetings;
        for (int n = 0; n < kMeetings; ++n) {
            meetings << fixture(n, stageOf(n));
            m_model << ModelMeeting{.id = meetings.last().id, .expected = meetings.last().toJson()};
        }
        QVERIFY(DurableJSON::save(meetings, libraryPath()));
    }
    ~History() { m_state.reset(); }

    // Runs the steps of a script ("open; title 0; close; damage 0 title; open").
    void run(const QString &script)
    {
        for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
            runStep(step.simplified());
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A history of `steps` random steps, then the other version writes every
    // record readable and the library is opened once more.
    void runRandom(int steps)
    {
        if (m_random.bounded(3) == 0)
            runStep(u"other newer"_s);
        for (int i = 0; i < steps && !QTest::currentTestFailed(); ++i)
            runStep(randomStep());
        if (m_state && !QTest::currentTestFailed())
            runStep(u"close"_s);
        if (!QTest::currentTestFailed())
            run(u"other plain; open; close"_s);
    }

private:
    void runStep(const QString &step)
    {
        m_steps << step;
        QStringList words = step.split(u' ');
        const QString verb = words.takeFirst();
        const auto number = [&](int i) { return words.value(i).toInt(); };
        if (verb == u"open"_s)
            open();
        else if (verb == u"close"_s)
            m_state.reset();
        else if (verb == u"kill"_s)
            edit(words.value(0), number(1), words.mid(2), true);
        else if (verb == u"damage"_s)
            damage(number(0), words.value(1), words.contains(u"nobak"_s));
        else if (verb == u"other"_s)
            otherVersionWrites(words);
        else if (verb == u"earlier"_s)
            earlierBuildKeptTheWholeList();
        else if (verb == u"same-time"_s)
            writtenInTheSameInstant();
        else if (verb == u"truncate"_s)
            truncate();
        else if (verb == u"beside"_s)
            damageBeside(words.value(0));
        else if (verb == u"bak-recording"_s)
            backupWhileRecording(number(0));
        else if (verb == u"recode"_s)
            recode(number(0));
        else
            edit(verb, number(0), words.mid(1), false);
    }

    QString context() const
    {
        return u"after: %1\n   "_s.arg(m_steps.join(u"; "_s));
    }
#define CHECK(cond, what) QVERIFY2(cond, qPrintable(context() + QString(what)))

    ModelMeeting &model(const QUuid &id)
    {
        return *std::find_if(m_model.begin(), m_model.end(), [&](const ModelMeeting &m) { return m.id == id; });
    }
    QString name(const QUuid &id) const
    {
        for (int n = 0; n < m_model.size(); ++n)
            if (m_model.at(n).id == id)
                return u"meeting %1"_s.arg(n);
        return id.toString();
    }

    // A launch: the window's meetings against the model.
    void open()
    {
        CHECK(!m_state, u"opened twice"_s);
        const std::optional<QByteArray> file = readFile(libraryPath());
        const std::optional<QJsonArray> backup = recordsIn(readFile(libraryPath() + u".bak"_s));
        const bool damaged = file && !QByteArrayView(*file).isValidUtf8();
        // Kept as it is: a file of the newer form, or a plain list holding
        // records of the other version's form that changes saved here wait
        // for in the file beside it.
        // The changes beside it as they read, an id a bad byte is in as the
        // id of the change its backup holds that it is apart from the damage.
        const auto changesIn = [](const QString &path) {
            const QByteArray bytes = QString::fromUtf8(readFile(path).value_or(QByteArray())).toUtf8();
            return parsed(bytes).object().value(u"changes"_s).toArray();
        };
        const QJsonArray besideBackup = changesIn(DurableJSON::besidePath(libraryPath()) + u".bak"_s);
        QSet<QUuid> changed;
        for (const QJsonValue change : changesIn(DurableJSON::besidePath(libraryPath()))) {
            const QString id = change.toObject().value(u"id"_s).toString();
            if (!id.contains(QChar::ReplacementCharacter))
                changed.insert(idOf(change));
            for (const QJsonValue older : besideBackup)
                if (id.contains(QChar::ReplacementCharacter) && sameIdApartFromDamage(id, idOf(older)))
                    changed.insert(idOf(older));
        }
        // A record that does not read (its id or a digit lost with no backup
        // to take it from) that changes here wait for is the other version's
        // as far as this one can tell: the changes keep waiting for it.
        const std::optional<QJsonArray> backupNow = recordsIn(readFile(libraryPath() + u".bak"_s));
        const auto unreadable = [&](const ModelMeeting &m) {
            return std::any_of(m_damage.cbegin(), m_damage.cend(), [&](const Damage &d) {
                return d.id == m.id && d.kind == Damage::Kind::fixed && !d.mendable && !readableRecord(backupNow, m.id);
            });
        };
        const bool keep = isNewerForm(file ? std::optional(QString::fromUtf8(*file).toUtf8()) : file)
            || std::any_of(m_model.cbegin(), m_model.cend(), [&](const ModelMeeting &m) {
                   return (m.theirForm || unreadable(m)) && !m.idDamaged && changed.contains(m.id);
               });

        m_state = std::make_unique<AppState>(m_home.settings, m_home.defaults);
        m_state->flushSaves();
        m_kept = m_state->libraryNotice().value_or(QString()).contains(u"Changes made now are saved in"_s);
        CHECK(m_kept == keep, keep ? u"meetings.json is not kept as it is, though changes here wait for records of it "
                                     "that do not read"_s
                                   : u"meetings.json is kept as it is for no reason"_s);

        QHash<QUuid, QJsonObject> shown;
        m_shown.clear();
        for (const Meeting &m : m_state->meetings()) {
            shown.insert(m.id, m.toJson());
            m_shown.insert(m.id);
            CHECK(std::any_of(m_model.cbegin(), m_model.cend(), [&](const ModelMeeting &k) { return k.id == m.id; }),
                  u"a meeting nobody made: "_s + m.title);
        }
        for (ModelMeeting &m : m_model) {
            const bool isShown = shown.contains(m.id);
            if (m.deleted) {
                CHECK(!isShown, u"%1 was deleted and is back"_s.arg(name(m.id)));
                continue;
            }
            if (m.lostByDesign) {
                if (isShown) {
                    m.expected = shown.value(m.id);
                    m.lostByDesign = false;
                }
                continue;
            }
            if (m.theirForm) {
                if (m_kept) {
                    CHECK(!isShown, u"%1 is shown though the file holds it in a form this version cannot read"_s.arg(name(m.id)));
                } else if (readableRecord(backup, m.id)) {
                    // A plain list with a record that does not read, and no
                    // change waits for it: damage, repaired from the backup
                    // (what the next save writes).
                    CHECK(isShown, u"%1 is hidden though the backup holds it"_s.arg(name(m.id)));
                } else {
                    CHECK(!isShown, u"%1 is shown from nowhere"_s.arg(name(m.id)));
                    m.lostByDesign = true;
                }
                continue;
            }
            if (!isShown && m.idDamaged) {
                CHECK(!readableRecord(backup, m.id),
                      u"%1, its id damaged, is hidden though the backup holds it"_s.arg(name(m.id)));
                m.lostByDesign = true;
                continue;
            }
            // An id or a date whose digit is lost, with no backup to take it
            // from, is kept in a file of its own (or in the file kept as it
            // is) like a damaged id.
            const auto lost = std::find_if(m_damage.cbegin(), m_damage.cend(), [&](const Damage &d) {
                return d.id == m.id && d.kind == Damage::Kind::fixed && !d.mendable;
            });
            if (!isShown && lost != m_damage.cend() && !readableRecord(backup, m.id)) {
                CHECK(keptAside(m.id), u"%1, a digit of it lost, is in no file of its own"_s.arg(name(m.id)));
                m.lostByDesign = true;
                continue;
            }
            CHECK(isShown, u"%1 is hidden"_s.arg(name(m.id)));
            checkShown(m, shown.value(m.id), backup, damaged);
        }
        checkCopies();
        if (!m_kept && readFile(libraryPath()) != file)
            savedHere(); // the launch took changes kept beside the file in
    }

    // A meeting as shown against what was saved: group by group, the saved
    // values, or where bad bytes are in the file and no copy mends them, the
    // file's text with U+FFFD in their place.
    void checkShown(ModelMeeting &m, const QJsonObject &seen, const std::optional<QJsonArray> &backup, bool damaged)
    {
        const auto damage = std::find_if(m_damage.cbegin(), m_damage.cend(), [&](const Damage &d) { return d.id == m.id; });
        std::optional<QJsonObject> older = readableRecord(backup, m.id);
        // No launch sends a meeting back through work that replaces what it
        // holds. A state taken from the backup copy is said to be repaired,
        // and a step it calls unfinished counts as finished instead.
        const bool repairedState = m_state->libraryNotice().value_or(QString()).contains(u"state repaired"_s);
        for (const QString &state : kStates) {
            CHECK(!runsAgain(seen.value(state)) || runsAgain(m.expected.value(state)),
                  u"%1 would be run through %2 again, over what it holds"_s.arg(name(m.id), state));
            if (seen.value(state) != m.expected.value(state) && repairedState && runsAgain(m.expected.value(state))) {
                m.expected.insert(state, seen.value(state));
                if (older)
                    older->insert(state, seen.value(state));
            }
        }
        const bool fixedLost = damage != m_damage.cend() && damage->kind == Damage::Kind::fixed && !damage->mendable;
        for (const QStringList &group : kGroups) {
            const QJsonObject expected = membersOf(m.expected, group);
            const QJsonObject got = membersOf(seen, group);
            if (got == expected)
                continue;
            bool allowed = false;
            if (damage != m_damage.cend() && group.contains(damage->member)
                && membersOf(damage->before, group) == expected) {
                if (damage->kind == Damage::Kind::text) {
                    QJsonObject repaired = expected;
                    repaired.insert(damage->member, damage->repaired);
                    allowed = got == repaired;
                    // The backup's value fits the damaged text, and only a bad
                    // byte could tell them apart: taken for it.
                    if (older) {
                        QJsonObject otherMembers = membersOf(*older, group);
                        otherMembers.remove(damage->member);
                        QJsonObject beforeOthers = membersOf(damage->before, group);
                        beforeOthers.remove(damage->member);
                        allowed = allowed
                            || (got == membersOf(*older, group) && otherMembers == beforeOthers
                                && sameButMarked(damage->repaired, older->value(damage->member)));
                    }
                    CHECK(!(damaged && older && membersOf(*older, group) == expected),
                          u"%1 shows bad bytes in %2 though its backup holds the same text"_s.arg(name(m.id), damage->member));
                } else if (fixedLost) {
                    // A digit of an id is lost: the backup's members, as one.
                    allowed = older && got == membersOf(*older, group);
                }
            }
            CHECK(allowed, u"%1 shows %2 instead of %3"_s.arg(
                               name(m.id), QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact)),
                               QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact))));
        }
        QJsonObject rest = seen, expectedRest = m.expected;
        for (const QStringList &group : kGroups)
            for (const QString &member : group) {
                rest.remove(member);
                expectedRest.remove(member);
            }
        // A digit of a date is lost: the backup's date, or where the backup
        // has none (saved while recording), any.
        if (fixedLost && rest.value(damage->member) != expectedRest.value(damage->member)
            && (!older || !older->contains(damage->member) || older->value(damage->member) == rest.value(damage->member))) {
            rest.remove(damage->member);
            expectedRest.remove(damage->member);
        }
        CHECK(rest == expectedRest, u"%1 changed where nobody changed it: %2 instead of %3"_s.arg(
                                        name(m.id), QString::fromUtf8(QJsonDocument(rest).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(QJsonDocument(expectedRest).toJson(QJsonDocument::Compact))));
        checkConsistent(m, seen);
    }

    // The members that change together say the same thing.
    void checkConsistent(const ModelMeeting &m, const QJsonObject &seen)
    {
        const Meeting meeting = Meeting::fromJson(seen).value();
        if (meeting.speakerProfiles) {
            CHECK(meeting.diarizationStatus == DiarizationStatus::done && meeting.speakerCount == meeting.speakerProfiles->size(),
                  u"%1: speakers without identification"_s.arg(name(m.id)));
            for (const TranscriptSegment &segment : meeting.transcript->segments) {
                const auto profile = std::find_if(meeting.speakerProfiles->cbegin(), meeting.speakerProfiles->cend(),
                                                  [&](const MeetingSpeakerInfo &p) { return p.id == segment.speakerProfileId; });
                CHECK(profile != meeting.speakerProfiles->cend() && segment.speaker == profile->name,
                      u"%1: a line says %2, its speaker another name"_s.arg(name(m.id), segment.speaker.value_or(u"nobody"_s)));
            }
        } else {
            CHECK(meeting.diarizationStatus != DiarizationStatus::done, u"%1: identified without speakers"_s.arg(name(m.id)));
        }
        const qsizetype lines = meeting.notes.split(u'\n').size();
        for (const NoteAIRange &range : meeting.notesAIRanges)
            CHECK(range.endLine <= lines, u"%1: AI lines %2-%3 in notes of %4 lines"_s.arg(name(m.id))
                                              .arg(range.startLine).arg(range.endLine).arg(lines));
    }

    // Each damage is copied aside once, however many launches find it.
    // Whether the meeting's record is kept where a person can find it: in
    // a copy of records that did not read, or in meetings.json kept as it is.
    bool keptAside(const QUuid &id) const
    {
        const QDir folder = QFileInfo(libraryPath()).dir();
        QStringList files = folder.entryList({u"meetings.skipped-*.json"_s}, QDir::Files);
        if (m_kept)
            files << QFileInfo(libraryPath()).fileName();
        const QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
        return std::any_of(files.cbegin(), files.cend(), [&](const QString &file) {
            return readFile(folder.filePath(file)).value_or(QByteArray()).toLower().contains(idText);
        });
    }

    void checkCopies()
    {
        const QDir folder = QFileInfo(libraryPath()).dir();
        const QStringList copies = folder.entryList({u"meetings.corrupt-*.json"_s}, QDir::Files);
        QSet<QByteArray> contents;
        for (const QString &copy : copies)
            contents.insert(readFile(folder.filePath(copy)).value_or(QByteArray()));
        CHECK(contents.size() == copies.size(), u"the same damaged bytes are copied aside %1 times"_s.arg(copies.size()));
        CHECK(copies.size() <= m_damages, u"%1 copies of damage for %2 damages"_s.arg(copies.size()).arg(m_damages));
    }

    // A save reached meetings.json: it holds what this run holds now, and
    // the changes file beside it is gone.
    void savedHere()
    {
        m_damage.clear();
        for (ModelMeeting &m : m_model) {
            if (const std::optional<Meeting> held = m_state->meeting(m.id)) {
                m.expected = held->toJson();
                m.theirForm = false;
                m.idDamaged = false;
            } else if (m.lostByDesign) {
                m.theirForm = false; // out of the file for good
            }
        }
    }

    // An edit through the application state; `killed`: its save is cut
    // between the backup's link and the commit, and the program dies there.
    void edit(const QString &kind, int n, const QStringList &options, bool killed)
    {
        CHECK(m_state, u"an edit with the library closed"_s);
        const QUuid id = m_model.at(n).id;
        const std::optional<Meeting> found = m_state->meeting(id);
        CHECK(found, u"an edit of %1, which is not shown"_s.arg(name(id)));
        const QString path = libraryPath();
        const QStringList files{path, path + u".bak"_s, DurableJSON::besidePath(path), DurableJSON::besidePath(path) + u".bak"_s};
        QList<std::optional<QByteArray>> before;
        for (const QString &file : files)
            before << readFile(file);

        const int k = ++m_counter;
        if (kind == u"title"_s) {
            m_state->renameMeeting(u"title %1"_s.arg(twice(k)), id);
        } else if (kind == u"notes"_s) {
            const int lines = 1 + m_random.bounded(4);
            QStringList text;
            for (int line = 0; line < lines; ++line)
                text << (options.contains(u"cyrillic"_s) ? u"заметка встреча %1.%2 итоги"_s : u"note %1.%2"_s)
                            .arg(twice(k)).arg(line);
            QList<NoteAIRange> ai;
            if (options.contains(u"ai"_s))
                ai << NoteAIRange{.startLine = 0, .endLine = lines, .section = AISection::summary};
            m_state->updateNotes(text.join(u'\n'), ai, id);
        } else if (kind == u"speaker"_s) {
            CHECK(found->speakerProfiles, u"a speaker rename in %1, which has no speakers"_s.arg(name(id)));
            const MeetingSpeakerInfo &speaker = found->speakerProfiles->at(m_random.bounded(int(found->speakerProfiles->size())));
            m_state->renameSpeaker(speaker.id, u"Name %1"_s.arg(twice(k)), id);
        } else if (kind == u"delete"_s) {
            m_state->deleteMeeting(id);
        } else if (kind == u"move"_s) {
            m_state->moveMeeting(m_random.bounded(3) == 0 ? std::nullopt : std::optional(u"folder %1"_s.arg(twice(k))), id);
        } else if (kind == u"transcribe"_s) {
            // As transcription stores its result.
            CHECK(!found->transcript, u"%1 is transcribed already"_s.arg(name(id)));
            Meeting transcribed = *found;
            transcribed.transcript = transcriptOf(transcribed, n);
            transcribed.transcriptionStatus = TranscriptionStatus::done;
            m_state->replaceMeeting(transcribed);
        } else if (kind == u"identify"_s) {
            // As speaker identification stores its result.
            Meeting identified = *found;
            for (qsizetype line = 0; line < identified.transcript->segments.size(); ++line) {
                identified.transcript->segments[line].speaker = u"Speaker %1"_s.arg(line % 2 + 1);
                identified.transcript->segments[line].speakerProfileId = u"i%1-%2"_s.arg(k).arg(line % 2 + 1);
            }
            identified.speakerProfiles = QList<MeetingSpeakerInfo>{
                {.id = u"i%1-1"_s.arg(k), .name = u"Speaker 1"_s, .talkTimeSeconds = 16},
                {.id = u"i%1-2"_s.arg(k), .name = u"Speaker 2"_s, .talkTimeSeconds = 16, .colorIndex = 1}};
            identified.speakerCount = 2;
            identified.diarizationStatus = DiarizationStatus::done;
            m_state->replaceMeeting(identified);
        } else {
            QFAIL(qPrintable(u"no such step: "_s + kind));
        }
        m_state->flushSaves();
        if (killed) {
            m_state.reset();
            // The files as the cut left them: the old ones, and a backup that
            // is the old file when the save had made it so.
            for (qsizetype f = 0; f < files.size(); f += 2) {
                const std::optional<QByteArray> written = readFile(files.at(f));
                if (written == before.at(f))
                    continue;
                const bool backupRefreshed = before.at(f) && readFile(files.at(f + 1)) == before.at(f);
                writeFile(files.at(f), before.at(f));
                writeFile(files.at(f + 1), backupRefreshed ? before.at(f) : before.at(f + 1));
                if (before.at(f))
                    writeFile(files.at(f + 1) + u".tmp-0badf00d"_s, before.at(f));
            }
            return;
        }
        static const QHash<QString, QString> kMemberOf{{u"title"_s, u"title"_s}, {u"notes"_s, u"notes"_s},
                                                       {u"speaker"_s, u"transcript"_s}, {u"identify"_s, u"diarizationStatus"_s},
                                                       {u"transcribe"_s, u"transcriptionStatus"_s},
                                                       {u"move"_s, u"folderId"_s}};
        m_lastWritten = {n, kMemberOf.value(kind)};
        ModelMeeting &m = model(id);
        if (kind == u"delete"_s)
            m.deleted = true;
        else
            m.expected = m_state->meeting(id)->toJson();
        if (!m_kept)
            savedHere();
    }

    // One bad byte in meetings.json, in meeting `n`: in the text of a
    // member ("title", "notes", "folderId", "transcript": a line's text),
    // in a value that must read ("id", a state, "endedAt", "startedAt",
    // "segmentid": a line's id), or in a key ("key:title", "key:text": a
    // line's key).
    void damage(int n, const QString &what, bool withoutBackup)
    {
        CHECK(!m_state, u"damage while the library is open"_s);
        const QString path = libraryPath();
        QByteArray bytes = readFile(path).value_or(QByteArray());
        const std::optional<QJsonArray> records = recordsIn(bytes);
        if (!records)
            return; // damaged already
        const QUuid id = m_model.at(n).id;
        qsizetype index = 0;
        while (index < records->size() && idOf(records->at(index)) != id)
            ++index;
        const QList<QPair<qsizetype, qsizetype>> spans = recordSpans(bytes, isNewerForm(bytes));
        if (index == records->size() || spans.size() != records->size())
            return;
        const QJsonObject record = records->at(index).toObject();
        const QList<Token> tokens = tokensOf(bytes, spans.at(index).first + 1, spans.at(index).second);
        const bool isKey = what.startsWith(u"key:"_s);
        const QByteArray name = (isKey ? what.mid(4) : what == u"segmentid"_s ? u"id"_s : what == u"transcript"_s ? u"text"_s : what).toUtf8();
        const bool nested = what == u"segmentid"_s || what == u"transcript"_s || what == u"key:text"_s;
        // The keys named so, at the record's own level or a line's.
        QList<qsizetype> keys;
        for (qsizetype t = 0; t + 1 < tokens.size(); ++t)
            if (tokens.at(t).key && tokens.at(t).text == name && (tokens.at(t).depth == 0) == !nested
                && (what != u"segmentid"_s || tokens.at(t + 1).text.size() == 36))
                keys << t;
        if (keys.isEmpty())
            return;
        const qsizetype keyAt = keys.at(m_random.bounded(int(keys.size())));
        const Token &target = isKey ? tokens.at(keyAt) : tokens.at(keyAt + 1);
        if (!isKey && (target.key || target.open < tokens.at(keyAt).close || target.text.isEmpty()))
            return; // no text: a number, a list, null
        QList<qsizetype> places;
        for (qsizetype i = target.open + 1; i < target.close; ++i)
            if (uchar(bytes.at(i)) < 0x80 && bytes.at(i) != '\\' && bytes.at(i - 1) != '\\')
                places << i;
        if (places.isEmpty())
            return;
        const qsizetype place = places.at(m_random.bounded(int(places.size())));
        const char lost = bytes.at(place);
        bytes[place] = char(0x80 + m_random.bounded(0x80));
        CHECK(!QByteArrayView(bytes).isValidUtf8(), u"a bad byte that reads"_s);
        if (withoutBackup)
            QFile::remove(path + u".bak"_s);
        writeFile(path, bytes);
        ++m_damages;
        if (what == u"id"_s) {
            model(id).idDamaged = true;
            return;
        }
        static const QStringList kTexts{u"title"_s, u"notes"_s, u"folderId"_s, u"transcript"_s};
        Damage damage{.id = id, .member = nested ? u"transcript"_s : QString::fromUtf8(name), .before = record};
        damage.kind = isKey ? Damage::Kind::key : kTexts.contains(what) ? Damage::Kind::text : Damage::Kind::fixed;
        const bool date = what == u"endedAt"_s || what == u"startedAt"_s;
        damage.mendable = !((date && QChar::isDigit(lost)) || (what == u"segmentid"_s && std::isxdigit(uchar(lost))));
        const QJsonObject repaired = recordsIn(QString::fromUtf8(bytes).toUtf8())->at(index).toObject();
        damage.repaired = repaired.value(damage.member);
        m_damage << damage;
    }

    // The other version opens meetings.json (bad bytes read as U+FFFD, its own
    // form of records as its own), makes its changes and writes the file in
    // its newer form or as a plain list, some records in a form this version
    // cannot read (a start time in seconds), its backup perhaps refreshed.
    // Steps: "other newer|plain [mangle N] [retitle N] [renote N] [remove N] [bak]"
    // ("bak": the backup is refreshed).
    void otherVersionWrites(const QStringList &words)
    {
        CHECK(!m_state, u"the other version writes while this one runs"_s);
        const QString path = libraryPath();
        const std::optional<QByteArray> old = readFile(path);
        const std::optional<QJsonArray> read = old ? recordsIn(QString::fromUtf8(*old).toUtf8()) : std::nullopt;
        if (!read)
            return;
        QJsonArray records;
        for (const QJsonValue value : *read) {
            QJsonObject record = value.toObject();
            if (record.value(u"startedAt"_s).isDouble())
                record.insert(u"startedAt"_s, QDateTime::fromSecsSinceEpoch(qint64(record.value(u"startedAt"_s).toDouble()), Qt::UTC)
                                                  .toString(Qt::ISODate));
            records.append(record);
        }
        const auto at = [&](const QUuid &id) {
            for (qsizetype i = 0; i < records.size(); ++i)
                if (idOf(records.at(i)) == id)
                    return i;
            return qsizetype(-1);
        };
        // The bad bytes it read as U+FFFD in text are text of the file from
        // now on, and so are those of a state or a date whose name or digits
        // still tell it. A key, or a value what is left of does not tell, it
        // cannot read: it writes its own copy of it, as it was before the
        // damage ("intact": it does so for all of them).
        const bool intact = words.contains(u"intact"_s);
        for (const Damage &damage : std::as_const(m_damage)) {
            ModelMeeting &m = model(damage.id);
            const auto group = std::find_if(kGroups.cbegin(), kGroups.cend(), [&](const QStringList &g) {
                return g.contains(damage.member);
            });
            if (!intact && damage.kind == Damage::Kind::text && group != kGroups.cend()
                && membersOf(damage.before, *group) == membersOf(m.expected, *group))
                m.expected.insert(damage.member, damage.repaired);
            const qsizetype i = at(damage.id);
            if (i < 0 || (!intact && (damage.kind == Damage::Kind::text || damage.mendable) && damage.kind != Damage::Kind::key))
                continue;
            QJsonObject record = records.at(i).toObject();
            for (const QString &key : record.keys())
                if (key.contains(QChar::ReplacementCharacter))
                    record.remove(key);
            record.insert(damage.member, damage.before.value(damage.member));
            records.replace(i, record);
        }
        m_damage.clear();
        // Nothing this version must keep is gone from the file.
        for (const ModelMeeting &m : std::as_const(m_model)) {
            const bool there = std::any_of(records.cbegin(), records.cend(), [&](const QJsonValue &record) {
                return sameIdApartFromDamage(record.toObject().value(u"id"_s).toString(), m.id);
            });
            CHECK(m.deleted || m.lostByDesign || there, u"%1 is in no file"_s.arg(name(m.id)));
        }
        QSet<QUuid> mangled;
        for (int w = 1; w + 1 < words.size(); w += 2) {
            const QUuid id = m_model.at(words.at(w + 1).toInt()).id;
            const qsizetype i = at(id);
            if (i < 0)
                continue;
            QJsonObject record = records.at(i).toObject();
            ModelMeeting &m = model(id);
            const int k = ++m_counter;
            if (words.at(w) == u"mangle"_s) {
                mangled.insert(id);
                continue;
            }
            QJsonObject changed;
            if (words.at(w) == u"retitle"_s) {
                changed.insert(u"title"_s, u"their title %1"_s.arg(twice(k)));
                m_lastWritten = {words.at(w + 1).toInt(), u"title"_s};
            } else if (words.at(w) == u"renote"_s) {
                changed.insert(u"notes"_s, u"their note %1"_s.arg(twice(k)));
                m_lastWritten = {words.at(w + 1).toInt(), u"notes"_s};
                changed.insert(u"notesAIRanges"_s, QJsonArray());
            } else if (words.at(w) == u"remove"_s) {
                records.removeAt(i);
                m.deleted = true;
                continue;
            }
            for (auto it = changed.begin(); it != changed.end(); ++it) {
                record.insert(it.key(), it.value());
                if (!m.deleted && !m.lostByDesign)
                    m.expected.insert(it.key(), it.value());
            }
            records.replace(i, record);
        }
        for (ModelMeeting &m : m_model)
            m.theirForm = false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QUuid id = idOf(records.at(i));
            if (id.isNull())
                continue; // an id with bad bytes: kept as it is
            ModelMeeting &m = model(id);
            m.theirForm = mangled.contains(id);
            if (m.theirForm) {
                QJsonObject record = records.at(i).toObject();
                record.insert(u"startedAt"_s, double(QDateTime::fromString(record.value(u"startedAt"_s).toString(), Qt::ISODate)
                                                         .toSecsSinceEpoch()));
                records.replace(i, record);
            }
        }
        if (m_random.bounded(2) == 0 || words.contains(u"bak"_s))
            writeFile(path + u".bak"_s, old);
        const bool newer = words.value(0) == u"newer"_s;
        writeFile(path, newer ? QJsonDocument(QJsonObject{{u"schemaVersion"_s, 2}, {u"meetings"_s, records}}).toJson()
                              : QJsonDocument(records).toJson());
        // A plain list with records that do not read (its own form, or an id
        // it read with bad bytes) is damage to this version.
        if (!newer && std::any_of(records.cbegin(), records.cend(), [](const QJsonValue &record) {
                return !Meeting::fromJson(record).ok();
            }))
            ++m_damages;
    }

    // An earlier build kept the whole list beside a file it could not write,
    // an hour ago.
    void earlierBuildKeptTheWholeList()
    {
        QJsonArray records;
        for (const ModelMeeting &m : std::as_const(m_model))
            if (!m.deleted)
                records.append(m.expected);
        const QString beside = DurableJSON::besidePath(libraryPath());
        writeFile(beside, QJsonDocument(records).toJson());
        QFile file(beside);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    // meetings.json and the file beside it written in the same instant, as
    // two saves in the same millisecond are.
    void writtenInTheSameInstant()
    {
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (const QString &path : {libraryPath(), DurableJSON::besidePath(libraryPath())}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
    }

    // meetings.json cut short inside its last record, and one bad byte in
    // the text of its backup: the records before the cut are the file's, the
    // last one its backup's as it reads.
    void truncate()
    {
        CHECK(!m_state, u"damage while the library is open"_s);
        const QString path = libraryPath();
        const std::optional<QByteArray> bytes = readFile(path);
        const std::optional<QJsonArray> records = recordsIn(bytes);
        std::optional<QByteArray> backup = readFile(path + u".bak"_s);
        const std::optional<QJsonArray> backupRecords = recordsIn(backup);
        if (!records || records->isEmpty() || isNewerForm(bytes) || m_kept || !backupRecords)
            return;
        const QUuid last = idOf(records->last());
        const QString lastId = records->last().toObject().value(u"id"_s).toString();
        const qsizetype cut = bytes->lastIndexOf(lastId.toUtf8());
        if (cut < 0 || std::any_of(m_model.cbegin(), m_model.cend(), [](const ModelMeeting &m) { return m.theirForm; }))
            return;
        // The bad byte: in a title or notes of the backup.
        const QList<QPair<qsizetype, qsizetype>> spans = recordSpans(*backup, false);
        const qsizetype r = m_random.bounded(int(spans.size()));
        QList<qsizetype> places;
        for (const Token &token : tokensOf(*backup, spans.at(r).first + 1, spans.at(r).second))
            if (token.depth == 0 && token.key && (token.text == "title" || token.text == "notes"))
                places << token.close + 1;
        for (qsizetype &place : places) {
            while (place < backup->size() && backup->at(place) != '"')
                ++place;
            ++place; // the value's first character
        }
        places.removeIf([&](qsizetype place) {
            return place >= backup->size() || uchar(backup->at(place)) >= 0x80 || backup->at(place) == '"' || backup->at(place) == '\\';
        });
        if (places.isEmpty())
            return;
        (*backup)[places.at(m_random.bounded(int(places.size())))] = char(0x80 + m_random.bounded(0x80));
        writeFile(path, bytes->left(cut));
        writeFile(path + u".bak"_s, backup);
        ++m_damages;
        // The last record is the backup's, its bad byte shown as U+FFFD, and
        // so are the backup's records after it: a deletion of one of them was
        // cut off with the end of the file. Where the backup holds the
        // file's records in another order, all of its records come back.
        const std::optional<QJsonArray> olderRecords = recordsIn(QString::fromUtf8(*backup).toUtf8());
        qsizetype from = 0;
        qsizetype lastInFile = -1;
        for (qsizetype i = 0; i < olderRecords->size(); ++i)
            for (qsizetype r = 0; r + 1 < records->size(); ++r)
                if (idOf(olderRecords->at(i)) == idOf(records->at(r))) {
                    from = r < lastInFile ? -olderRecords->size() : from < 0 ? from : i + 1;
                    lastInFile = r;
                }
        from = std::max<qsizetype>(from, 0);
        for (qsizetype i = from; i < olderRecords->size(); ++i) {
            const QUuid id = idOf(olderRecords->at(i));
            if (std::none_of(records->cbegin(), records->cend() - 1, [&](const QJsonValue &r) { return idOf(r) == id; })) {
                ModelMeeting &m = model(id);
                m.deleted = false;
                m.lostByDesign = false;
                m.expected = olderRecords->at(i).toObject();
                m_damage.removeIf([&](const Damage &d) { return d.id == id; });
            }
        }
        if (!readableRecord(olderRecords, last)) {
            model(last).lostByDesign = true;
            m_damage.removeIf([&](const Damage &d) { return d.id == last; });
        }
    }

    // One bad byte in the id of a change in meetings.beside.json whose
    // backup holds the same change whole ("id"), or in the text of that
    // backup ("bak").
    void damageBeside(const QString &where)
    {
        CHECK(!m_state, u"damage while the library is open"_s);
        const QString path = DurableJSON::besidePath(libraryPath()) + (where == u"bak"_s ? u".bak"_s : QString());
        std::optional<QByteArray> bytes = readFile(path);
        if (!bytes || !QByteArrayView(*bytes).isValidUtf8())
            return;
        const QJsonArray backup = parsed(readFile(DurableJSON::besidePath(libraryPath()) + u".bak"_s).value_or(QByteArray()))
                                      .object().value(u"changes"_s).toArray();
        QList<qsizetype> places;
        for (const QJsonValue change : parsed(*bytes).object().value(u"changes"_s).toArray()) {
            if (where != u"bak"_s && !backup.contains(change))
                continue;
            const QByteArray id = change.toObject().value(u"id"_s).toString().toUtf8();
            const QByteArray quoted = QByteArray('"' + id + '"');
            for (qsizetype at = bytes->indexOf(quoted); at >= 0; at = bytes->indexOf(quoted, at + 1))
                for (qsizetype i = 1; i <= id.size(); ++i)
                    places << at + i;
        }
        if (places.isEmpty())
            return;
        (*bytes)[places.at(m_random.bounded(int(places.size())))] = char(0x80 + m_random.bounded(0x80));
        writeFile(path, bytes);
    }

    // The notes of meeting `n` in meetings.json written in another encoding:
    // each Cyrillic letter one byte of cp1251, runs of bad bytes between
    // the characters that read.
    void recode(int n)
    {
        CHECK(!m_state, u"damage while the library is open"_s);
        const QString path = libraryPath();
        const std::optional<QByteArray> bytes = readFile(path);
        const std::optional<QJsonArray> records = recordsIn(bytes);
        if (!records)
            return;
        qsizetype index = 0;
        while (index < records->size() && idOf(records->at(index)) != m_model.at(n).id)
            ++index;
        const QList<QPair<qsizetype, qsizetype>> spans = recordSpans(*bytes, isNewerForm(bytes));
        if (index == records->size() || spans.size() != records->size())
            return;
        QByteArray recoded = bytes->left(spans.at(index).first);
        const QString record = QString::fromUtf8(bytes->mid(spans.at(index).first, spans.at(index).second - spans.at(index).first));
        for (const QChar c : record)
            recoded += c.unicode() >= 0x0410 && c.unicode() <= 0x044F ? QByteArray(1, char(0xC0 + c.unicode() - 0x0410))
                                                                       : QString(c).toUtf8();
        recoded += bytes->mid(spans.at(index).second);
        if (recoded == *bytes)
            return;
        writeFile(path, recoded);
        ++m_damages;
        const QJsonObject repaired = recordsIn(QString::fromUtf8(recoded).toUtf8())->at(index).toObject();
        m_damage << Damage{.id = m_model.at(n).id, .member = u"notes"_s, .before = records->at(index).toObject(),
                           .repaired = repaired.value(u"notes"_s)};
    }

    // The backup of meetings.json holds meeting `n` as a save while it was
    // recording left it: no end, nothing transcribed, no notes.
    void backupWhileRecording(int n)
    {
        const QString path = libraryPath() + u".bak"_s;
        const std::optional<QByteArray> bytes = readFile(path);
        std::optional<QJsonArray> records = recordsIn(bytes);
        if (!records || isNewerForm(bytes))
            return;
        for (qsizetype i = 0; i < records->size(); ++i) {
            if (idOf(records->at(i)) != m_model.at(n).id)
                continue;
            const Meeting m = Meeting::fromJson(records->at(i)).value();
            Meeting recording{.id = m.id, .title = m.title, .startedAt = m.startedAt, .micAudioURL = m.micAudioURL,
                              .systemAudioURL = m.systemAudioURL, .folderId = m.folderId};
            records->replace(i, recording.toJson());
        }
        writeFile(path, QJsonDocument(*records).toJson());
    }

    QString randomStep()
    {
        const auto pick = [&](const QList<int> &from) { return from.at(m_random.bounded(int(from.size()))); };
        if (!m_state) {
            const QString damage = m_random.bounded(3) == 0 ? u"damage %1 %2 nobak"_s : u"damage %1 %2"_s;
            // Bad bytes often come into what was written last: its backup
            // then holds it as it was before.
            const bool justWritten =
                !m_steps.isEmpty() && (m_steps.last() == u"close"_s || m_steps.last().startsWith(u"kill"_s));
            if (justWritten && !m_lastWritten.second.isEmpty() && m_random.bounded(2) == 0)
                return damage.arg(m_lastWritten.first).arg(m_lastWritten.second);
            const int roll = m_random.bounded(10);
            if (roll < 5)
                return u"open"_s;
            if (roll < 7) {
                // Every kind of member: text, states, dates, ids and keys.
                static const QStringList kMembers{
                    u"title"_s, u"notes"_s, u"transcript"_s, u"folderId"_s, u"id"_s, u"transcriptionStatus"_s,
                    u"diarizationStatus"_s, u"insightsStatus"_s, u"endedAt"_s, u"startedAt"_s, u"segmentid"_s,
                    u"key:title"_s, u"key:notes"_s, u"key:transcriptionStatus"_s, u"key:diarizationStatus"_s,
                    u"key:text"_s};
                return damage.arg(m_random.bounded(kMeetings)).arg(kMembers.at(m_random.bounded(int(kMembers.size()))));
            }
            if (roll < 8) {
                // Two files at once, the file beside and its backup.
                static const QStringList kTwo{u"truncate"_s, u"beside id"_s, u"beside bak"_s};
                return kTwo.at(m_random.bounded(int(kTwo.size())));
            }
            // Records in the other version's form stay so for a while.
            QString step = m_random.bounded(2) ? u"other newer"_s : u"other plain"_s;
            for (int n = 0; n < kMeetings; ++n)
                if (m_random.bounded(100) < (m_model.at(n).theirForm ? 70 : 12))
                    step += u" mangle %1"_s.arg(n);
            // Often over what this version wrote last, while it waits beside
            // a file kept as it is.
            if (m_random.bounded(2) == 0 && !m_lastWritten.second.isEmpty())
                step += (m_lastWritten.second == u"title"_s ? u" retitle %1"_s : u" renote %1"_s).arg(m_lastWritten.first);
            for (int n = 0; n < kMeetings; ++n) {
                const int roll = m_random.bounded(20);
                if (roll < 3)
                    step += u" retitle %1"_s.arg(n);
                else if (roll < 6)
                    step += u" renote %1"_s.arg(n);
                else if (roll < 7 && m_random.bounded(3) == 0)
                    step += u" remove %1"_s.arg(n);
            }
            return step;
        }
        QList<int> shown, identified, waiting, recorded;
        for (int n = 0; n < kMeetings; ++n) {
            if (const std::optional<Meeting> m = m_state->meeting(m_model.at(n).id)) {
                shown << n;
                if (!m->transcript)
                    recorded << n;
                else
                    (m->speakerProfiles ? identified : waiting) << n;
            }
        }
        const int roll = m_random.bounded(20);
        if (shown.isEmpty() || roll < 4)
            return u"close"_s;
        const QString kill = roll == 4 ? u"kill "_s : QString();
        const int what = m_random.bounded(13);
        if (what < 3)
            return kill + u"title %1"_s.arg(pick(shown));
        if (what < 6)
            return kill + u"notes %1%2"_s.arg(pick(shown)).arg(m_random.bounded(2) ? u" ai"_s : QString());
        if (what < 9 && !identified.isEmpty())
            return kill + u"speaker %1"_s.arg(pick(identified));
        if (what < 10 && !waiting.isEmpty())
            return kill + u"identify %1"_s.arg(pick(waiting));
        if (what < 10 && !recorded.isEmpty())
            return kill + u"transcribe %1"_s.arg(pick(recorded));
        if (what < 11)
            return kill + u"delete %1"_s.arg(pick(shown));
        return kill + u"move %1"_s.arg(pick(shown));
    }
#undef CHECK

    PrivateAppHome &m_home;
    QRandomGenerator m_random;
    QList<ModelMeeting> m_model;
    QList<Damage> m_damage;
    int m_damages = 0; // damages made so far, each allowed one copy aside
    int m_counter = 0;
    QPair<int, QString> m_lastWritten; // the meeting and member a saved edit changed last
    QStringList m_steps;
    std::unique_ptr<AppState> m_state;
    bool m_kept = false;
    QSet<QUuid> m_shown; // shown at the launch of this session
};

} // namespace LibraryHistories

class TestLibraryHistories : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every launch of a damaged library says so; thousands of launches here.
        QLoggingCategory::setFilterRules(u"app.brevicanto.Brevicanto.DurableJSON=false\n"
                                         "app.brevicanto.Brevicanto.AppState=false"_s);
    }

    void randomHistories_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= kSeeds; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void randomHistories()
    {
        QFETCH(quint32, seed);
        PrivateAppHome home;
        LibraryHistories::History history(home, seed);
        history.runRandom(kSteps);
    }

    // Histories that lost something before.
    void historiesThatLostSomething_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("a title renamed since the backup, then a bad byte in it")
            << u"open; title 0; close; open; title 0; close; damage 0 title; open"_s;
        QTest::newRow("notes typed since the backup, then a bad byte in them")
            << u"open; notes 1 ai; close; open; notes 1 ai; close; damage 1 notes; open"_s;
        QTest::newRow("speakers identified since the backup, then a bad byte in the transcript")
            << u"open; identify 3; close; damage 3 transcript; open"_s;
        QTest::newRow("a speaker renamed since the backup, then a bad byte elsewhere in the transcript")
            << u"open; speaker 0; close; damage 0 transcript; open"_s;
        QTest::newRow("notes with AI lines here while the other version rewrote the notes")
            << u"other newer; open; notes 1 ai; close; other newer renote 1; open"_s;
        QTest::newRow("a bad byte in an id the backup holds")
            << u"open; title 2; close; damage 1 id; open; title 1; close; open"_s;
        QTest::newRow("launches that end without a save on a damaged newer file")
            << u"other newer; damage 0 title; open; close; open; close; open"_s;
        QTest::newRow("notes waiting for a record the other version then writes in a plain list")
            << u"other newer; open; notes 1; close; other newer mangle 1; open; close; other plain mangle 1; open; "
               "title 0; close; other plain; open"_s;
        QTest::newRow("notes waiting for a record the other version writes in a plain list, a bad byte in it")
            << u"other newer; open; notes 1; close; other plain mangle 1; damage 1 title; open"_s;
        QTest::newRow("a speaker renamed here beside a newer file, then a bad byte in its transcript there")
            << u"other newer; open; speaker 0; close; damage 0 transcript nobak; open"_s;
        QTest::newRow("a whole list an earlier build kept beside a file the other version wrote since")
            << u"other newer; earlier; other newer retitle 1 renote 2; open"_s;
        QTest::newRow("7: a whole list an earlier build kept, then the other version's save in the same instant")
            << u"other newer; earlier; other newer retitle 1 renote 2 bak; same-time; open"_s;
        // A bad byte in a member that must read, or two damages at once.
        QTest::newRow("1: a bad byte in a transcription status saved since the backup")
            << u"open; transcribe 4; close; damage 4 transcriptionStatus; open"_s;
        QTest::newRow("1: a bad byte in a diarization status saved since the backup")
            << u"open; identify 3; close; damage 3 diarizationStatus; open"_s;
        QTest::newRow("1: bad bytes in the status and the title, the backup kept a whole run")
            << u"damage 0 title; open; transcribe 4; title 4; close; damage 4 transcriptionStatus; damage 4 title; open"_s;
        QTest::newRow("1: bad bytes in the status and the notes, the backup kept a whole run")
            << u"damage 0 title; open; transcribe 4; notes 4; close; damage 4 transcriptionStatus; damage 4 notes; open"_s;
        QTest::newRow("1: a bad byte in the end of a meeting whose backup was saved while recording")
            << u"open; title 0; close; bak-recording 0; damage 0 endedAt; open; close; open"_s;
        QTest::newRow("1: a bad byte in the start of a meeting")
            << u"open; speaker 1; close; damage 1 startedAt; open"_s;
        QTest::newRow("1: a bad byte in the key of a status, no backup")
            << u"open; transcribe 4; close; damage 4 key:transcriptionStatus nobak; open"_s;
        QTest::newRow("1: a digit of a start lost, no backup")
            << u"open; title 1; close; damage 1 startedAt nobak; open; close; open"_s;
        QTest::newRow("1: a digit of a line's id lost, no backup")
            << u"open; identify 3; close; damage 3 segmentid nobak; open; close; open"_s;
        QTest::newRow("1: a bad byte in the id of a line, speakers identified since the backup")
            << u"open; identify 3; close; damage 3 segmentid; open"_s;
        QTest::newRow("2: meetings.json cut short and a bad byte in its backup")
            << u"open; title 0; close; open; notes 1; close; truncate; open; close; open"_s;
        QTest::newRow("3: an edit over damaged text, then the other version writes the text intact")
            << u"other newer; damage 0 title nobak; open; title 0; close; other newer intact; open"_s;
        QTest::newRow("4: a bad byte in an id in the file beside, its backup whole")
            << u"other newer; open; title 1; close; open; title 2; close; beside id; open"_s;
        QTest::newRow("4: bad bytes in the file beside and its backup")
            << u"other newer; open; delete 1; close; open; title 2; close; beside bak; beside id; open"_s;
        QTest::newRow("6: notes in another encoding beside a backup that holds them")
            << u"open; notes 1 cyrillic; close; open; title 0; close; recode 1; open; close; open"_s;
        QTest::newRow("6: notes in another encoding typed since the backup")
            << u"open; notes 1 cyrillic; close; recode 1; open; close; open"_s;
        QTest::newRow("5: a speaker renamed since the backup, then a bad byte in the key of a line's text")
            << u"open; speaker 0; close; damage 0 key:text; open"_s;
    }

    void historiesThatLostSomething()
    {
        QFETCH(QString, script);
        PrivateAppHome home;
        LibraryHistories::History history(home, 7);
        history.run(script);
    }

    // Damaged text that keeps many readings open in every meeting: each of
    // them alone stays under its own limit, all of them together cost a
    // load no more than a few passes over its files.
    void damagedTextCostsALoadAFewPasses_data()
    {
        QTest::addColumn<int>("meetings");
        QTest::newRow("6: notes with a bad byte before every letter, 60 meetings") << 60;
        QTest::newRow("6: notes with a bad byte before every letter, 120 meetings") << 120;
    }

    void damagedTextCostsALoadAFewPasses()
    {
        QFETCH(int, meetings);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"meetings.json"_s);
        QList<Meeting> library = SampleMeetings::library(meetings, 1);
        for (Meeting &m : library)
            m.notes = QString(u'a').repeated(1199);
        // The backup holds the notes intact.
        QVERIFY(DurableJSON::save(library, path));
        QVERIFY(DurableJSON::save(library, path));
        // In the file each bad byte may stand for nothing, a byte or a
        // letter: one of them came in between.
        QByteArray bytes = LibraryHistories::readFile(path).value_or(QByteArray());
        const QByteArray intact = '"' + QByteArray(1199, 'a') + '"';
        const QByteArray damaged = '"' + QByteArray("\xff" "a").repeated(600) + '"';
        QCOMPARE(bytes.count(intact), meetings);
        bytes.replace(intact, damaged);
        LibraryHistories::writeFile(path, bytes);

        const qint64 before = DamagedText::workDone();
        const DurableJSON::LibraryLoad<Meeting> load = DurableJSON::loadLibraryFile<Meeting>(path);
        const qint64 work = DamagedText::workDone() - before;
        QVERIFY(load.records);
        QCOMPARE(load.records->size(), meetings);
        // The budget, and the last step of each comparison that found it spent.
        const qint64 passes = (DurableJSON::kComparisonWorkPerByte + 1) * DurableJSON::filesSize(path) + (1 << 20);
        QVERIFY2(work <= passes, qPrintable(u"%1 units of work for %2 bytes"_s.arg(work).arg(DurableJSON::filesSize(path))));
    }

private:
    static constexpr quint32 kSeeds = 50;
    static constexpr int kSteps = 35;
};

BREVICANTO_TEST_MAIN(TestLibraryHistories)
#include "TestLibraryHistories.moc"
