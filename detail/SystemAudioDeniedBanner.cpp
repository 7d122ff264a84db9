/*
 * Fills a NotesBanner with fixed warning texts and connects its button to the caller's function
 * or, without one, to openSoundSettings. That default goes through a list of settings programs and
 * starts the first one it finds.
 */
#include "detail/SystemAudioDeniedBanner.h"

#include <QAbstractButton>

#include "platform/DesktopLauncher.h"

SystemAudioDeniedBanner::SystemAudioDeniedBanner(Opener open, QWidget *parent)
    : NotesBanner(Content{.symbol = QStringLiteral("speaker.slash.fill"),
                          .symbolSize = 13,
                          .symbolTint = PLColorToken::warn,
                          .title = QString::fromUtf8(kTitle),
                          .titleFont = titleFont(),
                          .body = QString::fromUtf8(kBody),
                          .textSpacing = 3,
                          .rowSpacing = 8,
                          .buttonText = QString::fromUtf8(kButton),
                          .buttonPlace = ButtonPlace::belowTexts},
                  Look{.fill = PLColorToken::warn, .fillOpacity = 0.08}, parent)
{
    setObjectName(QStringLiteral("systemAudioDeniedBanner"));
    // The opener is moved into the lambda and lives as long as the connection; whether it is empty
    // is tested at each click.
    connect(button(), &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
        else
            openSoundSettings();
    });
}

void SystemAudioDeniedBanner::openSoundSettings()
{
    // The order decides when several are installed. Each program carries its own arguments, since
    // the way to name the sound page differs.
    const struct {
        const char *program;
        QStringList arguments;
    } candidates[] = {
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"pavucontrol", {}},
    };
    for (const auto &candidate : candidates) {
        // An empty path moves on to the next candidate.
        const QString program = DesktopLauncher::findOnPath(QString::fromLatin1(candidate.program));
        if (!program.isEmpty()) {
            DesktopLauncher::startDetached(program, candidate.arguments);
            return;
        }
    }
}
