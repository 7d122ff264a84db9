#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "design/PLMotion.h"
#include "detail/InsightsBanner.h"
#include "detail/NotesEmptyHint.h"
#include "detail/NotesHeroPane.h"
#include "detail/ProcessingPipelineStrip.h"
#include "detail/TrackLeftOutBanner.h"
#include "editor/RichNoteEditor.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kNeverByItself = std::chrono::hours(1);

} // namespace

// The notes pane over the real application state on a library of its own:
// what it saves, when, and when notes from elsewhere replace what it shows.
class TestNotesHeroPane : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<RecordableState> m_state;
    std::unique_ptr<NotesHeroPane> m_pane;
    QList<QUuid> m_generateCalls;

    static Meeting finished(const QString &title, const QString &notes)
    {
        Meeting m;
        m.title = title;
        m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());
        m.endedAt = m.startedAt.addSecs(1800);
        m.transcript = Transcript{{{.startTime = 0, .endTime = 2, .speaker = u"You"_s, .text = u"We ship in May."_s}}};
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::done;
        m.insights = MeetingInsights{.summary = u"Shipping."_s};
        m.insightsStatus = InsightsStatus::done;
        m.notes = notes;
        return m;
    }

    void open(const QList<Meeting> &library)
    {
        QVERIFY(m_home->writeMeetings(library));
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
        QCOMPARE(m_state->meetings().size(), library.size());
        m_pane = std::make_unique<NotesHeroPane>(*m_state, [this](const QUuid &id) { m_generateCalls.append(id); });
        m_pane->resize(1000, 700);
        m_pane->setMeeting(library.first());
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    // Types at the end of the notes, as a person would.
    void typeAtEnd(const QString &text)
    {
        RichNoteEditor *editor = m_pane->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
        QCoreApplication::processEvents(); // the editor's write-back of the keystrokes
    }

    Meeting stored(const QUuid &id) const { return m_state->meeting(id).value(); }

    // The meeting's notes as "meetings.json" holds them once every save is written.
    QString notesOnDisk(const QUuid &id) const
    {
        m_state->flushSaves();
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            return u"<unreadable>"_s;
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
            if (value[u"id"_s].toString() == id.toString(QUuid::WithoutBraces).toUpper())
                return value[u"notes"_s].toString();
        }
        return u"<missing>"_s;
    }

