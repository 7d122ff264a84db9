/*
 * Lays out the notes-engine page once, with both the block for a found Ollama server and the
 * engine chooser in the same column, and afterwards only repaints it. Clicks do not touch the
 * widgets: they write to the shared OnboardingState or start a download. The change signals of the
 * state, the settings and the download manager then bring control back to follow(), which sets the
 * changing parts from the current values. The two build functions fill member pointers that
 * follow() uses, so both have to run before its first call at the end of the constructor.
 */
#include "onboarding/OnbStep4Notes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLTextLabel.h"
#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbBullet.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbModelDownloads.h"
#include "onboarding/OnbOllamaStatusStrip.h"
#include "onboarding/OnbOnDeviceModelCard.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbSurface.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnbTestedModelRow.h"
#include "onboarding/OnbWebLinks.h"
#include "onboarding/OnboardingState.h"
#include "speech/ModelDownloadManager.h"

namespace {

using OllamaKind = OnboardingState::OllamaState::Kind;
using Fallback = OnboardingState::NotesFallback;
// The status read, the signal filter and the download request all use this one value, so the card
// shows the progress of the same model it asks for.
constexpr DownloadableModel kOnDevice = DownloadableModel::languageModel;

PLTextLabel *eyebrow(const QString &text, QWidget *parent)
{
    auto *label = new PLTextLabel(text, PLEyebrowStyle::kStyle, PLEyebrowStyle::kColor, parent);
    PLEyebrowStyle::apply(label);
    return label;
}

// Zero margins matter because Qt gives a new layout the style's default margins, and a nested
// block would then sit further in than its neighbours. The layout is installed on the owner, which
// must not have one yet and deletes it with itself.
QVBoxLayout *column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The text may be empty and set later, as for the API key note in buildChooser().
MenuLabel *wrapping(const QString &text, const QFont &font, PLColorToken color, QWidget *parent)
{
    auto *label = new MenuLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// "Why local?": the same in every state.
QWidget *sideCard()
{
    // Has no parent yet: adding it to the columns in the constructor hands it to the content
    // widget, which then owns it. No pointer is kept, since nothing in the card changes later.
    auto *card = new OnbSurface({8, PLColorToken::bgSunken, PLColorToken::line1, 0.5, false});
    card->setObjectName(QStringLiteral("whyLocal"));
    card->setFixedWidth(300);
    // Fixed across keeps the 300 pixels; expanding down lets the card fill the height beside the
    // main column. The stretch at the end of the stack keeps the text at the top of that height.
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new MenuSymbol(QStringLiteral("sparkles"), 14, PLColorToken::ink2, QSize(16, 16), card));
    head->addWidget(eyebrow(QStringLiteral("Why local?"), card));
    head->addStretch(1);
    stack->addLayout(head);
    stack->addWidget(wrapping(QStringLiteral("We tried a small on-device model. It didn't cut it on real meetings."),
                              MenuFont::system(17, QFont::DemiBold, -0.14), PLColorToken::ink1, card));
    stack->addWidget(wrapping(
        QStringLiteral("A small model on this computer couldn't reliably extract decisions or action items from "
                       "longer calls. Ollama runs a stronger open model \u2014 still 100% on your computer, still no "
                       "API keys, no monthly bill. The on-device model is the lighter fallback if you can't run "
                       "Ollama yet."),
        MenuFont::system(13), PLColorToken::ink2, card));
    // Comes on top of the stack's own spacing, so the divider has 10 + 2 = 12 pixels above it and
    // the same below.
    stack->addSpacing(2);
    stack->addWidget(new SettingsDivider(Qt::Horizontal, card));
    stack->addSpacing(2);
    auto *bullets = new QVBoxLayout;
    bullets->setSpacing(6);
    for (const char *line : {"Ollama: best quality, runs offline on your computer.",
                             "On-device model: zero setup, lighter results.",
                             "OpenAI / Claude: bring your own key in Settings."})
        bullets->addWidget(new OnbBullet(QString::fromUtf8(line), card));
    stack->addLayout(bullets);
    stack->addStretch(1);
    return card;
}

} // namespace

