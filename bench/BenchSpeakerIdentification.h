#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

#include "bench/BenchClock.h"
#include "bench/BenchHourMeeting.h"
#include "bench/BenchModels.h"
#include "model/TranscriptSegment.h"
#include "speech/BatchTranscriptionService.h"
#include "speech/DiarizationService.h"
#include "speech/SpeakerAttribution.h"
#include "support/TestAudioFiles.h"

// Speaker identification as the pipeline runs it after transcription:
// DiarizationService on the system-audio track (on its worker thread, with
// the program's thread count), then SpeakerAttribution over the meeting's
// transcript and the stored voices. The models are the full-size
// random-weight ones of bench/BenchModels.h.

// Wall and CPU (every thread of the process) time of one step.
struct StepCost
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

template<typename Step>
StepCost timedStep(Step &&step)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = processCpuSeconds();
    step();
    return {double(clock.nsecsElapsed()) / 1e9, processCpuSeconds() - cpu};
}

// What transcription gives the meeting, for attribution: each voiced turn
// cut into segments of at most five seconds, "You" on the microphone track
// and "Others" on the system track, by start time.
inline QList<TranscriptSegment> turnTranscript(const HourMeeting &meeting)
{
    constexpr double kLongest = 5.0;
    QList<TranscriptSegment> segments;
    const auto add = [&](const QList<HourMeeting::Turn> &turns, const QString &label) {
        for (const HourMeeting::Turn &turn : turns) {
            for (double at = turn.start; at < turn.end; at += kLongest) {
                TranscriptSegment segment;
                segment.startTime = at;
                segment.endTime = std::min(turn.end, at + kLongest);
                segment.speaker = label;
                segment.text = QStringLiteral("We should ship the release on Friday, after the review.");
                segments.append(segment);
            }
        }
    };
    add(meeting.micTurns, BatchTranscriptionService::kMicrophoneLabel);
    add(meeting.systemTurns, BatchTranscriptionService::kSystemAudioLabel);
    std::stable_sort(segments.begin(), segments.end(), [](const TranscriptSegment &a, const TranscriptSegment &b) {
        return a.startTime < b.startTime;
    });
    return segments;
}

// The service on the full-size models, models loaded; run() is one pass of
// the stage over a meeting.
class SpeakerIdentificationRig
{
public:
    struct Run
    {
        StepCost readAudio;  // decoding the track to 16 kHz, measured on its own (part of diarize)
        StepCost diarize;    // DiarizationService::diarize: reading, speaker pass, one voice per speaker
        StepCost attribute;  // SpeakerAttribution::attributeSpeakers with the profile file
        qsizetype diarizedSegments = 0;
        qsizetype voices = 0;
        qsizetype speakers = 0;  // in the meeting's speaker list
        QString error;           // set when the stage failed
    };

    // Writes the models when they are not in the cache and loads them (timed
    // in `loading`) for `engineThreads` threads; `why` tells why not when false.
    bool prepare(QString *why, int engineThreads = DiarizationService::kEngineThreads)
    {
        const QString models = fullSizeSpeakerModels(why);
        if (models.isEmpty())
            return false;
        m_modelsMiB = modelSizeMiB(models);
        m_service = std::make_unique<DiarizationService>(DiarizationService::ModelFiles{
            models + QStringLiteral("/segmentation.onnx"), models + QStringLiteral("/embedding.onnx")}, engineThreads);
        // The first call loads the models; a second of silence makes it short.
        const QString silence = benchCacheFile(QStringLiteral("silence-1s-16k.wav"));
        if (!TestAudioFiles::writeWav(silence, std::vector<float>(HourMeeting::kRate, 0.0f), HourMeeting::kRate)) {
            *why = QStringLiteral("could not write %1").arg(silence);
            return false;
        }
        const DiarizationService::Outcome outcome = diarize(silence, &loading);
        if (!outcome) {
            *why = outcome.error();
            return false;
        }
        return true;
    }

    // One pass over `meeting` with `transcript`, the stored voices starting
    // from an empty profile file.
    Run run(const HourMeeting &meeting, const QList<TranscriptSegment> &transcript)
    {
        Run run;
        run.readAudio = timedStep([&] { (void)DiarizationService::loadAudioSamples(meeting.system); });
        const DiarizationService::Outcome outcome = diarize(meeting.system, &run.diarize);
        if (!outcome) {
            run.error = outcome.error();
            return run;
        }
        run.diarizedSegments = outcome.value().segments.size();
        run.voices = outcome.value().speakerEmbeddings.size();
        QTemporaryDir profiles;
        SpeakerAttribution::Result attributed;
        run.attribute = timedStep([&] {
            attributed = SpeakerAttribution::attributeSpeakers(transcript, outcome.value(), SpeakerProfileStore::shared(),
                                                               {}, profiles.filePath(QStringLiteral("speakers.json")));
        });
        run.speakers = attributed.speakers.size();
        return run;
    }

    // The service's diarization of one file, on its worker thread as the
    // pipeline asks for it.
    DiarizationService::Outcome diarize(const QString &audioPath, StepCost *cost)
    {
        DiarizationService::Outcome outcome = QString();
        *cost = timedStep([&] { outcome = m_service->diarizeAsync(audioPath, std::nullopt).result(); });
        return outcome;
    }

    StepCost loading;

    double modelsMiB() const { return m_modelsMiB; }

private:
    std::unique_ptr<DiarizationService> m_service;
    double m_modelsMiB = 0;
};
