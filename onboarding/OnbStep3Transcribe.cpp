/*
 * Offers one speech model and drives its download. The page keeps no download state of its own to
 * decide by: look() translates a ModelDownloadStatus into what should be visible, and follow()
 * applies that to the widgets whenever the manager reports a change for this model. Showing the
 * page may start the download, and the buttons start or retry it, skip it, or move on once the
 * model is there. Both the OnboardingState and the ModelDownloadManager are held by reference and
 * must outlive the page.
 */
#include "onboarding/OnbStep3Transcribe.h"

#include <QDir>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/ModelDownloadTexts.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbMeta.h"
#include "onboarding/OnbModelDownloads.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnboardingState.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"

namespace {

using Kind = ModelDownloadStatus::Kind;

const QString kArrow = QStringLiteral("arrow.right");

// A column of the facts row: an upper-case caption over a monospaced value.
QWidget *modelFact(const QString &label, const QString &value)
{
    // Built without a parent; adding it to the facts row gives it one. The accessible name joins
    // caption and value, as in "Size: ...", so the two labels read as one fact.
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    QFont caption = MenuFont::mono(9, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    stack->addWidget(new MenuLabel(label.toUpper(), caption, PLColorToken::ink4Text, column));
    stack->addWidget(new MenuLabel(value, MenuFont::mono(11), PLColorToken::ink2, column));
    column->setAccessibleName(label + QStringLiteral(": ") + value);
    return column;
}

// Holds `child` `top` points below the stack's own spacing; hidden with it.
QWidget *lowered(QWidget *child, int top)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->addWidget(child);
    return box;
}

} // namespace

// Depends on the status alone and touches no widget, so the same status always gives the same
// look.
OnbStep3Transcribe::Look OnbStep3Transcribe::look(const ModelDownloadStatus &status)
{
    // These starting values are the full look for checking and notDownloaded; the other cases
    // change only what differs. Progress and error start unset, and since at most one case sets
    // either, the two are never present together.
    Look look{QStringLiteral("waveform"), PLColorToken::accent, false, std::nullopt, std::nullopt,
              QStringLiteral("Download & continue"), kArrow, false};
    switch (status.kind()) {
    case Kind::downloaded:
        look.symbol = QStringLiteral("checkmark.circle.fill");
        look.symbolTint = PLColorToken::ok;
        look.installed = true;
        look.primaryTitle = QStringLiteral("Continue");
        look.trailingIcon.clear();
        break;
    case Kind::downloading:
        look.progress = status.progress();
        look.primaryTitle = QStringLiteral("Downloading\u2026");
        look.trailingIcon.clear();
        look.primaryDisabled = true;
        break;
    case Kind::error:
        // The arrow and the enabled button are kept from the starting values, so a failed download
        // can be retried at once.
        look.error = status.errorDescription();
        look.primaryTitle = QStringLiteral("Retry download");
        break;
    case Kind::checking:
    case Kind::notDownloaded:
        break;
    }
    return look;
}

QString OnbStep3Transcribe::folderHint(DownloadableModel model)
{
    // Takes the folder of the model's first file, so the model must list at least one. cleanPath()
    // removes doubled and trailing slashes, which would otherwise produce empty parts in the split
    // below.
    QString path = QDir::cleanPath(ModelLocations::repositoryFolder(ModelLocations::filesOf(model).constFirst()));
    const QString home = QDir::homePath();
    // The slash is part of the test so that a home of /home/ann does not match /home/annex/models.
    if (path.startsWith(home + u'/'))
        path = u'~' + path.mid(home.size());
    const QStringList parts = path.split(u'/');
    // Up to four parts are shown whole, so ~/.cache/a/b stays as it is. With five, ~/.cache/a/b/c
    // becomes ~/.cache/a/.../c: the first three parts and the last. For a path outside the home
    // folder the empty part before the leading slash counts too, so /opt/a/b/c becomes
    // /opt/a/.../c.
    if (parts.size() <= 4)
        return path;
    return QStringList(parts.mid(0, 3)).join(u'/') + QStringLiteral("/.../") + parts.constLast();
}