// The constructor passes false merely to have a text to build the note with; its closing follow()
// call puts in the one that fits the state.
QString OnbStep4Notes::footerTextFor(bool detected)
{
    return detected ? QStringLiteral("You can run any Ollama model \u2014 these three are tested.")
                    : QStringLiteral("Prefer OpenAI or Claude? Add your own API key later in Settings \u2192 "
                                     "Intelligence.");
}

// The state, the settings and the downloads are kept as references, so all three must outlive the
// page.
OnbStep4Notes::OnbStep4Notes(OnboardingState &state, AppSettings &settings, ModelDownloadManager &downloads,
                             QWidget *parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_downloads(downloads)
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(14);
    auto *main = new QWidget(content);
    auto *mainStack = column(main, 10);
    // Capturing the parameter by reference binds to the state object itself, so the callback stays
    // valid after the constructor has returned. The other buttons here rely on the same.
    m_strip = new OnbOllamaStatusStrip([&state] { state.detectOllama(); }, main);
    mainStack->addWidget(m_strip);
    m_detected = buildDetectedBlock();
    // Both blocks stay in the column for good; follow() hides one and shows the other, and a
    // hidden widget takes no room in a layout.
    mainStack->addWidget(m_detected);
    m_chooser = buildChooser();
    mainStack->addWidget(m_chooser);
    mainStack->addStretch(1);
    // With the only stretch factor in the row, the main column takes what is left beside the 300
    // pixel card and the 14 pixel gap.
    columns->addWidget(main, 1);
    columns->addWidget(sideCard());

    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    // Skipping only moves on: what gets set up is decided at finish().
    m_skip = new OnbGhostButton(QStringLiteral("Skip for now"), [&state] { state.next(); });
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_continue = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")},
                                      [&state] { state.next(); });
    m_continue->setObjectName(QStringLiteral("onboardingContinue"));
    QWidget *note = OnbBody::footerNote(QStringLiteral("info.circle"), footerTextFor(false));
    // follow() writes through this pointer without a check, so the note has to contain a
    // MenuLabel.
    m_footerText = note->findChild<MenuLabel *>();
    m_body = new OnbBody({OnboardingState::stepCaption(OnboardingState::Step::notes, QStringLiteral("Notes engine")),
                          QStringLiteral("Choose how notes get written."),
                          QStringLiteral("Transcription turns audio into text. The notes engine turns text into a "
                                         "brief, decisions, and action items \u2014 on your computer.")},
                         content, {note}, {back, m_skip, m_continue}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // The braced list needs pointers of one single type, so only OnboardingState signals with the
    // same parameters can join this loop; a signal with others needs its own connect().
    for (auto signal : {&OnboardingState::ollamaChanged, &OnboardingState::selectedOllamaModelChanged,
                        &OnboardingState::notesFallbackChanged})
        connect(&m_state, signal, this, &OnbStep4Notes::follow);
    connect(&m_settings, &AppSettings::ollamaBaseURLChanged, this, &OnbStep4Notes::follow);
    // The signal names the model it is about. Progress of other models is dropped here, as nothing
    // on this page depends on it.
    connect(&m_downloads, &ModelDownloadManager::statusChanged, this, [this](DownloadableModel model) {
        if (model == kOnDevice)
            follow();
    });
    // The signals report changes only, so the values that already hold have to be fetched once by
    // hand.
    follow();
}

