#include "platform/DesktopSoundSettings.h"

#include "platform/DesktopLauncher.h"

namespace DesktopSoundSettings {

Program find()
{
    const struct {
        const char *name;
        QStringList arguments;
    } candidates[] = {
        {"pavucontrol", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
    };
    for (const auto &candidate : candidates) {
        const QString path = DesktopLauncher::findOnPath(QString::fromLatin1(candidate.name));
        if (!path.isEmpty())
            return {path, candidate.arguments};
    }
    return {};
}

bool open()
{
    const Program program = find();
    return !program.path.isEmpty() && DesktopLauncher::startDetached(program.path, program.arguments).isEmpty();
}

} // namespace DesktopSoundSettings
