#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Drives the test PulseAudio server from a test: pactl commands and tones
// played into its null sinks (the default output, or the sink that feeds the
// virtual microphone).
namespace TestPulse {

// Runs pactl; false when it fails. `output` receives its trimmed stdout.
bool pactl(const QStringList &arguments, QString *output = nullptr);
// The index of the playback stream of process `pid`, waiting for it to
// appear (up to 10 s); empty when it does not.
QString sinkInputOf(qint64 pid);
// Whether the playback stream of process `pid` is on an output and not
// corked, waiting for it (up to 10 s).
bool playsOnAnOutput(qint64 pid);
// How many record streams process `pid` has on the server now; -1 when
// pactl fails.
int recordStreamsOf(qint64 pid);

// Plays sine tones through paplay. Players still running are killed when the
// object goes.
class TonePlayer {
public:
    explicit TonePlayer(QString folder);
    ~TonePlayer();
    TonePlayer(const TonePlayer &) = delete;
    TonePlayer &operator=(const TonePlayer &) = delete;

    // Starts a tone into `sink` (the default output, following its changes,
    // when null); returns the running player. `clientName` names the player
    // to the server: a player the test moves gets a name of its own, so the
    // server's memory of where it was moved binds no other.
    QProcess *play(const char *sink, double frequency, double seconds, float amplitude = 0.5f,
                   const QString &clientName = {});
    // Whether `player` has played its tone to the end, waiting up to `msecs`.
    // A player that ended while the test's event loop ran counts as played:
    // QProcess::waitForFinished says false for a process already finished.
    static bool played(QProcess *player, int msecs);
    void killAll();

private:
    QString m_folder;
    int m_count = 0;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

} // namespace TestPulse