// Fills m_endpoint and m_rows and returns a block without a parent, which the caller adds to its
// layout. Meant to run once: a second call would append further rows to m_rows beside the first
// ones.
QWidget *OnbStep4Notes::buildDetectedBlock()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("ollamaDetected"));
    auto *stack = column(block, 10);

    // Heading and box form a group of their own: 6 pixels within the group, 10 between this group
    // and the models below.
    auto *endpoint = new QVBoxLayout;
    endpoint->setSpacing(6);
    endpoint->addWidget(eyebrow(QStringLiteral("Endpoint"), block));
    // Only shown here: the address is changed in the settings.
    auto *box = new OnbSurface({6, PLColorToken::bgSunken, PLColorToken::line1, 0.5, false}, block);
    box->setFixedHeight(30);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(8);
    // Starts empty; follow() fills in the base URL from the settings and does so again whenever it
    // changes.
    m_endpoint = new MenuLabel({}, MenuFont::mono(12), PLColorToken::ink1, box);
    m_endpoint->setObjectName(QStringLiteral("ollamaEndpoint"));
    m_endpoint->setElided(true);
    line->addWidget(m_endpoint, 1);
    line->addWidget(new MenuLabel(QStringLiteral("default"), MenuFont::system(11), PLColorToken::ink3Text, box));
    endpoint->addWidget(box);
    stack->addLayout(endpoint);

    auto *models = new QVBoxLayout;
    models->setSpacing(6);
    models->addWidget(eyebrow(QStringLiteral("Model"), block));
    for (const OnbTestedModelRow::Model &model : OnbTestedModelRow::testedModels()) {
        // The id is copied into the callback because the click comes long after the loop's
        // reference is gone. The click only stores the id; the row's mark changes when
        // selectedOllamaModelChanged leads back to follow().
        auto *row = new OnbTestedModelRow(model, [this, id = model.id] { m_state.setSelectedOllamaModel(id); }, block);
        models->addWidget(row);
        m_rows.append(row);
    }
    stack->addLayout(models);
    return block;
}

// The two cards act as a radio group over one value, the state's notesFallback. Neither card holds
// the choice itself, so choosing one clears the other through follow(), with no link between them.
QWidget *OnbStep4Notes::buildChooser()
{
    auto *chooser = new QWidget;
    chooser->setObjectName(QStringLiteral("engineChooser"));
    auto *stack = column(chooser, 8);
    stack->addWidget(eyebrow(QStringLiteral("Choose your notes engine"), chooser));

    // Pressing the card records the choice and nothing more; opening the download page and looking
    // for the server again have their own buttons below.
    m_ollamaCard = new OnbCard(false, [this] { m_state.setNotesFallback(Fallback::installOllama); }, chooser);
    m_ollamaCard->setObjectName(QStringLiteral("ollamaCard"));
    m_ollamaCard->setAccessibleName(QStringLiteral("Set up Ollama"));
    m_ollamaCard->contentLayout()->setContentsMargins(12, 12, 12, 12);
    m_ollamaCard->contentLayout()->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // Only mirrors the choice: it gets no callback here, and follow() checks it together with the
    // card.
    m_ollamaRadio = new OnbRadio(false, m_ollamaCard);
    row->addWidget(m_ollamaRadio, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new MenuLabel(QStringLiteral("Set up Ollama"), MenuFont::system(14, QFont::DemiBold, -0.14),
                                  PLColorToken::ink1, m_ollamaCard));
    head->addWidget(new OnbTag(QStringLiteral("Recommended"), OnbTag::Tone::ok, m_ollamaCard));
    head->addStretch(1);
    text->addLayout(head);
    text->addWidget(wrapping(QStringLiteral("Strongest local notes \u2014 a stronger open model, 100% on your "
                                            "computer. ~5 min to install."),
                             MenuFont::system(12), PLColorToken::ink3Text, m_ollamaCard));
    row->addLayout(text, 1);
    m_ollamaCard->contentLayout()->addLayout(row);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(24, 0, 0, 0);
    actions->setSpacing(8);
    // Opening the page changes nothing in the onboarding state. Re-check beside it runs the
    // detection again, and the result arrives through ollamaChanged.
    auto *install = new OnbSecondaryButton(QStringLiteral("Install Ollama"), QStringLiteral("arrow.up.right.square"),
                                           false, [] { OnbWebLinks::open(OnbWebLinks::kOllamaDownload); },
                                           m_ollamaCard);
    install->setObjectName(QStringLiteral("installOllama"));
    actions->addWidget(install);
    auto *recheck = new OnbGhostButton(QStringLiteral("Re-check"), [this] { m_state.detectOllama(); }, m_ollamaCard);
    recheck->setObjectName(QStringLiteral("ollamaCardRecheck"));
    actions->addWidget(recheck);
    actions->addStretch(1);
    m_ollamaCard->contentLayout()->addLayout(actions);
    stack->addWidget(m_ollamaCard);

    m_onDeviceCard = new OnbOnDeviceModelCard(
        [this] {
            // Before the model is in place, a press on the card leaves the earlier choice as it
            // is; the second callback is the way to choose it then.
            if (m_state.onDeviceModelAvailable())
                m_state.setNotesFallback(Fallback::appleIntelligence);
        },
        [this] {
            // Asking for the model is choosing it: the card is chosen once the model is in place.
            m_state.setNotesFallback(Fallback::appleIntelligence);
            // The choice is stored before the download begins, so the status changes that follow
            // are already painted with it.
            OnbModelDownloads::startOrRetry(m_downloads, kOnDevice);
        },
        chooser);
    stack->addWidget(m_onDeviceCard);

    auto *note = new OnbSurface({6, PLColorToken::bgSunken, PLColorToken::line2, 0.5, false}, chooser);
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 10, 12, 10);
    noteRow->setSpacing(8);
    noteRow->addWidget(new MenuSymbol(QStringLiteral("key"), 11, PLColorToken::ink3, QSize(14, 14), note), 0,
                       Qt::AlignTop);
    // Built empty so that the format is set before the text arrives and the bold tags are read as
    // markup.
    auto *noteText = wrapping({}, MenuFont::system(11), PLColorToken::ink3Text, note);
    noteText->setTextFormat(Qt::RichText);
    noteText->setText(QStringLiteral("Want OpenAI or Claude instead? Bring your own API key later in "
                                     "<b>Settings \u2192 Intelligence</b> \u2014 your key stays on this computer."));
    noteRow->addWidget(noteText, 1);
    stack->addSpacing(2);
    stack->addWidget(note);
    return chooser;
}

