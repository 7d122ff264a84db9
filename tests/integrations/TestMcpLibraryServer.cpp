/*
 * Runs the library server as a child process and checks what it answers, line by line, to JSON-RPC
 * messages. A test writes a meetings.json into a temporary folder, starts a ServerProcess on that
 * folder, sends requests through its pipes and picks the replies apart with toolText, toolFailed
 * and errorCode. Tests that don't need a library of their own share the one initTestCase writes,
 * and they may only read it. The last two tests turn to the packed bundle, with unzip, the bundle
 * tool and readelf.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/MarkdownExport.h"
#include "model/Meeting.h"
#include "support/SampleMeetings.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Talks JSON-RPC to the real server executable over its standard pipes.
class ServerProcess {
public:
    // Starting returns at once and doesn't tell whether the program could be run, so callers check
    // started() before they send anything. The bundle test passes the path of the unpacked server
    // as the program.
    explicit ServerProcess(const QString &library, const QString &program = QStringLiteral(BREVICANTO_MCP_SERVER))
    {
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--library"), library});
        m_process.start();
    }
    // End of input is the server's signal to exit. One that is still running 5 seconds later is
    // killed, so that a hanging server can't outlive its test.
    ~ServerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    bool started() { return m_process.waitForStarted(5000); }
    // Closes the server's input and returns every reply it still writes before it exits.
    QList<QJsonObject> finish()
    {
        // The input must be closed before the wait: a server that still expects requests would
        // keep running until the 60 seconds are over.
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
        QList<QJsonObject> replies;
        // Counts whole lines only, so a reply without its line feed isn't returned.
        while (m_process.canReadLine())
            replies.append(QJsonDocument::fromJson(m_process.readLine()).object());
        return replies;
    }

    // One line is one message, so the bytes passed in must not hold a raw line feed. QProcess
    // buffers the write and passes it on while a later wait runs, such as the one in readReply.
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // Returns the next line the server writes, whatever its id. An earlier reply left unread would
    // be taken for this one, which is why several tests compare the id as well.
    QJsonObject request(int id, const QString &method, const QJsonObject &params = {})
    {
        QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("method"), method}};
        // Empty params are left out of the message altogether, so a call without params sends no
        // "params" member instead of an empty object.
        if (!params.isEmpty())
            message.insert(QStringLiteral("params"), params);
        // The compact form is required here: the indented one spreads over several lines, and the
        // server would read each of them as a message.
        send(QJsonDocument(message).toJson(QJsonDocument::Compact));
        return readReply();
    }
    // Gives an empty object when nothing arrives for 60 seconds, when the server has exited or
    // when the line isn't a JSON object. Lookups in it then yield 0 or empty text, so the caller's
    // comparison fails instead of the test hanging.
    QJsonObject readReply()
    {
        // One read may bring just a part of a line, so the loop waits again until the line is
        // whole. The 60 seconds start anew with each piece that arrives.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(60000))
                return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    // The arguments object is sent even when it is empty, because the params around it always hold
    // two members. It takes objects only; tests that need malformed arguments go through
    // request().
    QJsonObject callTool(int id, const QString &name, const QJsonObject &arguments)
    {
        return request(id, QStringLiteral("tools/call"),
                       {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
    }

private:
    QProcess m_process;
};

// Reads the first content item of a tool result. Each missing step on the way gives an empty
// value, so an error reply ends as an empty string and not as a crash.
QString toolText(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("content")).toArray().at(0)
        .toObject().value(QStringLiteral("text")).toString();
}

// A tool that fails still answers with a result, marked by isError. A JSON-RPC error has no result
// and gives false here, so false alone doesn't prove success.
bool toolFailed(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")).toBool();
}

// The meeting lasts 1800 seconds, which is the 30 in durationMinutes that speaksTheProtocol
// expects. The id isn't set here; tests read it from the returned object to ask for the meeting
// later.
Meeting meeting(const QString &title, const QDateTime &start, const QString &notes, const QList<TranscriptSegment> &segments)
{
    Meeting m;
    m.title = title;
    m.startedAt = start;
    m.endedAt = start.addSecs(1800);
    m.notes = notes;
    m.transcript = Transcript{segments};
    return m;
}

// Times are seconds from the start of the meeting: a start of 65 is printed as [01:05]. The end, 3
// seconds later, only has to be there.
TranscriptSegment segment(double start, const QString &speaker, const QString &text)
{
    TranscriptSegment s;
    s.startTime = start;
    s.endTime = start + 3;
    s.speaker = speaker;
    s.text = text;
    return s;
}

// Gives 0 for a reply without an error, a value none of the expected codes has.
int errorCode(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

// Truncates and rewrites an existing file in place, which libraryChangesAreSeen relies on for its
// last step. The file is closed when the function returns, so the server can then read all of it.
// An empty list still writes the brackets of an empty array and counts as success.
bool writeLibrary(const QString &path, const QList<Meeting> &meetings)
{
    QJsonArray array;
    for (const Meeting &m : meetings)
        array.append(m.toJson());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(array).toJson()) > 0;
}

// An unreadable file gives an empty array, which can't equal the 32 bytes of a real SHA-256 hash.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs each private slot as a test, once for each row where a slot of the same name ending
// in _data exists. Tests start their own servers, so no protocol state passes from one to the
// next.
class TestMcpLibraryServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_library;
    // Kept after they are written, so that tests can ask for the ids the library holds.
    Meeting m_older, m_newer;

private Q_SLOTS:
    // Runs before the other slots and before their _data functions, which is why a row may already
    // use the id of m_older.
    void initTestCase()
    {
        QVERIFY(m_library.isValid());
        const QDateTime day(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        m_older = meeting(QStringLiteral("Budget review"), day, QStringLiteral("- Cut travel"),
                          {segment(5, QStringLiteral("Alice"), QStringLiteral("The budget is tight.")),
                           segment(65, QStringLiteral("You"), QStringLiteral("Agreed."))});
        // Starts three days after the other meeting but stands behind it in the file, so a listing
        // with the newest first can't simply follow the order of the file.
        m_newer = meeting(QStringLiteral("Hiring sync"), day.addDays(3), QString(),
                          {segment(0, QStringLiteral("Bob"), QStringLiteral("Two candidates left."))});
        // The text in the middle isn't an object and can't be read as a meeting. It must neither
        // count nor keep the server from reading the record behind it.
        QJsonArray array{m_older.toJson(), QJsonValue(QStringLiteral("not a meeting")), m_newer.toJson()};
        QFile file(m_library.filePath(QStringLiteral("meetings.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
    }

    void speaksTheProtocol()
    {
        const QString path = m_library.filePath(QStringLiteral("meetings.json"));
        // Taken before the server starts, to compare with the file after all the calls below.
        const QByteArray before = digest(path);
        ServerProcess server(m_library.path());
        QVERIFY(server.started());

        const QJsonObject init = server.request(1, QStringLiteral("initialize"),
                                                {{QStringLiteral("protocolVersion"), QStringLiteral("2025-03-26")}});
        const QJsonObject initResult = init.value(QStringLiteral("result")).toObject();
        QCOMPARE(init.value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(initResult.value(QStringLiteral("protocolVersion")).toString(), QStringLiteral("2025-03-26"));
        QVERIFY(initResult.value(QStringLiteral("capabilities")).toObject().contains(QStringLiteral("tools")));

        // A notification gets no reply: the next line answers request 2.
        server.send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}");
        const QJsonObject list = server.request(2, QStringLiteral("tools/list"));
        QCOMPARE(list.value(QStringLiteral("id")).toInt(), 2);
        QStringList names;
        for (const QJsonValue &tool : list.value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray())
            names << tool.toObject().value(QStringLiteral("name")).toString();
        // Compares the whole list, so a tool that is added, removed or moved fails here until the
        // test is changed with it.
        QCOMPARE(names, (QStringList{QStringLiteral("list_meetings"), QStringLiteral("search_meetings"),
                                     QStringLiteral("get_meeting")}));

        // Newest first; the unreadable record is passed over.
        const QJsonObject listed = QJsonDocument::fromJson(
            toolText(server.callTool(3, QStringLiteral("list_meetings"), {})).toUtf8()).object();
        QCOMPARE(listed.value(QStringLiteral("total")).toInt(), 2);
        const QJsonArray meetings = listed.value(QStringLiteral("meetings")).toArray();
        QCOMPARE(meetings.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Hiring sync"));
        // Index 1 is the older meeting: 1800 seconds are 30 minutes.
        QCOMPARE(meetings.at(1).toObject().value(QStringLiteral("durationMinutes")).toInt(), 30);

        // The older meeting says "The budget is tight.", so the match ignores case and the words
        // needn't stand side by side. The newer one holds neither word.
        const QString found = toolText(server.callTool(4, QStringLiteral("search_meetings"),
                                                       {{QStringLiteral("query"), QStringLiteral("BUDGET tight")}}));
        QVERIFY(found.contains(m_older.id.toString(QUuid::WithoutBraces)));
        QVERIFY(!found.contains(m_newer.id.toString(QUuid::WithoutBraces)));

        const QString read = toolText(server.callTool(
            5, QStringLiteral("get_meeting"), {{QStringLiteral("id"), m_older.id.toString(QUuid::WithoutBraces)}}));
        QVERIFY(read.contains(QStringLiteral("- Cut travel")));
        // The transcript is there although includeTranscript wasn't passed. The starts of 5 and 65
        // seconds become 00:05 and 01:05.
        QVERIFY(read.contains(QStringLiteral("[00:05] Alice: The budget is tight.\n[01:05] You: Agreed.")));

        // Text that isn't the id of a meeting is answered by the tool itself: a result with
        // isError set, not a JSON-RPC error.
        const QJsonObject traversal = server.callTool(6, QStringLiteral("get_meeting"),
                                                      {{QStringLiteral("id"), QStringLiteral("../../etc/passwd")}});
        QVERIFY(toolFailed(traversal));

        const QJsonObject unknown = server.request(7, QStringLiteral("resources/write"));
        // -32601 is JSON-RPC's code for an unknown method, and -32700 below is the one for text
        // that can't be parsed.
        QCOMPARE(unknown.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), -32601);
        server.send("{not json");
        QCOMPARE(server.readReply().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), -32700);

        QCOMPARE(digest(path), before); // read-only
        // The server must not leave other files, such as an index or a temporary copy, beside the
        // library either.
        QCOMPARE(QDir(m_library.path()).entryList(QDir::Files), QStringList{QStringLiteral("meetings.json")});
    }

    // get_meeting says of a meeting's notes exactly what the Markdown export writes.
    void getMeetingGivesTheExportsNotes_data()
    {
        QTest::addColumn<Meeting>("shape");
        QTest::addColumn<QString>("shows"); // in both; empty: the notes part is empty
        QTest::addColumn<QString>("hides"); // in neither
        const QDateTime day(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        // The rows below copy this meeting and so share its id and title. They can't clash,
        // because each row is written to a library of its own.
        const Meeting bare = meeting(u"Shape"_s, day, QString(), {});

        // Two kinds of insights follow. This one has discussion topics with points; the legacy one
        // has plain lists and no summary. They are printed under different headings.
        MeetingInsights discussion;
        discussion.summary = u"We agreed on the layout."_s;
        discussion.discussionTopics = QList<DiscussionTopic>{
            {.title = u"Layout"_s, .points = {{.text = u"Sidebar stays"_s, .subPoints = QList<SubPoint>{{.text = u"narrower"_s}}}}}};
        discussion.nextSteps = QList<NextStep>{{.description = u"Draft spec"_s, .owner = u"Ana"_s, .deadline = u"Friday"_s}};
        MeetingInsights legacy;
        legacy.decisions = QStringList{u"Ship on Monday"_s};
        legacy.actionItems = QList<ActionItem>{{.description = u"Write notes"_s, .owner = u"Ben"_s, .dueDate = day.addDays(1)}};
        legacy.topics = QStringList{u"Release"_s};
        legacy.openQuestions = QStringList{u"Who owns support?"_s};

        Meeting typed = bare;
        // "# Plan" here and "## Real" in the shapes below both come out as "###", one level under
        // the "## Notes" that holds them. Moving headings by a fixed number of levels would get
        // one of the two wrong. The "# comment" between the fences is code and stays.
        typed.notes = u"- my own line\n# Plan\n```\n# comment\n```"_s;
        QTest::newRow("typed notes") << typed << u"\n## Notes\n\n- my own line\n### Plan\n```\n# comment\n```"_s << QString();
        // Code on the first line stays code; underlined headings move like the others.
        const QList<std::array<QString, 3>> shapes{
            {u"indented code first"_s, u"    # a shell comment\n## Real"_s, u"    # a shell comment\n### Real"_s},
            {u"tab code first"_s, u"\t# a shell comment\n## Real"_s, u"\t# a shell comment\n### Real"_s},
            {u"underlined with ="_s, u"Real\n===\n- point"_s, u"### Real\n- point"_s},
            {u"underlined with -"_s, u"Real\n---\n- point"_s, u"### Real\n- point"_s}};
        for (const auto &[name, notes, written] : shapes) {
            Meeting shaped = bare;
            shaped.notes = notes;
            QTest::newRow(qPrintable(name)) << shaped << u"\n## Notes\n\n"_s + written << QString();
        }
        Meeting empty = bare;
        // Notes of nothing but white space count as none: not even the "## Notes" heading may
        // appear.
        empty.notes = u"  \n"_s;
        QTest::newRow("empty notes") << empty << QString() << QString();
        Meeting topics = bare;
        topics.insights = discussion;
        QTest::newRow("empty notes, insights with topics") << topics << u"\n## Summary\n\nWe agreed on the layout.\n\n## Discussion\n\n### Layout\n- Sidebar stays\n  - narrower\n\n## Next steps\n- Draft spec (Ana, due Friday)"_s << QString();
        Meeting older = typed;
        older.insights = legacy;
        // The open questions come before the notes. The legacy insights have no summary, so there
        // must be no heading for one.
        QTest::newRow("typed notes, insights without topics") << older << u"\n## Open questions\n- Who owns support?\n\n## Notes\n"_s << u"## Summary"_s;
        Meeting noSummary = empty;
        noSummary.insights = legacy;
        // A summary of blanks is treated like a missing one, while the decisions are still
        // printed.
        noSummary.insights->summary = u"  "_s;
        QTest::newRow("insights with an empty summary") << noSummary << u"\n## Decisions\n- Ship on Monday"_s << u"## Summary"_s;
        Meeting generated = bare;
        generated.insights = discussion;
        // The text says "mostly", which the summary in the insights doesn't, so the row shows
        // which of the two was printed. Both must not appear.
        generated.notes = u"## Summary\nWe agreed on the layout, mostly.\n\n## Discussion\n\n### Layout\n- Sidebar stays"_s;
        generated.notesAIRanges = {{0, 2, AISection::summary}, {3, 7, AISection::discussionTopic}};
        QTest::newRow("generated sections") << generated << u"\n## Notes\n\n### Summary\nWe agreed on the layout, mostly."_s
                                            << u"\n## Discussion\n"_s; // the insights are not added again
    }

    void getMeetingGivesTheExportsNotes()
    {
        QFETCH(Meeting, shape);
        QFETCH(QString, shows);
        QFETCH(QString, hides);
        QTemporaryDir library;
        QVERIFY(writeLibrary(library.filePath(u"meetings.json"_s), {shape}));
        ServerProcess server(library.path());
        QVERIFY(server.started());
        const QString read = toolText(server.callTool(
            1, u"get_meeting"_s, {{u"id"_s, shape.id.toString(QUuid::WithoutBraces)}, {u"includeTranscript"_s, false}}));

        // The extension: title and start lines, then the notes. The export:
        // title, an empty line and the date line, then the notes and a line feed.
        const QString extensionNotes = read.section(u'\n', 2);
        // The same meeting goes through the export in this process, so a change to the layout on
        // one side only makes the comparison below fail.
        QString document = MarkdownExport::meetingMarkdown(shape, false);
        QVERIFY(document.endsWith(u'\n'));
        // The text from get_meeting ends without a line feed, so the export's last one has to go
        // before the two are compared.
        document.chop(1);
        // Fields count from 0, so 3 drops the title, the empty line and the date. The empty line
        // before "## Notes" remains on both sides, which is why the expected texts begin with a
        // line feed.
        const QString exportNotes = document.section(u'\n', 3);
        QCOMPARE(extensionNotes, exportNotes);
        // Every string contains the empty string, so an empty expectation needs its own, stricter
        // check.
        if (shows.isEmpty())
            QVERIFY(exportNotes.isEmpty());
        else
            QVERIFY2(exportNotes.contains(shows), qPrintable(exportNotes));
        // For the same reason an empty text must be skipped here: the check would fail for each
        // row that hides nothing.
        if (!hides.isEmpty())
            QVERIFY2(!exportNotes.contains(hides), qPrintable(exportNotes));
    }

    void emptyLibraryListsNothing()
    {
        // The folder has no meetings.json at all. That is a library with 0 meetings and not an
        // error, and the server must not create the file.
        QTemporaryDir empty;
        ServerProcess server(empty.path());
        QVERIFY(server.started());
        const QString text = toolText(server.callTool(1, QStringLiteral("list_meetings"), {}));
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("total")).toInt(), 0);
        QVERIFY(QDir(empty.path()).isEmpty());
    }

    void negotiatesTheProtocolVersion_data()
    {
        // A JSON value and not a string, so that a row can send a version of the wrong type.
        QTest::addColumn<QJsonValue>("asked");
        QTest::addColumn<QString>("answered");
        QTest::newRow("newest") << QJsonValue(u"2025-06-18"_s) << u"2025-06-18"_s;
        QTest::newRow("older one it speaks") << QJsonValue(u"2024-11-05"_s) << u"2024-11-05"_s;
        // A version the server doesn't know, or one that isn't text, is answered with the newest
        // it speaks instead of an error.
        QTest::newRow("unknown") << QJsonValue(u"banana"_s) << u"2025-06-18"_s;
        QTest::newRow("not a string") << QJsonValue(7) << u"2025-06-18"_s;
    }

    void negotiatesTheProtocolVersion()
    {
        QFETCH(QJsonValue, asked);
        QFETCH(QString, answered);
        ServerProcess server(m_library.path());
        QVERIFY(server.started());
        const QJsonObject init = server.request(1, u"initialize"_s, {{u"protocolVersion"_s, asked}});
        QCOMPARE(init.value(u"result"_s).toObject().value(u"protocolVersion"_s).toString(), answered);
    }

    void jsonRpcErrors_data()
    {
        // Raw bytes, because many of these lines couldn't be built with request().
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code"); // 0: no reply at all
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QString>("message"); // part of the error's message; empty: not checked
        // An id of null written in the reply is not the same as no id: a missing member reads as
        // undefined, which doesn't equal this value.
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("not json") << QByteArray("{not json") << -32700 << null << QString();
        // The array and the bare number below are valid JSON, hence -32600 for an invalid request
        // and not -32700. The id 1 inside the batch isn't used for the reply.
        QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])") << -32600 << null
                               << QString();
        QTest::newRow("a number") << QByteArray("5") << -32600 << null << QString();
        // The request is invalid but its id can be read, so the error carries it and the client
        // can tell which request failed.
        QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":3})") << -32600 << QJsonValue(3) << QString();
        QTest::newRow("method not a string") << QByteArray(R"({"jsonrpc":"2.0","id":"m","method":5})") << -32600
                                             << QJsonValue(u"m"_s) << QString();
        // A reply could not be matched to a request without an id.
        QTest::newRow("null id") << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})") << -32600 << null
                                 << u"the id must be a string or a number"_s;
        QTest::newRow("null id on a tool call")
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"list_meetings"}})")
            << -32600 << null << u"the id must be a string or a number"_s;
        QTest::newRow("no jsonrpc") << QByteArray(R"({"id":7,"method":"ping"})") << -32600 << QJsonValue(7)
                                    << u"\"jsonrpc\" must be \"2.0\""_s;
        QTest::newRow("jsonrpc 1.0") << QByteArray(R"({"jsonrpc":"1.0","id":8,"method":"ping"})") << -32600
                                     << QJsonValue(8) << u"\"jsonrpc\" must be \"2.0\""_s;
        // It has a result and no method, so it is a reply and not a request. Unlike the "no
        // method" row, it must be met with silence even though it has an id.
        QTest::newRow("a response to the server") << QByteArray(R"({"jsonrpc":"2.0","id":4,"result":{}})") << 0
                                                  << QJsonValue() << QString();
        QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","id":5,"method":"resources/write"})") << -32601
                                        << QJsonValue(5) << QString();
        // The method tools/call exists and only its parameter is wrong, so the code is -32602 and
        // not the -32601 of an unknown method.
        QTest::newRow("unknown tool")
            << QByteArray(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"delete_meeting"}})") << -32602
            << QJsonValue(6) << u"Unknown tool: delete_meeting"_s;
        QTest::newRow("no tool name")
            << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"arguments":{}}})") << -32602
            << QJsonValue(9) << u"tools/call needs the name of the tool to call (\"name\")."_s;
        QTest::newRow("tool name not a string")
            << QByteArray(R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":["list_meetings"]}})")
            << -32602 << QJsonValue(10) << u"The tool name (\"name\") must be a string."_s;
        QTest::newRow("params an array")
            << QByteArray(R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":["list_meetings"]})") << -32602
            << QJsonValue(11) << u"The params of tools/call must be an object."_s;
        // Read and dropped as it comes, never held whole.
        QTest::newRow("a message over the size limit")
            << QByteArray(R"({"jsonrpc":"2.0","id":12,"method":"ping","params":{"pad":")") + QByteArray(5 << 20, 'x')
                   + QByteArray(R"("}})")
            << -32600 << null << u"a message may hold at most 4 MiB"_s;
    }

    void jsonRpcErrors()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        QFETCH(QJsonValue, id);
        QFETCH(QString, message);
        ServerProcess server(m_library.path());
        QVERIFY(server.started());
        // In the row over the size limit the padding alone is 5 << 20 = 5242880 bytes, against 4
        // MiB = 4194304. Its id 12 stands before the padding, yet the expected id is null, because
        // such a message is never parsed.
        server.send(line);
        // With code 0 there is nothing to read, and readReply would wait out its 60 seconds. The
        // ping at the end shows the silence instead.
        if (code != 0) {
            const QJsonObject reply = server.readReply();
            QCOMPARE(errorCode(reply), code);
            QCOMPARE(reply.value(u"id"_s), id);
            const QString said = reply.value(u"error"_s).toObject().value(u"message"_s).toString();
            // An empty expected message is contained in any text, so those rows pass here whatever
            // the wording.
            QVERIFY2(said.contains(message), qPrintable(said));
        }
        // The next reply answers the next request: nothing else was sent.
        QCOMPARE(server.request(99, u"ping"_s).value(u"id"_s).toInt(), 99);
    }

    void argumentsAreCheckedAgainstTheSchema_data()
    {
        QTest::addColumn<QString>("tool");
        // Any JSON value, so that a row can pass an array where an object belongs.
        QTest::addColumn<QJsonValue>("arguments");
        QTest::addColumn<QString>("named"); // empty: accepted
        const QString id = m_older.id.toString(QUuid::WithoutBraces);
        // Text isn't converted: "5" is refused although it reads as a number, as is "false" for a
        // flag below.
        QTest::newRow("limit as text") << u"list_meetings"_s << QJsonValue(QJsonObject{{u"limit"_s, u"5"_s}}) << u"\"limit\""_s;
        QTest::newRow("limit with a fraction") << u"list_meetings"_s << QJsonValue(QJsonObject{{u"limit"_s, 2.5}})
                                               << u"\"limit\""_s;
        QTest::newRow("offset as text") << u"list_meetings"_s << QJsonValue(QJsonObject{{u"offset"_s, u"x"_s}}) << u"\"offset\""_s;
        QTest::newRow("flag as text") << u"get_meeting"_s
                                      << QJsonValue(QJsonObject{{u"id"_s, id}, {u"includeTranscript"_s, u"false"_s}})
                                      << u"\"includeTranscript\""_s;
        QTest::newRow("required query missing") << u"search_meetings"_s << QJsonValue(QJsonObject{}) << u"\"query\""_s;
        QTest::newRow("arguments not an object") << u"list_meetings"_s << QJsonValue(QJsonArray{1}) << u"arguments"_s;
        // 1e12 is a whole number and has the right type, but lies above 2147483647, the largest
        // 32-bit signed integer.
        QTest::newRow("offset out of range") << u"list_meetings"_s << QJsonValue(QJsonObject{{u"offset"_s, 1e12}})
                                             << u"Argument \"offset\" of list_meetings must be from 0 to 2147483647."_s;
        QTest::newRow("negative offset") << u"list_meetings"_s << QJsonValue(QJsonObject{{u"offset"_s, -1}})
                                         << u"\"offset\" of list_meetings must be from 0"_s;
        // The query is valid, so the limit is the only thing the server can object to.
        QTest::newRow("limit out of range") << u"search_meetings"_s
                                            << QJsonValue(QJsonObject{{u"query"_s, u"x"_s}, {u"limit"_s, 500}})
                                            << u"Argument \"limit\" of search_meetings must be from 1 to 200."_s;
        // Two spaces before the id and a line feed after it must not keep the meeting from being
        // found.
        QTest::newRow("identifier inside spaces, as copied")
            << u"get_meeting"_s << QJsonValue(QJsonObject{{u"id"_s, QString(u"  "_s + id + u"\n"_s)}}) << QString();
        QTest::newRow("whole number written with a point") << u"list_meetings"_s
                                                           << QJsonValue(QJsonObject{{u"limit"_s, 1.0}}) << QString();
        QTest::newRow("flag off") << u"get_meeting"_s
                                  << QJsonValue(QJsonObject{{u"id"_s, id}, {u"includeTranscript"_s, false}}) << QString();
    }

    void argumentsAreCheckedAgainstTheSchema()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonValue, arguments);
        QFETCH(QString, named);
        ServerProcess server(m_library.path());
        QVERIFY(server.started());
        // Uses request() and not callTool, which couldn't pass arguments that aren't an object.
        const QJsonObject reply = server.request(1, u"tools/call"_s, {{u"name"_s, tool}, {u"arguments"_s, arguments}});
        if (named.isEmpty()) {
            // The result must be checked first, since toolFailed is false for an error reply too.
            QVERIFY(reply.contains(u"result"_s));
            QVERIFY(!toolFailed(reply));
            return;
        }
        // Bad arguments are a JSON-RPC error with the code for invalid params, unlike an unknown
        // id, which the tool reports in its result.
        QCOMPARE(errorCode(reply), -32602);
        const QString message = reply.value(u"error"_s).toObject().value(u"message"_s).toString();
        QVERIFY2(message.contains(named), qPrintable(message));
    }

    void searchSplitsAtAnyWhiteSpaceAndReadsSpeakers_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("tab") << u"budget\ttight"_s;
        // The JSON writer escapes the line feed inside the string, so the message still goes out
        // as one line.
        QTest::newRow("line break") << u"budget\ntight"_s;
        QTest::newRow("no-break space") << u"budget\u00a0tight"_s;
        // Alice appears only as the speaker of a segment and not in what is said, so a match
        // proves that speaker names are searched.
        QTest::newRow("speaker name") << u"alice"_s;
    }

    void searchSplitsAtAnyWhiteSpaceAndReadsSpeakers()
    {
        QFETCH(QString, query);
        ServerProcess server(m_library.path());
        QVERIFY(server.started());
        const QJsonObject found = QJsonDocument::fromJson(
            toolText(server.callTool(1, u"search_meetings"_s, {{u"query"_s, query}})).toUtf8()).object();
        const QJsonArray meetings = found.value(u"meetings"_s).toArray();
        // Exactly one: a query that wasn't split would find nothing, and one that matched too much
        // would bring in the newer meeting.
        QCOMPARE(meetings.size(), 1);
        QCOMPARE(meetings.at(0).toObject().value(u"id"_s).toString(), m_older.id.toString(QUuid::WithoutBraces));
    }

    void summaryIsPrintedOnce()
    {
        QTemporaryDir library;
        // The notes already have a summary section with the same sentence as the insights, so
        // printing both would show it twice.
        Meeting processed = meeting(u"Processed"_s, QDateTime(QDate(2026, 3, 9), QTime(9, 0), Qt::UTC),
                                    u"## Summary\nBudget approved.\n\n## Action Items\n- Send the plan"_s, {});
        processed.insights = MeetingInsights{};
        processed.insights->summary = u"Budget approved."_s;
        // These notes have no summary of their own, so the one from the insights has to be printed
        // as well.
        Meeting typed = meeting(u"Typed"_s, QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC), u"- my own notes"_s, {});
        typed.insights = MeetingInsights{};
        typed.insights->summary = u"Hiring is on hold."_s;
        QVERIFY(writeLibrary(library.filePath(u"meetings.json"_s), {processed, typed}));

        ServerProcess server(library.path());
        QVERIFY(server.started());
        // The id is sent with its braces here, while other tests send it without; both forms find
        // the meeting.
        const QString first = toolText(server.callTool(1, u"get_meeting"_s, {{u"id"_s, processed.id.toString()}}));
        QCOMPARE(first.count(u"Budget approved."_s), 1);
        // The notes' own sections stand under "Notes".
        QVERIFY2(first.contains(u"## Notes\n\n### Summary\nBudget approved.\n\n### Action Items\n- Send the plan"_s),
                 qPrintable(first));
        // The line feed matters: "### Summary" from the notes contains "## Summary", and only a
        // heading of level 2 at the start of a line would come from the insights.
        QVERIFY(!first.contains(u"\n## Summary"_s));
        const QString second = toolText(server.callTool(2, u"get_meeting"_s, {{u"id"_s, typed.id.toString()}}));
        QVERIFY(second.contains(u"## Summary\n\nHiring is on hold."_s));
        QVERIFY(second.contains(u"## Notes\n\n- my own notes"_s));
    }

    // Call 10 is cancelled while it waits for the library and must never be answered. Ping 11 has
    // to get through in the meantime, and call 12 shows that the server still works afterwards.
    void cancelledCallIsNotAnsweredAndHoldsNothingUp()
    {
        // The library is a pipe that gives nothing until the cancellation has been read, so the
        // search is still under way however the machine schedules the two.
        QTemporaryDir library;
        const QString path = library.filePath(u"meetings.json"_s);
        const QByteArray pipePath = QFile::encodeName(path);
        // Made under the name the server reads as its library, before the server starts.
        QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);
        // Held open for reading and writing: the server's open never waits, and whatever is written
        // fits in the pipe whether or not the server reads it.
        const int pipe = ::open(pipePath.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(pipe >= 0);
        const QString regular = library.filePath(u"regular.json"_s);
        QVERIFY(writeLibrary(regular, SampleMeetings::library(40, 2)));
        QFile regularFile(regular);
        QVERIFY(regularFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = regularFile.readAll();
        // The call returns the size really set, or -1 on failure, and both are covered by the
        // comparison. The whole library must fit, because a cancelled search may never read it and
        // the write below would then block the test.
        QVERIFY(::fcntl(pipe, F_SETPIPE_SZ, 1 << 20) >= bytes.size());

        // O_CLOEXEC keeps the test's descriptor out of this child. With a copy of it the server
        // would hold the writing end itself and never see the end of the pipe.
        ServerProcess server(library.path());
        QVERIFY(server.started());
        server.send(R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"nowhere to be found"}}})");
        server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":10,"reason":"user"}})");
        server.send(R"({"jsonrpc":"2.0","id":11,"method":"ping"})");
        // The ping does not wait for the call before it; its answer means the cancellation was read.
        QCOMPARE(server.readReply().value(u"id"_s).toInt(), 11);

        // The path becomes a plain file before the pipe gives its bytes and closes: a search that had
        // not opened the pipe yet opens the file instead, never a pipe nobody writes to.
        QVERIFY(::rename(QFile::encodeName(regular).constData(), pipePath.constData()) == 0);
        // The full count shows that all bytes went in with one call. Closing the descriptor then
        // gives a search that is reading the pipe its end of file.
        QCOMPARE(::write(pipe, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(pipe);

        server.send(R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"list_meetings","arguments":{"limit":1}}})");
        // The first reply is read before the input closes, and finish() collects the rest until
        // the server exits. A late answer to call 10 would therefore show up as a second id.
        QList<QJsonObject> replies{server.readReply()};
        replies.append(server.finish());
        QStringList ids;
        // The conversion turns number and text ids into text alike, and a reply without an id into
        // an empty entry, so a stray one is noticed too.
        for (const QJsonObject &reply : std::as_const(replies))
            ids << reply.value(u"id"_s).toVariant().toString();
        QCOMPARE(ids, QStringList{u"12"_s});
        // The limit of 1 cuts the list but not the total, which counts all 40 meetings.
        QCOMPARE(QJsonDocument::fromJson(toolText(replies.first()).toUtf8()).object().value(u"total"_s).toInt(), 40);
    }

    // One server stays up through all three versions of the file, so anything it remembers from an
    // earlier read must not hide the change.
    void libraryChangesAreSeen()
    {
        QTemporaryDir library;
        const QString path = library.filePath(u"meetings.json"_s);
        Meeting first = m_older;
        QVERIFY(writeLibrary(path, {first}));
        ServerProcess server(library.path());
        QVERIFY(server.started());
        const auto firstTitle = [&](int id) {
            const QJsonObject listed = QJsonDocument::fromJson(toolText(server.callTool(id, u"list_meetings"_s, {})).toUtf8()).object();
            return listed.value(u"meetings"_s).toArray().at(0).toObject().value(u"title"_s).toString();
        };
        // This call has to come before the change: it makes the server read the old contents
        // first.
        QCOMPARE(firstTitle(1), u"Budget review"_s);

        // Replaced by another file of the same size and time (saves write a new file and rename it).
        const QDateTime modified = QFileInfo(path).lastModified();
        // "Budget review" and "Budget final!" both have 13 characters, which keeps the file size
        // equal. A title of another length fails the size comparison below.
        first.title = u"Budget final!"_s;
        const QString next = library.filePath(u"next.json"_s);
        QVERIFY(writeLibrary(next, {first}));
        QCOMPARE(QFileInfo(next).size(), QFileInfo(path).size());
        {
            // Setting a time needs an open file, and ReadWrite opens it without truncating. The
            // block closes it before it is renamed.
            QFile file(next);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        // QFile::rename doesn't replace an existing file, so the old one is removed first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(next, path));
        // A server that compared only size and modification time would still answer "Budget
        // review" here.
        QCOMPARE(firstTitle(2), u"Budget final!"_s);

        // Rewritten in place.
        first.title = u"Budget, third version"_s;
        // Now it is the same file with new contents and, because of the longer title, another
        // size.
        QVERIFY(writeLibrary(path, {first}));
        QCOMPARE(firstTitle(3), u"Budget, third version"_s);
    }

    void bundleWorksWithTheOfficialTool()
    {
        const QString tool = QStringLiteral(BREVICANTO_MCPB_TOOL);
        // scripts/setup installs it with the engines this build needs anyway: a
        // missing tool is a broken setup, not a reason to check less.
        QVERIFY2(QFileInfo(tool).isExecutable(), "the MCP bundle tool is missing: run scripts/setup");
        QTemporaryDir work;
        // True only when the tool ends by itself within 120 seconds with exit code 0. What it
        // printed is logged on failure, as the caller sees nothing but the result.
        const auto run = [&](const QStringList &arguments) {
            QProcess mcpb;
            mcpb.setWorkingDirectory(work.path());
            mcpb.start(tool, arguments);
            // The wait comes first, because exit status and code mean nothing before the process
            // has ended, and the code says nothing after a crash.
            const bool ok = mcpb.waitForFinished(120000) && mcpb.exitStatus() == QProcess::NormalExit
                            && mcpb.exitCode() == 0;
            if (!ok)
                qWarning().noquote() << mcpb.readAllStandardOutput() << mcpb.readAllStandardError();
            return ok;
        };
        QProcess extract;
        extract.start(u"unzip"_s, {u"-q"_s, QStringLiteral(BREVICANTO_MCPB), u"manifest.json"_s, u"-d"_s, work.filePath(u"m"_s)});
        QVERIFY(extract.waitForFinished(10000) && extract.exitCode() == 0);
        QVERIFY(run({u"validate"_s, work.filePath(u"m/manifest.json"_s)}));

        QVERIFY(run({u"unpack"_s, QStringLiteral(BREVICANTO_MCPB), work.filePath(u"unpacked"_s)}));
        // Starts the server that came out of the bundle and not the one in the build folder, so
        // started() also shows that unpacking left it executable.
        ServerProcess unpacked(m_library.path(), work.filePath(u"unpacked/server/brevicanto-mcp"_s));
        QVERIFY(unpacked.started());
        const QJsonObject listed = QJsonDocument::fromJson(toolText(unpacked.callTool(1, u"list_meetings"_s, {})).toUtf8()).object();
        QCOMPARE(listed.value(u"total"_s).toInt(), 2);

        // Cleaning keeps the server.
        const QString copy = work.filePath(u"copy.mcpb"_s);
        // The tool cleans the bundle in place, so it gets a copy and the built bundle stays as it
        // is for the other test.
        QVERIFY(QFile::copy(QStringLiteral(BREVICANTO_MCPB), copy));
        QVERIFY(run({u"clean"_s, copy}));
        QProcess list;
        list.start(u"unzip"_s, {u"-Z1"_s, copy});
        QVERIFY(list.waitForFinished(10000));
        // Compares whole lines, so a longer path that merely contains this name doesn't count.
        QVERIFY(list.readAllStandardOutput().split('\n').contains("server/brevicanto-mcp"));
    }

    void bundleHoldsManifestAndServer()
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), QStringLiteral(BREVICANTO_MCPB)});
        QVERIFY(unzip.waitForFinished(10000));
        // The list ends with a line feed, which would otherwise give an empty last entry.
        const QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(entries.contains(QStringLiteral("manifest.json")), qPrintable(entries.join(QLatin1Char(' '))));
        QVERIFY(entries.contains(QStringLiteral("server/brevicanto-mcp")));
        // No directory entries: bundle tools unpack every entry as a file.
        for (const QString &entry : entries)
            QVERIFY2(!entry.endsWith(QLatin1Char('/')), qPrintable(entry));

        QProcess manifest;
        manifest.start(QStringLiteral("unzip"), {QStringLiteral("-p"), QStringLiteral(BREVICANTO_MCPB), QStringLiteral("manifest.json")});
        QVERIFY(manifest.waitForFinished(10000));
        // Output that isn't valid JSON gives an empty object, so the name comparison below fails.
        const QJsonObject json = QJsonDocument::fromJson(manifest.readAllStandardOutput()).object();
        QCOMPARE(json.value(QStringLiteral("name")).toString(), QStringLiteral("brevicanto"));
        // Must be the same path as the entry found above, or the manifest would point to a server
        // the bundle doesn't hold.
        QCOMPARE(json.value(QStringLiteral("server")).toObject().value(QStringLiteral("entry_point")).toString(),
                 QStringLiteral("server/brevicanto-mcp"));

        // The server runs on other machines: it names no folder of this one to load libraries from.
        QProcess readelf;
        readelf.start(u"readelf"_s, {u"-d"_s, QStringLiteral(BREVICANTO_MCP_SERVER)});
        QVERIFY(readelf.waitForFinished(10000) && readelf.exitCode() == 0);
        const QByteArray dynamic = readelf.readAllStandardOutput();
        // Proves that readelf printed a dynamic section in the expected form. Without it, empty
        // output would pass the next check.
        QVERIFY(dynamic.contains("(NEEDED)"));
        // Either of the two tags can hold library folders, and neither text contains the other, so
        // both are looked for.
        QVERIFY2(!dynamic.contains("(RUNPATH)") && !dynamic.contains("(RPATH)"), dynamic.constData());
    }
};

// The include below brings in the meta-object code of the test class. It is needed because a class
// with Q_OBJECT is declared in a .cpp file and not in a header.
BREVICANTO_TEST_GUILESS_MAIN(TestMcpLibraryServer)
#include "TestMcpLibraryServer.moc"
