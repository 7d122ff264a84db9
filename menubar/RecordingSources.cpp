/*
 * Turns the state of the two recorders into the texts and flags that the source tiles show. A
 * probe reads both recorders into a Status, and the tile functions turn each Source into a Tile
 * without touching the recorders.
 */
#include "menubar/RecordingSources.h"

#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "state/AppState.h"

RecordingSources::Probe RecordingSources::probe(AppState &state)
{
    // The state is captured by reference and read anew on each call, so it must outlive every copy
    // of the probe.
    return [&state] {
        Status status;
        status.microphone = {state.micRecorder().deviceName(), state.micRecorder().isHealthy()};
        status.systemAudio = {state.systemRecorder().deviceName(), state.systemRecorder().isHealthy()};
        return status;
    };
}

RecordingSources::Tile RecordingSources::microphoneTile(const Source &source)
{
    return tile(QStringLiteral("mic.fill"), QStringLiteral("MICROPHONE"), QStringLiteral("Default input"), source);
}

RecordingSources::Tile RecordingSources::systemAudioTile(const Source &source)
{
    return tile(QStringLiteral("speaker.wave.2.fill"), QStringLiteral("SYSTEM AUDIO"), QStringLiteral("Default output"),
                source);
}

RecordingSources::Tile RecordingSources::tile(const QString &icon, const QString &label, const QString &fallbackName,
                                              const Source &source)
{
    // The fallback stands in for an empty device name in both the visible and the accessible text.
    const QString name = source.deviceName.isEmpty() ? fallbackName : source.deviceName;
    Tile tile{icon, label, name, source.healthy, {}};
    // The word comes first so that a long device name cannot push it out of the tile.
    if (!source.healthy)
        tile.sub = QStringLiteral("issue \u00B7 ") + name;
    // An unhealthy microphone named "USB Mic" gives the sub "issue · USB Mic" and the accessible
    // name "microphone: USB Mic, not recording".
    tile.accessibleName = label.toLower() + QStringLiteral(": ") + name
        + (source.healthy ? QStringLiteral(", recording") : QStringLiteral(", not recording"));
    return tile;
}
