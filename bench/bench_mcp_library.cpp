// The assistant extension's tools on a library of 1,000 hour-long meetings
// (600 transcript segments each, about 128 MB): one call of each tool, cold
// (a new server, so the library is read and parsed) and warm (the same server
// again, the library unchanged). Times are per call, as the client waits.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "integrations/McpLibraryServer.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kMeetings = 1000;
constexpr int kSegments = 600;

struct Library {
    QTemporaryDir dir;
    QString middleId;
    qint64 bytes = 0;

    Library()
    {
        const QList<Meeting> meetings = SampleMeetings::library(kMeetings, kSegments);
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

void toolNames(benchmark::internal::Benchmark *b)
{
    b->ArgName("tool")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

} // namespace

// tool: 0 list_meetings, 1 search_meetings, 2 get_meeting
BENCHMARK(BM_ToolCold)->Apply(toolNames)->Iterations(2);
BENCHMARK(BM_ToolWarm)->Apply(toolNames);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
