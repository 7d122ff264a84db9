// The assistant extension's tools on a library of 1,000 hour-long meetings
// (600 transcript segments each, about 240 MB): one call of each tool, cold
// (a new server, so the library is read and parsed) and warm (the same server
// again, the library unchanged). Times are per call, as the client waits.
// BM_ServerMemory runs the server as the assistant does, a program of its own,
// and reads its resident memory after the first call and after five saves of
// the library by the application, each followed by a call.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "integrations/McpLibraryServer.h"
#include "model/DurableJSON.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kMeetings = 1000;
constexpr int kSegments = 600;

struct Library {
    QTemporaryDir dir;
    QList<Meeting> meetings;
    QString middleId;
    qint64 bytes = 0;

    Library()
    {
        meetings = SampleMeetings::library(kMeetings, kSegments);
        middleId = meetings.at(kMeetings / 2).id.toString(QUuid::WithoutBraces);
        QJsonArray array;
        for (const Meeting &m : meetings)
            array.append(m.toJson());
        QFile file(dir.filePath(QStringLiteral("meetings.json")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the library");
        bytes = file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
};

const Library &library()
{
    static const Library l;
    return l;
}

QByteArray call(const QString &tool, const QJsonObject &arguments)
{
    const QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), 1},
                              {QStringLiteral("method"), QStringLiteral("tools/call")},
                              {QStringLiteral("params"),
                               QJsonObject{{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), arguments}}}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// Each tool with the arguments of one typical call. The search looks for a
// word no meeting holds, so every meeting is read.
QByteArray request(int tool)
{
    switch (tool) {
    case 0:
        return call(QStringLiteral("list_meetings"), {});
    case 1:
        return call(QStringLiteral("search_meetings"), {{QStringLiteral("query"), QStringLiteral("milestone nowhere")}});
    default:
        return call(QStringLiteral("get_meeting"), {{QStringLiteral("id"), library().middleId}});
    }
}

void answer(McpLibraryServer &server, const QByteArray &line, benchmark::State &state)
{
    const std::optional<QByteArray> reply = server.handleLine(line);
    if (!reply || reply->contains("\"error\"") || reply->contains("\"isError\""))
        state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(reply);
}

void BM_ToolCold(benchmark::State &state)
{
    const QByteArray line = request(int(state.range(0)));
    const Library &l = library();
    for (auto _ : state) {
        McpLibraryServer server(l.dir.path());
        answer(server, line, state);
    }
    state.counters["library_MB"] = double(l.bytes) / 1e6;
}

void BM_ToolWarm(benchmark::State &state)
{
    const QByteArray line = request(int(state.range(0)));
    McpLibraryServer server(library().dir.path());
    answer(server, line, state); // reads the library once
    for (auto _ : state)
        answer(server, line, state);
}

// A kilobyte figure of /proc/<pid>/status ("VmRSS", "VmHWM"), in bytes.
double statusBytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(QByteArray(field) + ':')))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

// One line out, one line back.
QByteArray exchange(QProcess &server, const QByteArray &line)
{
    server.write(line + '\n');
    while (!server.canReadLine())
        if (!server.waitForReadyRead(-1))
            return {};
    return server.readLine();
}

void BM_ServerMemory(benchmark::State &state)
{
    const Library &l = library();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("meetings.json"));
        QList<Meeting> meetings = l.meetings;
        if (!DurableJSON::save(meetings, path))
            qFatal("cannot write the library");
        QProcess server;
        server.start(QStringLiteral(BREVICANTO_MCP_SERVER), {QStringLiteral("--library"), dir.path()});
        if (!server.waitForStarted(-1))
            qFatal("cannot start the server");
        const QByteArray list = call(QStringLiteral("list_meetings"), {});
        const QByteArray get = request(2);
        const QByteArray first = exchange(server, list);
        if (!first.contains("total") || first.contains("isError"))
            state.SkipWithError("the first call failed");
        state.counters["first_call_MB"] = statusBytes(server.processId(), "VmRSS") / 1e6;
        for (int save = 1; save <= 5; ++save) {
            // The title of the meeting get_meeting reads.
            meetings[kMeetings / 2].title = QStringLiteral("Renamed %1").arg(save);
            if (!DurableJSON::save(meetings, path))
                qFatal("cannot save the library");
            if (exchange(server, list).contains("isError")
                || !exchange(server, get).contains(QStringLiteral("# Renamed %1").arg(save).toUtf8()))
                state.SkipWithError("a call after a save failed");
        }
        state.counters["after_5_saves_MB"] = statusBytes(server.processId(), "VmRSS") / 1e6;
        state.counters["peak_MB"] = statusBytes(server.processId(), "VmHWM") / 1e6;
        state.counters["library_MB"] = double(QFileInfo(path).size()) / 1e6;
        server.closeWriteChannel();
        server.waitForFinished(-1);
    }
}

void toolNames(benchmark::internal::Benchmark *b)
{
    b->ArgName("tool")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

} // namespace

// tool: 0 list_meetings, 1 search_meetings, 2 get_meeting
BENCHMARK(BM_ToolCold)->Apply(toolNames)->Iterations(2);
BENCHMARK(BM_ToolWarm)->Apply(toolNames);
BENCHMARK(BM_ServerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
