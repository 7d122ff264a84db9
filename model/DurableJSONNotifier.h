#pragma once

#include <QObject>
#include <QString>

// Name under which a failed library save is announced.
inline constexpr char kBrevicantoDurableJSONWriteDidFail[] = "BrevicantoDurableJSONWriteDidFail";

// The one object that announces failed library saves, so the main window can
// show its save-failure banner. Emitted synchronously on the saving thread,
// once per failed save (a file found unreadable at launch is told about by
// whoever loaded it). A later successful save of the same file is announced
// as a recovery.
class DurableJSONNotifier : public QObject
{
    Q_OBJECT

public:
    static DurableJSONNotifier *instance();

    // Why a save failed, as far as the system tells.
    enum class Cause {
        diskFull,
        notPermitted,  // the folder or the file may not be written (mode, owner, read-only mount)
        folderMissing,
        keptAsItIs,    // the file could not be read at launch, so this run does not write it
        other,
    };
    Q_ENUM(Cause)

Q_SIGNALS:
    // Just before brevicantoDurableJSONWriteDidFail: the cause, and the
    // system's own words for it.
    void writeFailedBecause(const QString &filename, DurableJSONNotifier::Cause cause, const QString &detail);
    // `filename` is the last path component of the file, e.g. "meetings.json".
    void brevicantoDurableJSONWriteDidFail(const QString &filename);
    // The first successful save of a file whose previous save failed.
    void brevicantoDurableJSONWriteDidRecover(const QString &filename);

private:
    DurableJSONNotifier() = default;
};