// Repaints the whole page from the current values without comparing them to the old ones, so any
// signal may call it, in any order and as often as it likes. It must stay a reader of the state: a
// setter called from here could raise a signal that leads straight back.
void OnbStep4Notes::follow()
{
    // Any kind other than detected counts as no server, so the chooser also stands while the
    // detection is still running.
    const bool detected = m_state.ollama().kind == OllamaKind::detected;
    m_strip->setKind(m_state.ollama().kind);
    // The block going away first: showing a widget lays the window out at
    // once, and both at a time would not fit.
    (detected ? m_chooser : m_detected)->hide();
    (detected ? m_detected : m_chooser)->show();
    m_footerText->setText(footerTextFor(detected));
    m_continue->setDisabled(!m_state.canContinueFromNotes());

    m_endpoint->setText(m_settings.ollamaBaseURL());
    // Chosen and installed are separate facts: a row can be the selected one while its model is
    // not on the server. The const view keeps the loop from detaching the list.
    for (OnbTestedModelRow *row : std::as_const(m_rows))
        row->setState(m_state.selectedOllamaModel() == row->model().id, m_state.isInstalled(row->model().id));

    const bool available = m_state.onDeviceModelAvailable();
    const bool ollamaChosen = m_state.notesFallback() == Fallback::installOllama;
    m_ollamaCard->setSelected(ollamaChosen);
    m_ollamaRadio->setChecked(ollamaChosen);
    const ModelDownloadStatus status = m_downloads.status(kOnDevice);
    // The on-device card needs both the choice and the model. If it is chosen while its download
    // is half done, available is false and neither card is selected; when the model is in place,
    // the next status change calls follow() and the card becomes selected.
    m_onDeviceCard->follow(OnbOnDeviceModelCard::look(m_state.onDeviceModelEligible(), available, status),
                           m_state.notesFallback() == Fallback::appleIntelligence && available, status);
}
