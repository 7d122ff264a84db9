/*
 * Drives the whole path from a meeting to its saved notes, once from an audio file and once from a
 * meeting left half finished. A rig supplies the application state, the pipeline and a local HTTP
 * server that plays the notes engine and records its requests. Both tests wait for a pipeline run
 * to end, flush the pending saves and then judge the meeting as read back from disk, so a result
 * that exists only in memory does not pass.
 */
#include <QtTest>

#include "model/SpeakerProfileStore.h"
#include "support/PipelineRig.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// An imported call runs through the real engines and ends with everything
// saved on disk: transcript, speakers, insights and the composed notes.
class TestPipelineEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void importedCallEndsWithNotesOnDisk()
    {
        PipelineRig rig;
        // An empty string means the models are ready; otherwise the text is the reason, shown as
        // the failure message.
        const QString why = rig.prepareModels();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        rig.open({});

        rig.state().importAudioFile(QUrl::fromLocalFile(rig.writeTwoVoices(u"Design review.wav"_s)));
        // The import finishes on its own time, and the meeting's id is known only once it is
        // listed, so the watch can start no earlier.
        QTRY_COMPARE_WITH_TIMEOUT(rig.state().meetings().size(), 1, 20000);
        rig.watch(rig.state().meetings().first().id);
        QVERIFY(rig.waitForRuns(1));

        // Without the flush the file could still hold an earlier stage of the meeting. A file that
        // cannot be loaded gives an empty list and fails the size check below.
        rig.state().flushSaves();
        const QList<Meeting> saved =
            DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName)).value_or(QList<Meeting>{});
        QCOMPARE(saved.size(), 1);
        const Meeting &m = saved.first();
        // The title comes from the file name "Design review.wav" without its extension.
        QCOMPARE(m.title, u"Design review"_s);
        QCOMPARE(toString(m.transcriptionStatus), toString(TranscriptionStatus::done));
        QCOMPARE(toString(m.diarizationStatus), toString(DiarizationStatus::done));
        QCOMPARE(toString(m.insightsStatus), toString(InsightsStatus::done));
        QCOMPARE(m.insightsProvider, u"ollama"_s);

        // The tiny model's words, in the first voice's stretch, now carry the resolved name.
        QVERIFY(m.transcript && !m.transcript->segments.isEmpty());
        QCOMPARE(m.transcript->segments.first().text, u"w1000"_s);
        QCOMPARE(m.transcript->segments.first().speaker, u"Ann"_s);
        // Must hold before the profile lookup further down, which dereferences this id.
        QVERIFY(m.transcript->segments.first().speakerProfileId);

        QVERIFY(m.speakerProfiles && m.speakerProfiles->size() >= 1);
        QStringList names;
        for (const MeetingSpeakerInfo &speaker : *m.speakerProfiles)
            names << speaker.name;
        QVERIFY(names.contains(u"Ann"_s));
        QCOMPARE(m.speakerCount, int(m.speakerProfiles->size()));

        QCOMPARE(m.insights->summary, u"We agreed to ship in May."_s);
        QCOMPARE(m.notes, u"## Summary\nWe agreed to ship in May."_s);
        // The notes are two lines, heading and summary, both written by the AI: the range starts
        // at 0 and its end, 2, is excluded.
        QCOMPARE(m.notesAIRanges, (QList<NoteAIRange>{{0, 2, AISection::summary}}));

        // The name in the transcript must lead to a stored profile with the same id, not merely to
        // one with the same name.
        const QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles();
        QVERIFY(std::any_of(profiles.cbegin(), profiles.cend(), [&](const SpeakerProfile &p) {
            return p.name == u"Ann"_s && p.id == *m.transcript->segments.first().speakerProfileId;
        }));

        // One request for the names, one for the notes, both with the user's model.
        const QList<TestHttpServer::Request> requests = rig.notesServer().requests("/api/chat");
        QCOMPARE(requests.size(), 2);
        for (const TestHttpServer::Request &r : requests)
            QVERIFY(r.body.contains("\"model\":\"llama3.1:8b\""));
    }

    // The program quit while the notes engine was writing: the next launch
    // repairs the meeting and asks the server for its notes, with no click.
    void notesCutOffByAQuitAreMadeAtTheNextLaunch()
    {
        PipelineRig rig;
        Meeting m;
        m.title = u"Weekly sync"_s;
        // Started 600 s ago and ended 300 s later, so the meeting is already over.
        m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
        m.endedAt = m.startedAt.addSecs(300);
        TranscriptSegment said;
        said.startTime = 1;
        said.endTime = 3;
        said.text = u"Let us ship in May."_s;
        said.speaker = u"You"_s;
        m.transcript = Transcript{{said}};
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::skipped;
        // The state a quit leaves behind: transcript finished, speaker separation skipped, notes
        // begun but never completed.
        m.insightsStatus = InsightsStatus::generating;
        rig.open({m});
        // Opening the library already turns the stale "generating" into "pending"; the retry below
        // then picks the meeting up.
        QCOMPARE(toString(rig.state().meeting(m.id)->insightsStatus), toString(InsightsStatus::pending));

        rig.pipeline().retryUnfinishedMeetings();
        QVERIFY(rig.waitForRuns(1));

        rig.state().flushSaves();
        const QList<Meeting> saved =
            DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName)).value_or(QList<Meeting>{});
        QCOMPARE(saved.size(), 1);
        QCOMPARE(toString(saved.first().insightsStatus), toString(InsightsStatus::done));
        QCOMPARE(saved.first().notes, u"## Summary\nWe agreed to ship in May."_s);
        const QList<TestHttpServer::Request> requests = rig.notesServer().requests("/api/chat");
        // One request, against two for the imported call: only the notes are asked for here, not
        // the speakers' names.
        QCOMPARE(requests.size(), 1);
        // The stored words reach the server, so the notes are made from the saved transcript.
        QVERIFY(requests.first().body.contains("Let us ship in May."));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestPipelineEndToEnd)
#include "TestPipelineEndToEnd.moc"