OnbStep3Transcribe::OnbStep3Transcribe(OnboardingState &state, ModelDownloadManager &downloads,
                                       DownloadableModel model, QWidget *parent)
    : QWidget(parent), m_state(state), m_downloads(downloads), m_model(model)
{
    // The card: always drawn selected, and clicking it does nothing.
    auto *card = new OnbCard(true, {});
    card->setAccessibleName(ModelDownloadTexts::title(model));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_symbol = new MenuSymbol(QStringLiteral("waveform"), 18, PLColorToken::accent, QSize(22, 22), card);
    auto *symbolBox = lowered(m_symbol, 2);
    row->addWidget(symbolBox, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(new MenuLabel(ModelDownloadTexts::title(model), MenuFont::system(14, QFont::DemiBold, -0.14),
                                       PLColorToken::ink1, card));
    titleLine->addWidget(new OnbTag(QStringLiteral("Recommended"), OnbTag::Tone::ok, card));
    m_installed = new OnbTag(QStringLiteral("Installed"), OnbTag::Tone::ok, card);
    titleLine->addWidget(m_installed);
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    auto *description = new MenuLabel(QStringLiteral("NVIDIA\u2019s open speech model. Best balance of accuracy and "
                                                     "speed on an ordinary processor."),
                                      MenuFont::system(12), PLColorToken::ink3Text, card);
    description->setWordWrap(true);
    text->addWidget(description);

    auto *facts = new QWidget;
    auto *factsRow = new QHBoxLayout(facts);
    factsRow->setContentsMargins(0, 0, 0, 0);
    factsRow->setSpacing(18);
    factsRow->addWidget(modelFact(QStringLiteral("Size"), ModelDownloadTexts::size(model)));
    factsRow->addWidget(modelFact(QStringLiteral("Speed"), QStringLiteral("~5 min/hr")));
    factsRow->addWidget(modelFact(QStringLiteral("Hardware"), QStringLiteral("x86-64 with AVX2 \u00b7 8 GB")));
    factsRow->addStretch(1);
    text->addWidget(lowered(facts, 4));

    m_progress = new OnbProgressBar(0, QStringLiteral("0%"));
    // The surrounding box is kept as well as the bar, because hiding the box also removes the 8
    // points above it. The error line below is handled the same way.
    m_progressRow = lowered(m_progress, 8);
    text->addWidget(m_progressRow);
    m_error = new MenuLabel({}, MenuFont::system(11), PLColorToken::recText);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("downloadError"));
    m_errorRow = lowered(m_error, 6);
    text->addWidget(m_errorRow);
    row->addLayout(text, 1);
    card->contentLayout()->addLayout(row);

    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    m_primary = new OnbPrimaryButton(QStringLiteral("Download & continue"), {{}, kArrow},
                                     [this] { primaryAction(); });
    m_primary->setObjectName(QStringLiteral("onboardingContinue"));
    // After a failed download (the hub out of reach, say) the step goes on
    // without the model: it is fetched when the first meeting needs it.
    m_skip = new OnbGhostButton(QStringLiteral("Skip for now"), [this] { skip(); });
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_body = new OnbBody(
        {OnboardingState::stepCaption(OnboardingState::Step::transcribe, QStringLiteral("Transcription")),
         QStringLiteral("Setting up transcription."),
         QStringLiteral("Brevicanto turns audio into text right on this computer \u2014 never the cloud. We\u2019ll "
                        "set you up with Parakeet V3, our recommended model. You can switch models anytime in "
                        "Settings \u2192 Intelligence.")},
        card, {new OnbMeta(folderHint(model))}, {back, m_skip, m_primary}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // The manager reports changes for any model, so those for others are ignored. Passing `this`
    // as context ends the connection when the page is destroyed.
    connect(&m_downloads, &ModelDownloadManager::statusChanged, this, [this](DownloadableModel changed) {
        if (changed == m_model)
            follow();
    });
    m_look = look(ModelDownloadStatus::notDownloaded());
    // Brings the widgets to the manager's present status, as the model may already be downloaded
    // or downloading when the page is built.
    follow();
}

void OnbStep3Transcribe::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. They must not count as entering the step, or they could start a download again.
    if (event->spontaneous())
        return;
    // Recorded each time the step is entered, whatever the download status, so the choice is set
    // even if the model is skipped later.
    m_state.setTranscriptionChoice(m_model);
    // Only a model known to be missing starts by itself; one still being
    // checked waits for a press.
    if (m_downloads.status(m_model).kind() == Kind::notDownloaded)
        m_downloads.download(m_model);
}

// Reads the status from the manager instead of taking it as an argument, so it can be called at
// any time and repeated calls do no harm.
void OnbStep3Transcribe::follow()
{
    const Look next = look(m_downloads.status(m_model));
    m_symbol->setSymbol(next.symbol);
    m_symbol->setTint(next.symbolTint);
    m_installed->setVisible(next.installed);
    // Out of a download the bar keeps its last value, which is not seen because its row is hidden
    // below.
    if (next.progress) {
        m_progress->setValue(*next.progress);
        m_progress->setLabel(OnbModelDownloads::percent(*next.progress));
    }
    m_error->setText(next.error.value_or(QString()));
    // Hidden before shown, so the card never holds both lines at once.
    for (const auto &[row, shown] : {std::pair{m_progressRow, next.progress.has_value()},
                                      std::pair{m_errorRow, next.error.has_value()}})
        if (!shown)
            row->hide();
    // The loop above has done the hiding, so these calls in effect show the row that is wanted.
    // When a download fails, the progress row goes first and the error row appears after it.
    m_progressRow->setVisible(next.progress.has_value());
    m_errorRow->setVisible(next.error.has_value());
    m_primary->setLabel(next.primaryTitle, next.trailingIcon);
    m_primary->setDisabled(next.primaryDisabled);
    // Skipping is offered after a failure only; in the other states the button is hidden.
    m_skip->setVisible(next.error.has_value());
    m_look = next;
}

void OnbStep3Transcribe::skip()
{
    // The failed attempt is forgotten, so the ready page says the model
    // downloads on first use; its partial files stay for that download to resume.
    if (!m_downloads.isDownloadRegistered(m_model))
        m_downloads.setStatus(m_model, ModelDownloadStatus::notDownloaded());
    // Comes after the reset, so the step that follows already finds the new status. A download
    // still registered keeps its status, but the set-up moves on either way.
    m_state.next();
}

// Decides by the manager's current status, not by the button's title. With the model missing, a
// press starts or retries the download and stays on this page; once it is downloaded the title
// changes to "Continue", and a second press moves on.
void OnbStep3Transcribe::primaryAction()
{
    if (m_downloads.status(m_model).kind() == Kind::downloaded) {
        // Requested on this path only, once the speech model is in place; skip() leaves the step
        // without it.
        m_downloads.ensureDiarizationModel();
        m_state.next();
        return;
    }
    OnbModelDownloads::startOrRetry(m_downloads, m_model);
}
