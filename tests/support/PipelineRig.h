#pragma once

// The whole processing pipeline on its real engines: whisper.cpp on a tiny
// random-weight model, sherpa-onnx diarization on tiny generated speaker
// models, and the Ollama notes engine talking to a loopback server. Used by
// the end-to-end test and the pipeline benchmark. Header only: its users link
// the state library.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "platform/DefaultsStore.h"
#include "speech/DiarizationService.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/TranscriptionService.h"
#include "speech/WhisperCppEngine.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "support/GgmlTestModels.h"
#include "support/SpeakerModels.h"
#include "support/TestAudioFiles.h"
#include "support/TestHttpServer.h"

class PipelineRig
{
public:
    // The notes server's one answer reads both as a speaker-name map and as
    // insights, so the order of the two requests does not matter.
    static constexpr const char *kNotesReply =
        "{\"message\":{\"role\":\"assistant\",\"content\":"
        "\"{\\\"Speaker 1\\\": \\\"Ann\\\", \\\"summary\\\": \\\"We agreed to ship in May.\\\"}\"},\"done\":true}";

    // When each step of the last run finished, in milliseconds from its start.
    struct StepTimes {
        qint64 transcribed = -1;
        qint64 diarized = -1;
        qint64 named = -1; // insight generation started: names are in
        qint64 saved = -1;
    };

    PipelineRig()
    {
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("BREVICANTO_ENGINE_THREADS", "2");
        m_defaults = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        m_notesServer.respond("POST", "/api/chat", 200, kNotesReply);
        m_settings->setProvider(LLMProvider::ollama);
        m_settings->setOllamaModel(QStringLiteral("llama3.1:8b"));
        m_settings->setOllamaBaseURL(m_notesServer.baseAddress());
    }

    // Writes the models; empty on success, else why not.
    QString prepareModels()
    {
        const QString whisperModel = m_dir.filePath(QStringLiteral("tiny-whisper.bin"));
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QString why;
        if (!GgmlTestModels::writeWhisperModel(whisperModel, dims, &why))
            return why;
        const QString speakers = m_dir.filePath(QStringLiteral("speakers"));
        if (QString error = SpeakerModels::generate(speakers); !error.isEmpty())
            return error;
        m_engines.whisper = std::make_shared<TranscriptionService>(std::make_shared<WhisperCppEngine>(whisperModel));
        m_engines.parakeet = std::make_shared<ParakeetTranscriptionService>();
        auto diarization = std::make_shared<DiarizationService>(
            DiarizationService::ModelFiles{speakers + QStringLiteral("/segmentation.onnx"),
                                           speakers + QStringLiteral("/embedding.onnx")},
            2);
        m_engines.diarize = [diarization](const QString &path, const std::optional<DiarizationHint> &hint) {
            return diarization->diarizeAsync(path, hint);
        };
        return {};
    }

    // 24 s of two alternating voices, 16 kHz mono.
    QString writeTwoVoices(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        TestAudioFiles::writeWav(path, SpeakerModels::alternatingVoices(4, 6.0), 16000);
        return path;
    }

    // A stopped recording: the user's microphone and the two voices of the call.
    Meeting recordedMeeting()
    {
        const QString recordings = MeetingStore::recordingsDirectory().valueOr(m_dir.path());
        Meeting m;
        m.title = QStringLiteral("Weekly sync");
        m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        m.endedAt = m.startedAt.addSecs(24);
        const QString mic = recordings + QStringLiteral("/sync.wav");
        TestAudioFiles::writeWav(mic, TestAudioFiles::sine(200, 24.0, 16000, 0.3f), 16000);
        m.micAudioURL = QUrl::fromLocalFile(mic);
        const QString system = recordings + QStringLiteral("/sync.system.wav");
        QFile::copy(writeTwoVoices(QStringLiteral("call.wav")), system);
        m.systemAudioURL = QUrl::fromLocalFile(system);
        return m;
    }

    // The state and pipeline over a library holding `meetings`.
    void open(const QList<Meeting> &meetings)
    {
        if (!meetings.isEmpty())
            DurableJSON::save(meetings, MeetingStore::filePath(MeetingStore::kMeetingsFileName));
        m_state = std::make_unique<AppState>(*m_settings, *m_defaults);
        m_pipeline = std::make_unique<MeetingPipeline>(*m_state, *m_settings, m_engines);
        m_pipeline->follow(*m_state);
        QObject::connect(m_state.get(), &AppState::meetingsChanged, m_state.get(), [this] { noteProgress(); });
        QObject::connect(m_pipeline.get(), &MeetingPipeline::runEnded, m_pipeline.get(), [this] { ++m_runsEnded; });
    }

    // Runs the pipeline as a stopped recording does and waits for its end.
    bool processAndWait(const QUuid &meetingId, int timeoutMs = 120000)
    {
        const int before = m_runsEnded;
        m_watched = meetingId;
        m_times = {};
        m_sawDiarizing = false;
        m_clock.start();
        m_pipeline->processMeeting(meetingId);
        return waitForRuns(before + 1, timeoutMs);
    }

    bool waitForRuns(int count, int timeoutMs = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_runsEnded < count && waited.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_runsEnded >= count;
    }

    void watch(const QUuid &meetingId)
    {
        m_watched = meetingId;
        m_times = {};
        m_sawDiarizing = false;
        m_clock.start();
    }

    AppState &state() { return *m_state; }
    MeetingPipeline &pipeline() { return *m_pipeline; }
    AppSettings &settings() { return *m_settings; }
    TestHttpServer &notesServer() { return m_notesServer; }
    const StepTimes &times() const { return m_times; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    void noteProgress()
    {
        const std::optional<Meeting> m = m_state->meeting(m_watched);
        if (!m || !m_clock.isValid())
            return;
        const qint64 now = m_clock.elapsed();
        if (m_times.transcribed < 0 && m->transcriptionStatus == TranscriptionStatus::done)
            m_times.transcribed = now;
        if (m->diarizationStatus == DiarizationStatus::diarizing)
            m_sawDiarizing = true;
        else if (m_times.diarized < 0 && m_sawDiarizing)
            m_times.diarized = now;
        if (m_times.named < 0 && m->insightsStatus == InsightsStatus::generating)
            m_times.named = now;
        if (m_times.saved < 0 && m_times.named >= 0 && m->insightsStatus != InsightsStatus::generating)
            m_times.saved = now;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    TestHttpServer m_notesServer;
    MeetingPipeline::Engines m_engines;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MeetingPipeline> m_pipeline;
    QUuid m_watched;
    QElapsedTimer m_clock;
    StepTimes m_times;
    bool m_sawDiarizing = false;
    int m_runsEnded = 0;
};