private Q_SLOTS:
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_generateCalls.clear();
    }

    void cleanup()
    {
        m_pane.reset();
        m_state.reset();
        m_home.reset();
    }

    void openingShowsTheStoredNotesAndSavesNothing()
    {
        Meeting m = finished(u"Review"_s, u"## Summary\nShipping.\n\n- mine"_s);
        m.notesAIRanges = {{.startLine = 0, .endLine = 2, .section = AISection::summary}};
        open({m});
        QSignalSpy after(m_state.get(), &AppState::meetingsChanged);
        QCOMPARE(m_pane->editor()->notes().text, m.notes);
        QCOMPARE(m_pane->editor()->notes().ranges, m.notesAIRanges);
        QCOMPARE(m_pane->draft().ranges, m.notesAIRanges);
        QCOMPARE(m_pane->placeholder(), u"Type your notes…"_s);
        QCoreApplication::processEvents();
        QVERIFY(!m_pane->hasPendingSave());
        QVERIFY(!m_state->librarySaves().hasUnsavedChanges());
        QCOMPARE(after.count(), 0);
    }

    // A transcript made without the track that could not be read says so
    // above the notes, with the reason, and stops saying it once a new
    // transcription has them both.
    void aTrackLeftOutShowsAboveTheNotes()
    {
        const QString reason =
            u"The system audio track could not be read and was left out (Invalid data found when processing input)."_s;
        Meeting m = finished(u"Cut short"_s, u"mine"_s);
        m.transcriptionError = reason;
        open({m});
        auto *banner = m_pane->findChild<TrackLeftOutBanner *>();
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->title(), u"Part of this recording is not in the transcript."_s);
        QCOMPARE(banner->body(), std::optional(reason));

        m_state->updateMeeting(m.id, [](Meeting &changed) { changed.transcriptionError.reset(); });
        QTRY_VERIFY(!m_pane->findChild<TrackLeftOutBanner *>() || !m_pane->findChild<TrackLeftOutBanner *>()->isVisible());
    }

    // A burst of typing reaches the library as one save once typing pauses,
    // or at once when the pane hides (the window closes) or goes.
    // A meeting whose notes the program's end cut off at launch after
    // launch: the launch that gives up on them says why above the notes,
    // and Try Again asks for them once more.
    void notesGivenUpAtLaunchOfferTryAgain()
    {
        Meeting m = finished(u"Crashing notes"_s, QString());
        m.insights.reset();
        m.insightsStatus = InsightsStatus::generating;
        // Two launches before found the notes request cut off, and so does this one.
        const QString id = m.id.toString(QUuid::WithoutBraces);
        QVERIFY(m_home->defaults.setStringList(QString::fromLatin1(AppState::kInterruptedNotesKey), {id, id}));
        QVERIFY(m_home->defaults.setStringList(QString::fromLatin1(AppState::kNotesRequestsKey), {id}));
        open({m});
        m_pane->setMeeting(stored(m.id));

        auto *banner = m_pane->findChild<InsightsBanner *>();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible()); // shown once the layout takes it
        QCOMPARE(banner->title(), u"Couldn’t generate insights"_s);
        QCOMPARE(banner->body(), std::optional(QString::fromLatin1(AppState::kRepeatedlyInterruptedNotesError)));
        QCOMPARE(banner->button()->text(), u"Try Again"_s);
        QVERIFY(m_generateCalls.isEmpty());
        QTest::mouseClick(banner->button(), Qt::LeftButton);
        QCOMPARE(m_generateCalls, QList<QUuid>{m.id});
    }

    void typingIsSavedOnceWhenItPauses()
    {
        const Meeting m = finished(u"Review"_s, u"- first"_s);
        open({m});
        m_pane->setSaveDelay(kNeverByItself);
        QSignalSpy changes(m_state.get(), &AppState::meetingsChanged);
        typeAtEnd(u" thought"_s);
        typeAtEnd(u", and more"_s);
        QVERIFY(m_pane->hasPendingSave());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(stored(m.id).notes, u"- first"_s);

        m_pane->hide();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(stored(m.id).notes, u"- first thought, and more"_s);
        QCOMPARE(notesOnDisk(m.id), u"- first thought, and more"_s);

        // On its own the save follows the pause.
        m_pane->show();
        m_pane->setSaveDelay(NotesHeroPane::kSaveDelay);
        typeAtEnd(u"!"_s);
        QTRY_COMPARE_WITH_TIMEOUT(stored(m.id).notes, u"- first thought, and more!"_s, 20000);

        // The pane going writes what was typed last.
        m_pane->setSaveDelay(kNeverByItself);
        typeAtEnd(u"?"_s);
        m_pane.reset();
        QCOMPARE(notesOnDisk(m.id), u"- first thought, and more!?"_s);
    }

    void anotherMeetingTakesTheDraftAlong()
    {
        const Meeting a = finished(u"A"_s, u"- a"_s);
        const Meeting b = finished(u"B"_s, u"- b"_s);
        open({a, b});
        m_pane->setSaveDelay(kNeverByItself);
        typeAtEnd(u"1"_s);
        m_pane->setMeeting(b);
        QCOMPARE(stored(a.id).notes, u"- a1"_s);
        QCOMPARE(stored(b.id).notes, u"- b"_s);
        QCOMPARE(m_pane->editor()->notes().text, u"- b"_s);
        QVERIFY(!m_pane->hasPendingSave());
        QCOMPARE(notesOnDisk(a.id), u"- a1"_s);
    }

    // The empty-notes hint's button generates notes through the real
    // pipeline and notes engine; the composed notes replace what is shown.
    void generatedNotesReplaceTheDraft()
    {
        TestHttpServer notesServer;
        notesServer.respond("POST", "/api/chat", 200,
                            "{\"message\":{\"role\":\"assistant\",\"content\":"
                            "\"{\\\"summary\\\": \\\"We agreed to ship in May.\\\"}\"},\"done\":true}");
        m_home->settings.setProvider(LLMProvider::ollama);
        m_home->settings.setOllamaModel(u"llama3.1:8b"_s);
        m_home->settings.setOllamaBaseURL(notesServer.baseAddress());

        Meeting m = finished(u"Review"_s, QString());
        m.insights.reset();
        m.insightsStatus = InsightsStatus::skipped;
        open({m});
        MeetingPipeline pipeline(*m_state, m_home->settings, MeetingPipeline::Engines{});
        QCOMPARE(m_pane->status().emptyHint, true);
        auto *hint = m_pane->findChild<NotesEmptyHint *>();
        QVERIFY(hint && hint->isVisible());
        QCOMPARE(hint->title(), u"Notes weren't generated yet"_s);

        QTest::mouseClick(hint->button(), Qt::LeftButton);
        QCOMPARE(m_generateCalls, QList<QUuid>{m.id});
        pipeline.generateNotes(m.id);
        QTRY_COMPARE_WITH_TIMEOUT(toString(stored(m.id).insightsStatus), u"done"_s, 30000);

        const Meeting composed = stored(m.id);
        QVERIFY(composed.notes.startsWith(u"## Summary\nWe agreed to ship in May."_s));
        QVERIFY(!composed.notesAIRanges.isEmpty());
        QCOMPARE(m_pane->editor()->notes().text, composed.notes);
        QCOMPARE(m_pane->editor()->notes().ranges, composed.notesAIRanges);
        QCOMPARE(m_pane->draft().text, composed.notes);
        QVERIFY(!m_pane->status().emptyHint);
        QTRY_VERIFY(!m_pane->findChild<NotesEmptyHint *>());
        QVERIFY(!m_pane->hasPendingSave());
    }

    // While recording, the draft is the notes: nothing from elsewhere replaces
    // it, and the stop keeps what was typed a moment before.
    void theRecordingKeepsItsDraft()
    {
        Meeting m;
        m.title = u"Live"_s;
        m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());
        open({m});
        m_state->setActiveMeetingId(m.id);
        m_state->setRecordingState(RecordingState::recording(m.startedAt));
        QVERIFY(m_pane->placeholder().startsWith(u"Write what you want to remember."_s));
        QVERIFY(m_pane->status().autoSavedRow);
        QVERIFY(!m_pane->status().pipelineStrip);
        QVERIFY(m_pane->findChild<QWidget *>(u"autoSavedRow"_s)->isVisible());
        QVERIFY(!m_pane->findChild<ProcessingPipelineStrip *>()->isVisible());

        m_pane->setSaveDelay(kNeverByItself);
        typeAtEnd(u"decide budget"_s);
        m_state->updateMeeting(m.id, [](Meeting &meeting) { meeting.notes = u"from elsewhere"_s; });
        QCOMPARE(m_pane->draft().text, u"- decide budget"_s);
        QCOMPARE(m_pane->editor()->notes().text, u"- decide budget"_s);

        // The stop request: the live notes hold the typing before the stop stores them.
        m_state->setRecordingState(RecordingState::processing());
        QCOMPARE(m_state->activeNotes(), u"- decide budget"_s);
        QCOMPARE(stored(m.id).notes, u"- decide budget"_s);
        QVERIFY(m_pane->status().pipelineStrip);
        QVERIFY(!m_pane->status().autoSavedRow);
    }

    void aSaveForAMeetingNoLongerThereChangesNothing()
    {
        const Meeting a = finished(u"A"_s, u"- a"_s);
        const Meeting b = finished(u"B"_s, u"- b"_s);
        open({a, b});
        m_pane->setSaveDelay(kNeverByItself);
        typeAtEnd(u"x"_s);
        m_state->deleteMeeting(a.id);
        m_pane->flushDraft();
        QCOMPARE(m_state->meetings().size(), 1);
        QCOMPARE(stored(b.id).notes, u"- b"_s);
    }
};

BREVICANTO_TEST_MAIN(TestNotesHeroPane)
#include "TestNotesHeroPane.moc"
