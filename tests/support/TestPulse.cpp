/*
 * Controls a PulseAudio server through its command-line tools: pactl lists the streams, and paplay
 * plays generated tones. Streams are matched to processes by searching pactl's text listing for
 * the process id, so a player returned by TonePlayer::play can be looked up by its pid. Playback
 * queries poll, because a stream appears some time after its process starts, while the record
 * query looks once. TonePlayer owns its player processes until killAll or its destructor ends
 * them.
 */
#include "TestPulse.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include "TestAudioFiles.h"

namespace TestPulse {

bool pactl(const QStringList &arguments, QString *output)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

TonePlayer::TonePlayer(QString folder) : m_folder(std::move(folder)) {}

TonePlayer::~TonePlayer()
{
    killAll();
}

namespace {

// The listing of process `pid`'s playback stream once `wanted` holds for it
// (up to 10 s); empty when it never does.
template<typename Wanted>
QString sinkInputBlock(qint64 pid, Wanted wanted)
{
    // The closing quote is part of the match, so process 12 is not taken for 123.
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QString listing;
        if (pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &listing)) {
            // Splitting on the heading leaves each block starting with the stream's index, which
            // sinkInputOf then reads from the first line.
            for (const QString &block : listing.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts))
                if (block.contains(owner) && wanted(block))
                    return block;
        }
        // A failed pactl call is retried like a stream not yet listed, until the deadline passes.
        QThread::msleep(20);
    }
    return {};
}

} // namespace

QString sinkInputOf(qint64 pid)
{
    return sinkInputBlock(pid, [](const QString &) { return true; }).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool playsOnAnOutput(qint64 pid)
{
    // A stream not linked to any output is listed on sink 4294967295 (none).
    return !sinkInputBlock(pid, [](const QString &block) {
                // Both must hold in the same listing; until then the polling goes on.
                return !block.contains(QLatin1String("Sink: 4294967295")) && block.contains(QLatin1String("Corked: no"));
            }).isEmpty();
}

int recordStreamsOf(qint64 pid)
{
    QString listing;
    if (!pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}, &listing))
        return -1;
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    int streams = 0;
    for (const QString &block : listing.split(QStringLiteral("Source Output #"), Qt::SkipEmptyParts))
        streams += block.contains(owner) ? 1 : 0;
    return streams;
}

QProcess *TonePlayer::play(const char *sink, double frequency, double seconds, float amplitude, const QString &clientName)
{
    // A new number for each tone keeps a later call from overwriting a file that an earlier player
    // is still reading.
    const QString wav = QDir(m_folder).filePath(QStringLiteral("tone%1.wav").arg(++m_count));
    TestAudioFiles::writeWav(wav, TestAudioFiles::sine(frequency, seconds, 48000, amplitude), 48000, 1);
    auto player = std::make_unique<QProcess>();
    QStringList arguments{QStringLiteral("--latency-msec=20"), wav};
    // Options are put in front, so the file name stays last.
    if (sink)
        arguments.prepend(QStringLiteral("--device=") + QLatin1String(sink));
    if (!clientName.isEmpty())
        arguments.prepend(QStringLiteral("--client-name=") + clientName);
    player->start(QStringLiteral("paplay"), arguments);
    player->waitForStarted();
    // The vector holds pointers, so the returned QProcess stays where it is as more players are
    // added. It is valid until killAll.
    m_players.push_back(std::move(player));
    return m_players.back().get();
}

bool TonePlayer::played(QProcess *player, int msecs)
{
    if (player->state() != QProcess::NotRunning)
        player->waitForFinished(msecs);
    // A player that was killed or crashed does not count as played, nor does one still running
    // after the wait.
    return player->state() == QProcess::NotRunning && player->exitStatus() == QProcess::NormalExit;
}

void TonePlayer::killAll()
{
    for (auto &player : m_players) {
        player->kill();
        // Waiting lets each process end before clear() destroys its QProcess.
        player->waitForFinished();
    }
    m_players.clear();
}

} // namespace TestPulse
