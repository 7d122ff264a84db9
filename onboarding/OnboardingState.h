#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "speech/DownloadableModel.h"

class AppSettings;
class CalendarService;

// The state behind the first-launch flow: the step shown, what the permission
// checks found, the speech model picked, the local Ollama server found (or
// not) and the choices for notes. Nothing is written to the settings before
// finish(), which writes the choices and marks onboarding completed.
//
// On Linux nobody is asked for permission. The microphone counts as granted
// when a real input source exists and a record stream opens on it; system
// audio when the default output's monitor can be opened; the calendar once a
// calendar the user added could be read. The two audio checks open streams,
// so they run on a worker and publish here when they end. GUI thread only.
class OnboardingState : public QObject
{
    Q_OBJECT

public:
    enum class Step { welcome, permissions, transcribe, notes, assistant, privacy, ready };
    Q_ENUM(Step)
    enum class PermissionStatus { notDetermined, granted, denied, restricted };
    Q_ENUM(PermissionStatus)
    enum class NotesFallback { installOllama, appleIntelligence };
    Q_ENUM(NotesFallback)

    // What the last look for a local Ollama server found.
    struct OllamaState {
        enum class Kind { checking, detected, missing };
        Kind kind = Kind::checking;
        QStringList installed; // as the server listed them, when detected
        bool operator==(const OllamaState &) const = default;
        static OllamaState detected(QStringList names) { return {Kind::detected, std::move(names)}; }
        static OllamaState missing() { return {Kind::missing, {}}; }
    };

    static constexpr double kOllamaTimeoutSeconds = 2.0;

    // The checks the state runs; each member may be replaced (tests of the
    // on-device model's readiness). The defaults are the real ones.
    struct Checks {
        std::function<QFuture<bool>()> microphone;
        std::function<QFuture<bool>()> systemAudio;
        std::function<bool()> onDeviceModel;
        // Whether this computer can run the on-device model at all (unset: it can).
        std::function<bool()> onDeviceEligible = {};
        static Checks system();
    };

    // `calendar` may be null: the calendar then counts as not determined.
    OnboardingState(AppSettings &settings, CalendarService *calendar, Checks checks = Checks::system(),
                    QObject *parent = nullptr);

    Step step() const { return m_step; }
    PermissionStatus micStatus() const { return m_micStatus; }
    PermissionStatus systemAudioStatus() const { return m_systemAudioStatus; }
    PermissionStatus calendarStatus() const { return m_calendarStatus; }
    // Whether the user added any calendar; access is "denied" both when none
    // of the added ones can be read and when the user looked and added none.
    bool calendarsAdded() const { return m_calendarsAdded; }
    DownloadableModel transcriptionChoice() const { return m_transcriptionChoice; }
    OllamaState ollama() const { return m_ollama; }
    QString selectedOllamaModel() const { return m_selectedOllamaModel; }
    NotesFallback notesFallback() const { return m_notesFallback; }
    AppSettings &settings() const { return m_settings; }
    CalendarService *calendar() const { return m_calendar; }

    void setMicStatus(PermissionStatus status);
    void setSystemAudioStatus(PermissionStatus status);
    void setTranscriptionChoice(DownloadableModel model);
    void setSelectedOllamaModel(const QString &name);
    void setNotesFallback(NotesFallback fallback);

    // Move to the following / preceding visible step; at either end, or on a
    // step no longer visible, nothing changes.
    void next();
    void back();

    bool canContinueFromNotes() const;
    // The on-device notes model is in place and can answer (asked each time).
    bool onDeviceModelAvailable() const;
    // This computer can run the on-device model once it is downloaded.
    bool onDeviceModelEligible() const;
    // Asks the configured server for its models (2 s at most); the answer,
    // when it comes, sets ollama(). Overlapping detections: the last to end wins.
    void detectOllama();
    bool isInstalled(const QString &name) const;
    QString notesEngineSummary() const;
    // Writes the choices into the settings and marks onboarding completed.
    void finish();

    // Runs the microphone and system-audio checks (their answers arrive
    // later) and re-reads the calendar status and whether any was added.
    void refreshPermissions();
    void refreshCalendarStatus();
    // The microphone check alone, for the step's "Grant access".
    void requestMicrophone();

    // The steps shown on this computer, in flow order: the assistant step only
    // while Claude Desktop is installed (looked up each time).
    static QList<Step> visibleSteps();
    // 1-based position among the visible steps; 1 for a step not among them.
    static int stepNumber(Step step);
    // "Step 2 of 6", with " · <title>" when a title is given.
    static QString stepCaption(Step step, const std::optional<QString> &title = std::nullopt);

Q_SIGNALS:
    void stepChanged();
    void micStatusChanged();
    void systemAudioStatusChanged();
    void calendarStatusChanged();
    void calendarsAddedChanged();
    void transcriptionChoiceChanged();
    void ollamaChanged();
    void selectedOllamaModelChanged();
    void notesFallbackChanged();
    // A detection or check finished (its result may equal the previous one).
    void ollamaDetectionFinished();
    void micCheckFinished();

private:
    void setStep(Step step);
    void setCalendarStatus(PermissionStatus status);
    void setOllama(const OllamaState &state);
    void checkSystemAudio();

    AppSettings &m_settings;
    CalendarService *m_calendar;
    Checks m_checks;
    Step m_step = Step::welcome;
    PermissionStatus m_micStatus = PermissionStatus::notDetermined;
    PermissionStatus m_systemAudioStatus = PermissionStatus::notDetermined;
    PermissionStatus m_calendarStatus = PermissionStatus::notDetermined;
    bool m_calendarsAdded = false;
    DownloadableModel m_transcriptionChoice = DownloadableModel::whisper;
    OllamaState m_ollama;
    QString m_selectedOllamaModel;
    NotesFallback m_notesFallback = NotesFallback::installOllama;
};
