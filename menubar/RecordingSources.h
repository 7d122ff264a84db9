#pragma once

#include <QString>

#include <functional>

class AppState;

// The two sources of a running recording as the recording panel shows them:
// each tile names the device in use and says whether it is still delivering.
class RecordingSources
{
public:
    struct Source {
        QString deviceName; // empty when the device has no name to show
        bool healthy = true;
        bool operator==(const Source &) const = default;
    };

    struct Status {
        Source microphone;
        Source systemAudio;
        bool operator==(const Status &) const = default;
    };

    struct Tile {
        QString icon;
        QString label;
        QString sub;
        bool ok = true;
        QString accessibleName;
        bool operator==(const Tile &) const = default;
    };

    // Reads the sources' status; the panel asks again every second.
    using Probe = std::function<Status()>;
    // The recorders of the application state.
    static Probe probe(AppState &state);

    static Tile microphoneTile(const Source &source);
    static Tile systemAudioTile(const Source &source);

private:
    static Tile tile(const QString &icon, const QString &label, const QString &fallbackName, const Source &source);
};
