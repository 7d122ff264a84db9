/*
 * Decides from environment variables and one file lookup which services a test can use, without
 * connecting to them. Both availability checks first want the same variable to be exactly "1",
 * then look for their own service, and write `why` only when they return false.
 */
#include "TestServices.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

namespace TestServices {

bool onPipeWire()
{
    return qEnvironmentVariable("BREVICANTO_SOUND_SERVER") == QLatin1String("pipewire");
}

void chooseSoundServer()
{
    // Set before anything connects: libpulse, pactl and paplay all read it.
    if (onPipeWire())
        qputenv("PULSE_SERVER", qgetenv("BREVICANTO_PIPEWIRE_SERVER"));
}

bool pulseAvailable(QString *why)
{
    if (qEnvironmentVariable("BREVICANTO_TEST_SERVICES") != QLatin1String("1")) {
        *why = QStringLiteral("not started: run the tests through `make test`");
        return false;
    }
    // The PipeWire address may start with "unix:", which is no part of a file name: "unix:/tmp/s"
    // is looked up as "/tmp/s", while chooseSoundServer passes the address on unchanged.
    const QString socket = onPipeWire()
        ? qEnvironmentVariable("BREVICANTO_PIPEWIRE_SERVER").remove(QRegularExpression(QStringLiteral("^unix:")))
        : qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    if (socket.isEmpty() || !QFileInfo::exists(socket)) {
        *why = QStringLiteral("no sound server socket at ") + socket;
        return false;
    }
    return true;
}

bool secretServiceAvailable(QString *why)
{
    if (qEnvironmentVariable("BREVICANTO_TEST_SERVICES") != QLatin1String("1")) {
        *why = QStringLiteral("not started: run the tests through `make test`");
        return false;
    }
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
        *why = QStringLiteral("no DBUS_SESSION_BUS_ADDRESS");
        return false;
    }
    return true;
}

} // namespace TestServices
