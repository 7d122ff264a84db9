/*
 * Shows the closing page: a fixed greeting, a summary card and the buttons that end onboarding.
 * The summary rows are computed by OnbReadySummary from the onboarding state and the download
 * status of the chosen transcription model; the constructor creates one widget per row, and
 * follow() later refills those widgets when either source changes. Starting a meeting first
 * finishes onboarding and then leaves a short timer with the AppState, so that last step does not
 * depend on the page still existing.
 */
#include "onboarding/OnbStep6Ready.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbKbd.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbReadySummary.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbSummaryRow.h"
#include "onboarding/OnbSurface.h"
#include "onboarding/OnboardingState.h"
#include "speech/ModelDownloadManager.h"
#include "state/AppState.h"

namespace {

// Nothing in it depends on the state, so no pointers are kept and follow() leaves it alone.
QWidget *header(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *badge = new OnbSurface({14, PLColorToken::okSoft, PLColorToken::ok, 0.5, false}, box);
    // The symbol's box of 30 is centred in the 52 pixel square, which leaves (52 - 30) / 2 = 11
    // pixels on each side.
    badge->setFixedSize(52, 52);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new MenuSymbol(QStringLiteral("checkmark"), 26, PLColorToken::ok, QSize(30, 30), badge), 0,
                           Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    // The words wrap at 480 points: the column takes exactly that.
    auto *words = new QWidget(box);
    words->setFixedWidth(480);
    auto *column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new MenuLabel(QStringLiteral("You're set."), MenuFont::system(28, QFont::DemiBold, -0.28),
                                    PLColorToken::ink1, words));
    auto *line = new MenuLabel(QStringLiteral("Brevicanto lives in your system tray from here on. We'll be quiet "
                                              "until your next meeting."),
                               MenuFont::system(15), PLColorToken::ink2, words);
    line->setWordWrap(true);
    column->addWidget(line);
    row->addWidget(words);
    // Takes the width left over, so the badge and the words stay together at the left.
    row->addStretch(1);
    return box;
}

} // namespace

OnbStep6Ready::OnbStep6Ready(OnboardingState &state, ModelDownloadManager &downloads, AppState *appState,
                             QWidget *parent)
    : QWidget(parent), m_state(state), m_downloads(downloads)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    stack->addWidget(header(content));

    auto *card = new OnbSurface({10, PLColorToken::bgElevated, PLColorToken::line1, 0.5, true}, content);
    card->setObjectName(QStringLiteral("summary"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 1);
    rows->setSpacing(0);
    // The number of rows is settled here for the life of the page, because follow() only refills
    // them.
    const QList<OnbReadySummary::Row> summary = OnbReadySummary::rows(state, downloads.status(state.transcriptionChoice()));
    for (qsizetype i = 0; i < summary.size(); ++i) {
        // The flag is true for each row with another one after it: with 4 rows, i = 0 to 2 give
        // true and i = 3 gives false.
        auto *row = new OnbSummaryRow(summary.at(i), i + 1 < summary.size(), card);
        rows->addWidget(row);
        m_rows.append(row);
    }
    stack->addWidget(card);

    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    m_finish = new OnbSecondaryButton(QStringLiteral("Finish"), {}, false, [&state] { state.finish(); });
    m_finish->setObjectName(QStringLiteral("onboardingFinish"));
    // The callback holds the pointer by value and uses no member of the page, which may be gone
    // soon after state.finish().
    m_start = new OnbPrimaryButton(QStringLiteral("Start your first meeting"),
                                   {QStringLiteral("record.circle"), {}, false, PLColorToken::rec},
                                   [&state, appState] { startFirstMeeting(state, appState); });
    m_start->setObjectName(QStringLiteral("onboardingStartMeeting"));

    QWidget *settingsHint = OnbBody::footerNote(QStringLiteral("info.circle"), QStringLiteral("Settings live at"));
    // The cast is unchecked, so footerNote() has to return a widget laid out by a QHBoxLayout; the
    // key caps and the rest of the sentence are appended to that same line.
    auto *hintLine = static_cast<QHBoxLayout *>(settingsHint->layout());
    hintLine->addWidget(new OnbKbd(QStringLiteral("Ctrl"), settingsHint));
    hintLine->addWidget(new OnbKbd(QStringLiteral(","), settingsHint));
    hintLine->addWidget(new MenuLabel(QStringLiteral("if you want to change anything."), MenuFont::system(11),
                                      PLColorToken::ink3Text, settingsHint));
    // The sentence is spread over several widgets, so a screen reader gets it whole, with the
    // comma key spelled out.
    settingsHint->setAccessibleName(QStringLiteral("Settings live at Ctrl+Comma if you want to change anything."));
    // Title and introduction stay empty because the header inside the content already greets the
    // user.
    m_body = new OnbBody({OnboardingState::stepCaption(OnboardingState::Step::ready), {}, {}}, content,
                         {settingsHint}, {back, m_finish, m_start}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // No first call of follow() is needed after connecting: the rows were just built from the same
    // data.
    for (auto signal : {&OnboardingState::micStatusChanged, &OnboardingState::systemAudioStatusChanged,
                        &OnboardingState::calendarStatusChanged, &OnboardingState::calendarsAddedChanged,
                        &OnboardingState::transcriptionChoiceChanged,
                        &OnboardingState::ollamaChanged, &OnboardingState::selectedOllamaModelChanged,
                        &OnboardingState::notesFallbackChanged})
        connect(&m_state, signal, this, &OnbStep6Ready::follow);
    // Listens without regard to the model, since the transcription choice can change while the
    // page exists; follow() looks up the status of whichever model is chosen at that moment.
    connect(&m_downloads, &ModelDownloadManager::statusesChanged, this, &OnbStep6Ready::follow);
}

// Rows are matched by position, and widgets are neither added nor removed. OnbReadySummary::rows()
// therefore has to give the same number of rows in the same order each time; the double bound
// keeps the loop inside both lists if the lengths differ.
void OnbStep6Ready::follow()
{
    const QList<OnbReadySummary::Row> summary =
        OnbReadySummary::rows(m_state, m_downloads.status(m_state.transcriptionChoice()));
    for (qsizetype i = 0; i < summary.size() && i < m_rows.size(); ++i)
        m_rows.at(i)->setRow(summary.at(i));
}

// Static, so it works from its arguments alone. The timer has appState as its context object: Qt
// drops the call if that object is destroyed first, while the page's own end does not cancel it.
void OnbStep6Ready::startFirstMeeting(OnboardingState &state, AppState *appState)
{
    // The settings are written and onboarding is completed first; the window
    // swaps the flow (and this page) for the library at once.
    state.finish();
    // Onboarding is already complete at this point, so without an AppState only the recording is
    // left out.
    if (!appState)
        return;
    // Decided when the moment comes: a recording started meanwhile (from the
    // tray) is not started twice. The state outlives the page.
    QTimer::singleShot(kFirstRecordingDelayMs, appState, [appState] {
        if (appState->recordingState().kind != RecordingState::Kind::recording)
            appState->startRecording();
    });
}
