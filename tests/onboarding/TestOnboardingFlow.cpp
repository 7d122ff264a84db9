/*
 * Drives the onboarding window as a user would, with clicks and key presses on the page shown, and
 * reads the outcome back from the flow's state, the sidebar rows and the settings. A fresh rig is
 * built before each test and dropped after it, so no test sees the settings of another. Four tests
 * hand in prepared answers for the permission checks; the other two let the system checks ask the
 * sound server named by PULSE_SERVER. The assistant's presence and the server address are set
 * before the flow is made, because its pages and checks depend on them.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "integrations/CalendarService.h"
#include "design/PLTextLabel.h"
#include "integrations/CalendarSettings.h"
#include "design/MenuLabel.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbPermissionRow.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbStep1Welcome.h"
#include "onboarding/OnbStep2Permissions.h"
#include "onboarding/OnbStep6Ready.h"
#include "onboarding/OnbStepRow.h"
#include "onboarding/OnbStepSidebar.h"
#include "onboarding/OnboardingFlow.h"
#include "speech/ModelDownloadManager.h"
#include "OnboardingRig.h"
#include "support/TestMain.h"

using Step = OnboardingState::Step;
using Status = OnboardingState::PermissionStatus;
using RowState = OnbStepSidebar::RowState;
using RowAccessory = OnbPermissionRow::Accessory;

namespace {

// Points PULSE_SERVER at nothing until restored.
struct NoSoundServer {
    // Read before the constructor body overwrites the variable. qgetenv gives an empty array for
    // an unset variable as well as an empty one, so restore() turns both into unset.
    QByteArray saved = qgetenv("PULSE_SERVER");
    explicit NoSoundServer(const QString &path) { qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(path)); }
    ~NoSoundServer() { restore(); }
    // May be called early to bring the server back in the middle of a test; the destructor then
    // runs it again with the same saved value and changes nothing further.
    void restore()
    {
        if (saved.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
    }
};

// Lists the states in the order findChildren returns the rows, which the comparisons take as top
// to bottom. Rows count only while visible on screen, so the list is empty until the window has
// been shown.
QList<RowState> rowStates(const OnbStepSidebar *sidebar)
{
    QList<RowState> states;
    for (const OnbStepRow *row : sidebar->findChildren<OnbStepRow *>())
        if (row->isVisible())
            states.append(row->row().state);
    return states;
}

} // namespace

class TestOnboardingFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<OnboardingRig> m_rig;
    // Borrowed from m_rig and valid only between init() and cleanup().
    OnboardingTestHome *m_home = nullptr;

    // Without an argument the system checks are used, and those depend on the sound server and
    // take time to answer.
    OnboardingFlow *makeFlow(OnboardingState::Checks checks = OnboardingState::Checks::system())
    {
        return &m_rig->makeFlow(std::move(checks));
    }

    template <typename Page>
    Page *page() const
    {
        return m_rig->page<Page>();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so both sidebar
    // rows start from a new home.
    void init()
    {
        m_rig = std::make_unique<OnboardingRig>();
        m_home = &m_rig->home;
    }

    void cleanup()
    {
        // The home is part of the rig, so the pointer to it is cleared along with it.
        m_rig.reset();
        m_home = nullptr;
    }

    void sidebarShowsProgress_data()
    {
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<QStringList>("labels");
        // The label list gives the expected order and also the expected count: 6 without the
        // assistant, 7 with it.
        QTest::newRow("six steps") << false
                                   << QStringList{"Welcome", "Permissions", "Transcription", "Notes engine", "Privacy", "Ready"};
        QTest::newRow("seven steps") << true
                                     << QStringList{"Welcome", "Permissions", "Transcription", "Notes engine",
                                                    "Assistant", "Privacy", "Ready"};
    }
    void sidebarShowsProgress()
    {
        QFETCH(bool, assistant);
        QFETCH(QStringList, labels);
        m_home->setAssistantInstalled(assistant);
        OnboardingFlow *flow = makeFlow(answeredChecks(true, true));
        flow->show();
        // rowStates() skips rows that are not visible, so the window has to be up before the
        // states are compared.
        QVERIFY(QTest::qWaitForWindowExposed(flow));
        OnbStepSidebar *sidebar = flow->sidebar();
        QStringList shown;
        QList<int> numbers;
        for (const auto &row : sidebar->shownRows()) {
            shown.append(row.label);
            numbers.append(row.number);
        }
        QCOMPARE(shown, labels);
        // Numbers follow the rows shown rather than fixed steps: Ready is 6 without the assistant
        // and 7 with it.
        QCOMPARE(numbers.last(), labels.size());
        QList<RowState> expected(labels.size(), RowState::upcoming);
        expected[0] = RowState::current;
        QCOMPARE(rowStates(sidebar), expected);

        // A click on a row changes nothing.
        QTest::mouseClick(sidebar->findChildren<OnbStepRow *>().at(3), Qt::LeftButton);
        QCOMPARE(flow->state().step(), Step::welcome);

        // On the last step every earlier row is done.
        while (flow->state().step() != Step::ready)
            flow->state().next();
        expected.fill(RowState::done);
        expected.last() = RowState::current;
        QCOMPARE(rowStates(sidebar), expected);
        QVERIFY(page<OnbStep6Ready>());
        // A single arg() call fills both places, giving "Step 6 of 6" or "Step 7 of 7".
        QCOMPARE(page<OnbStep6Ready>()->body()->eyebrow()->text(), QStringLiteral("Step %1 of %1").arg(labels.size()));
    }

    void welcomeLeadsToPermissionsAndBack()
    {
        OnboardingFlow *flow = makeFlow(answeredChecks(true, true));
        flow->show();
        auto *welcome = page<OnbStep1Welcome>();
        QVERIFY(welcome);
        QCOMPARE(welcome->body()->eyebrow()->text(), QStringLiteral("Step 1 of 6"));
        QVERIFY(!welcome->body()->title());
        QTest::mouseClick(welcome->continueButton(), Qt::LeftButton);
        QCOMPARE(flow->state().step(), Step::permissions);
        // The page is looked up again after each move, since the lookup is for the page type
        // expected at that step.
        auto *permissions = page<OnbStep2Permissions>();
        QVERIFY(permissions);
        QCOMPARE(permissions->body()->eyebrow()->text(), QStringLiteral("Step 2 of 6 \u00b7 Permissions"));
        auto *back = permissions->findChild<QAbstractButton *>(QStringLiteral("onboardingBack"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(flow->state().step(), Step::welcome);
        QVERIFY(page<OnbStep1Welcome>());
    }

    // The first showing checks the real sound server after looking for Ollama:
    // with the test server up the microphone is granted and Continue opens.
    void permissionsFollowTheSoundServer()
    {
        OnboardingFlow *flow = makeFlow();
        // Moved on while the window is still hidden. The checks start with show(), so the rows can
        // first be compared in their unanswered state.
        flow->state().next();
        auto *permissions = page<OnbStep2Permissions>();
        QVERIFY(!permissions->continueButton()->isEnabled());
        QCOMPARE(permissions->microphoneRow()->accessory(), RowAccessory::grantButton);
        QCOMPARE(permissions->systemAudioRow()->accessory(), RowAccessory::checkingNote);
        QCOMPARE(permissions->calendarRow()->accessory(), RowAccessory::grantButton);

        flow->show();
        // Polls with the event loop running and goes on as soon as the status matches; the 30
        // seconds are only an upper limit.
        QTRY_COMPARE_WITH_TIMEOUT(flow->state().micStatus(), Status::granted, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(flow->state().systemAudioStatus(), Status::granted, 30000);
        // Needs no wait of its own, because the search for Ollama is over before the sound checks
        // begin.
        QCOMPARE(flow->state().ollama(), OnboardingState::OllamaState::missing());
        QCOMPARE(permissions->microphoneRow()->accessory(), RowAccessory::grantedBadge);
        QCOMPARE(permissions->systemAudioRow()->accessory(), RowAccessory::grantedBadge);
        QVERIFY(permissions->continueButton()->isEnabled());
        QTest::mouseClick(permissions->continueButton(), Qt::LeftButton);
        QCOMPARE(flow->state().step(), Step::transcribe);
    }

    // Without a sound server the rows say so and point at the sound settings;
    // once the server is back, coming back to the program is enough.
    void deniedUntilTheProgramIsActiveAgain()
    {
        // Nothing creates this path, so connecting to it fails. As a local object it also puts the
        // variable back when a failed check leaves the test early.
        NoSoundServer none(m_home->filePath(QStringLiteral("no-server")));
        OnboardingFlow *flow = makeFlow();
        int soundSettingsOpened = 0;
        // Counts the requests instead of opening the desktop's sound settings.
        flow->setSoundSettingsOpener([&] { ++soundSettingsOpened; });
        flow->state().next();
        flow->show();
        auto *permissions = page<OnbStep2Permissions>();
        QTRY_COMPARE_WITH_TIMEOUT(flow->state().micStatus(), Status::denied, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(flow->state().systemAudioStatus(), Status::denied, 30000);
        OnbPermissionRow *mic = permissions->microphoneRow();
        QCOMPARE(mic->accessory(), RowAccessory::settingsButton);
        QCOMPARE(mic->button()->text(), QStringLiteral("Open Sound Settings"));
        QVERIFY(mic->description().contains(QStringLiteral("No microphone could be opened")));
        QVERIFY(permissions->systemAudioRow()->description().contains(QStringLiteral("PulseAudio or PipeWire")));
        QVERIFY(!permissions->continueButton()->isEnabled());
        // A disabled button ignores the click, so the step must stay where it is.
        QTest::mouseClick(permissions->continueButton(), Qt::LeftButton);
        QCOMPARE(flow->state().step(), Step::permissions);
        QTest::mouseClick(mic->button(), Qt::LeftButton);
        QCOMPARE(soundSettingsOpened, 1);

        none.restore();
        // Stands in for the user switching back to the program. The server address has to be
        // restored first, or the new check would be denied again.
        QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
        QTRY_COMPARE_WITH_TIMEOUT(flow->state().micStatus(), Status::granted, 30000);
        // The microphone's answer may come before Continue opens, so the button gets its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(permissions->continueButton()->isEnabled(), 5000);
        QCOMPARE(mic->accessory(), RowAccessory::grantedBadge);
        QCOMPARE(mic->description(), QStringLiteral("Capture your voice during meetings."));
    }

    void calendarNeverBlocksAndLeadsToSettings()
    {
        OnboardingFlow *flow = makeFlow(answeredChecks(true, true));
        QSignalSpy settings(flow, &OnboardingFlow::calendarSettingsRequested);
        flow->state().next();
        flow->show();
        auto *permissions = page<OnbStep2Permissions>();
        QTRY_VERIFY_WITH_TIMEOUT(permissions->continueButton()->isEnabled(), 20000);

        // "Grant access" asks for a calendar; none is added, so it counts as
        // denied and the row points at the settings where calendars are added.
        OnbPermissionRow *calendar = permissions->calendarRow();
        QTest::mouseClick(calendar->button(), Qt::LeftButton);
        QTRY_COMPARE(flow->state().calendarStatus(), Status::denied);
        QCOMPARE(calendar->accessory(), RowAccessory::settingsButton);
        QTest::mouseClick(calendar->button(), Qt::LeftButton);
        // One request in all: the earlier click on "Grant access" must not have asked for the
        // settings.
        QCOMPARE(settings.size(), 1);
        QVERIFY(permissions->continueButton()->isEnabled());

        // A calendar added there shows as granted.
        const QString ics = m_home->filePath(QStringLiteral("work.ics"));
        // QFile::copy does not overwrite, so this relies on the fresh home having no work.ics yet.
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("BREVICANTO_TEST_DATA")) + QStringLiteral("/calendar/one-off.ics"),
                            ics));
        QVERIFY(m_rig->calendar->addSource(ics));
        // The file is read in the background. The row has to change by itself, without leaving the
        // page or refreshing.
        QTRY_COMPARE_WITH_TIMEOUT(calendar->accessory(), RowAccessory::grantedBadge, 20000);
    }

    // Through every page with its own buttons: the speech model comes from the
    // hub, notes are skipped, and the last page finishes.
    void walkingToTheEndCompletesOnboarding()
    {
        m_home->setAssistantInstalled(true);
        m_rig->serve(DownloadableModel::parakeet);
        OnboardingFlow *flow = makeFlow(answeredChecks(true, true));
        flow->show();
        QStringList pressed;
        // Seven presses are enough, so the limit of 12 ends a flow that goes round in circles and
        // lets the comparison below report it.
        for (int i = 0; i < 12 && !m_home->settings.onboardingCompleted(); ++i) {
            QAbstractButton *button = nullptr;
            // The assignment is intended: each poll asks nextButton() again, and the first button
            // that is not null ends the wait.
            QTRY_VERIFY_WITH_TIMEOUT(button = nextButton(), 30000);
            // Noted before the key press, which can change the page and the button with it.
            pressed.append(button->objectName());
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Return);
        }
        // The seven steps in order. The fourth is the notes page, where Continue is not available
        // and nextButton() falls through to Skip.
        QCOMPARE(pressed, (QStringList{"onboardingContinue", "onboardingContinue", "onboardingContinue",
                                       "onboardingSkip", "onboardingContinue", "onboardingContinue",
                                       "onboardingFinish"}));
        QVERIFY(m_home->settings.onboardingCompleted());
        QCOMPARE(m_home->settings.transcriptionBackend(), TranscriptionBackend::parakeet);
        QCOMPARE(flow->state().step(), Step::ready);
    }

private:
    // The enabled way on from the page shown: Continue (once the model is in
    // place on the transcription page), else Skip, else Finish.
    QAbstractButton *nextButton() const
    {
        const bool modelPending = m_rig->state().step() == Step::transcribe
            && m_rig->downloads.status(DownloadableModel::parakeet).kind() != ModelDownloadStatus::Kind::downloaded;
        // Null means not yet, and the caller polls again. The parakeet download must be complete
        // before the transcription page is left.
        if (modelPending)
            return nullptr;
        // The order matters: on a page offering both, an enabled Continue is taken before Skip.
        for (const char *name : {"onboardingContinue", "onboardingSkip", "onboardingFinish"}) {
            auto *button = m_rig->flow->page()->findChild<QAbstractButton *>(QLatin1String(name));
            if (button && button->isEnabled())
                return button;
        }
        return nullptr;
    }
};

// The Q_OBJECT class is defined in a source file, so the moc output has to be included after it.
BREVICANTO_TEST_MAIN(TestOnboardingFlow)
#include "TestOnboardingFlow.moc"
