#pragma once

#include <QWidget>

#include <functional>

class OnbBody;
class OnbPermissionRow;
class OnbPrimaryButton;
class OnboardingState;

// The permissions step: the microphone, the system audio and the calendar,
// each with what its check found. Linux asks no one, so "Grant access" runs
// the check again (the microphone) or asks for a calendar to be added; a
// failed check offers the settings that fix it. "Continue" waits for the
// microphone.
class OnbStep2Permissions : public QWidget
{
    Q_OBJECT

public:
    struct Links {
        std::function<void()> openSoundSettings;    // the desktop's sound settings
        std::function<void()> openCalendarSettings; // where calendars are added
    };

    OnbStep2Permissions(OnboardingState &state, Links links, QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbPermissionRow *microphoneRow() const { return m_microphone; }
    OnbPermissionRow *systemAudioRow() const { return m_systemAudio; }
    OnbPermissionRow *calendarRow() const { return m_calendar; }
    OnbPrimaryButton *continueButton() const { return m_continue; }

private:
    void follow();

    OnboardingState &m_state;
    OnbBody *m_body = nullptr;
    OnbPermissionRow *m_microphone = nullptr;
    OnbPermissionRow *m_systemAudio = nullptr;
    OnbPermissionRow *m_calendar = nullptr;
    OnbPrimaryButton *m_continue = nullptr;
};
