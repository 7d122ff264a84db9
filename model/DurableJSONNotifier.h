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

Q_SIGNALS:
    // `filename` is the last path component of the file, e.g. "meetings.json".
    void brevicantoDurableJSONWriteDidFail(const QString &filename);
    // The first successful save of a file whose previous save failed.
    void brevicantoDurableJSONWriteDidRecover(const QString &filename);

private:
    DurableJSONNotifier() = default;
};
