#pragma once

#include <QString>

// The services `make test` starts (scripts/with-test-services): private
// PulseAudio and PipeWire servers and a D-Bus session with an unlocked Secret Service.
// A test that needs one calls the matching require* first; without the
// service the test fails rather than silently passing.
namespace TestServices {

// Whether this test runs against PipeWire's PulseAudio server (the ".pipewire"
// ctest variant) rather than PulseAudio itself. The servers answer some
// questions differently; a test that depends on an answer expects each one's.
bool onPipeWire();
// Points libpulse and the pactl/paplay a test starts at the server of this run.
void chooseSoundServer();
// True when the sound server of this run is reachable; sets `why` otherwise.
bool pulseAvailable(QString *why);
// True when the test D-Bus session (with gnome-keyring's Secret Service) is up.
bool secretServiceAvailable(QString *why);

// Name of the null sink that is the default output, its second sibling,
// and the sink whose monitor is remapped as the default (virtual) microphone.
inline constexpr const char *kDefaultSink = "test_out";
inline constexpr const char *kSecondSink = "test_out2";
inline constexpr const char *kMicFeedSink = "test_mic_feed";
inline constexpr const char *kMicSource = "test_mic";

} // namespace TestServices

#define REQUIRE_PULSE()                                                  \
    do {                                                                 \
        QString why_;                                                    \
        if (!TestServices::pulseAvailable(&why_))                        \
            QFAIL(qPrintable(QStringLiteral("test PulseAudio: ") + why_)); \
    } while (false)

#define REQUIRE_SECRET_SERVICE()                                         \
    do {                                                                 \
        QString why_;                                                    \
        if (!TestServices::secretServiceAvailable(&why_))                \
            QFAIL(qPrintable(QStringLiteral("test Secret Service: ") + why_)); \
    } while (false)
