#pragma once

#include <functional>

#include "detail/NotesBanner.h"

// Above the notes of the running recording when only the microphone is
// recorded, with a link to the desktop's sound settings.
class SystemAudioDeniedBanner : public NotesBanner
{
    Q_OBJECT

public:
    using Opener = std::function<void()>;

    static constexpr const char *kTitle = "Only your microphone is being recorded.";
    static constexpr const char *kBody =
        "System audio capture isn’t available, so other participants won’t be transcribed. Check the sound "
        "output in the desktop's settings, then start a new recording.";
    static constexpr const char *kButton = "Open the desktop's settings → Sound";

    // `open` runs on the button; empty: openSoundSettings.
    explicit SystemAudioDeniedBanner(Opener open = {}, QWidget *parent = nullptr);

    // Starts the desktop's sound settings (GNOME, KDE Plasma, else the
    // PulseAudio volume control) when one is installed; does nothing otherwise.
    static void openSoundSettings();
};
