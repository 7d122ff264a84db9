#pragma once

#include <QString>
#include <QStringList>

// The desktop's sound settings, where a person picks and checks the
// microphone and the output: the first of pavucontrol, GNOME's and KDE's
// settings that is installed.
namespace DesktopSoundSettings {

struct Program {
    QString path;
    QStringList arguments;
};

// The program to start, or an empty path when none is installed.
Program find();
// Starts it; false when none is installed or it would not start.
bool open();

} // namespace DesktopSoundSettings
