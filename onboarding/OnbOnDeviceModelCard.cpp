/*
 * Offers the on-device model as a choice whose answer to a click depends on the state of that
 * model. look() turns eligibility, availability and download status into a Look without touching
 * the card; follow() stores it and brings texts, fade, radio, accessory pane and accessibility in
 * line. answerTap() decides from the stored m_look alone, so follow() has to be called whenever
 * the state changes. The panes are built once and then only switched, so the download and retry
 * buttons remain the same objects throughout.
 */
#include "onboarding/OnbOnDeviceModelCard.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/PLAccessible.h"
#include "design/ModelDownloadTexts.h"
#include "onboarding/OnbMeta.h"
#include "onboarding/OnbModelDownloads.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbSecondaryButton.h"

namespace {

using Kind = ModelDownloadStatus::Kind;

// Makes an empty pane under `parent` and hands its row back through `row`, for the caller to fill.
// The row belongs to the pane.
QWidget *pane(QWidget *parent, QHBoxLayout **row)
{
    auto *box = new QWidget(parent);
    *row = new QHBoxLayout(box);
    (*row)->setContentsMargins(0, 0, 0, 0);
    (*row)->setSpacing(8);
    return box;
}

} // namespace

// The tests run in order of weight: an unfit computer outranks a model that is available, and an
// available model outranks any download status. With eligible true, available false and a status
// of kind error, both early returns are passed and the accessory becomes retry.
OnbOnDeviceModelCard::Look OnbOnDeviceModelCard::look(bool eligible, bool available, const ModelDownloadStatus &status)
{
    if (!eligible)
        return {true,
                QStringLiteral("Not available on this computer \u2014 needs a processor with AVX2 and 8 GB of "
                               "memory."),
                Accessory::none};
    if (available)
        return {false,
                QStringLiteral("On-device, zero setup. Lighter summaries \u2014 can miss decisions and action items "
                               "on longer calls. Switch to Ollama any time in Settings."),
                Accessory::none};
    // The starting value serves every status kind other than downloading and error, checking
    // included.
    Accessory accessory = Accessory::download;
    if (status.kind() == Kind::downloading)
        accessory = Accessory::progress;
    else if (status.kind() == Kind::error)
        accessory = Accessory::retry;
    return {false,
            QStringLiteral("On-device, no server to run: its model downloads once. Lighter summaries \u2014 can "
                           "miss decisions and action items on longer calls."),
            accessory};
}

// Download and retry share a sentence because either way a button on the card brings the model.
// For none the result is empty, which follow() uses to clear the accessible description.
QString OnbOnDeviceModelCard::notInPlaceText(Accessory accessory)
{
    switch (accessory) {
    case Accessory::download:
    case Accessory::retry:
        return QStringLiteral("The on-device model needs to be downloaded first.");
    case Accessory::progress:
        return QStringLiteral("The on-device model is still downloading.");
    case Accessory::none:
        break;
    }
    return {};
}

// The card gets a tap action whatever the model's state, so isTappable() holds even when dimmed
// and answerTap() sorts out the click. The lambda is formed before m_look exists, which is fine
// because it reads it only when a tap runs it.
OnbOnDeviceModelCard::OnbOnDeviceModelCard(std::function<void()> choose, std::function<void()> download,
                                           QWidget *parent)
    : OnbCard(false, [this, choose = std::move(choose)] { answerTap(choose); }, parent)
{
    setObjectName(QStringLiteral("onDeviceCard"));
    setAccessibleName(QStringLiteral("Use the on-device model"));
    // Replaces the padding of 14 and spacing of 6 that OnbCard starts with.
    contentLayout()->setContentsMargins(12, 12, 12, 12);
    contentLayout()->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_radio = new OnbRadio(false, this);
    row->addWidget(m_radio, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(3);
    m_title = new MenuLabel(QStringLiteral("Use the on-device model"), MenuFont::system(14, QFont::DemiBold, -0.14),
                            PLColorToken::ink1, this);
    text->addWidget(m_title);
    m_description = new MenuLabel({}, MenuFont::system(12), PLColorToken::ink3Text, this);
    m_description->setWordWrap(true);
    text->addWidget(m_description);
    row->addLayout(text, 1);
    contentLayout()->addLayout(row);

    // Indented under the title; one of its panes at a time.
    m_accessory = new QWidget(this);
    auto *indent = new QHBoxLayout(m_accessory);
    // The same left indent as the notice below, so both line up.
    indent->setContentsMargins(24, 0, 0, 0);
    auto *host = new QWidget(m_accessory);
    indent->addWidget(host);
    m_accessories = new QStackedLayout(host);
    // Each pane() call points `line` at the new pane's row, so widgets have to be added before the
    // next call.
    QHBoxLayout *line = nullptr;
    m_downloadPane = pane(host, &line);
    // `download` is not moved here, because the retry button below needs it too.
    m_download = new OnbSecondaryButton(QStringLiteral("Download model"), QStringLiteral("square.and.arrow.down"),
                                        false, download, m_downloadPane);
    m_download->setObjectName(QStringLiteral("onDeviceDownload"));
    line->addWidget(m_download);
    line->addWidget(new OnbMeta(ModelDownloadTexts::title(DownloadableModel::languageModel) + QStringLiteral(" \u00b7 ")
                                    + ModelDownloadTexts::size(DownloadableModel::languageModel),
                                m_downloadPane));
    line->addStretch(1);
    m_progressPane = pane(host, &line);
    m_progress = new OnbProgressBar(0, QStringLiteral("0%"), m_progressPane);
    line->addWidget(m_progress, 1);
    m_retryPane = pane(host, &line);
    m_retry = new OnbSecondaryButton(QStringLiteral("Retry download"), {}, false, download, m_retryPane);
    m_retry->setObjectName(QStringLiteral("onDeviceRetry"));
    line->addWidget(m_retry);
    m_error = new MenuLabel({}, MenuFont::system(11), PLColorToken::recText, m_retryPane);
    m_error->setWordWrap(true);
    line->addWidget(m_error, 1);
    // The order does not matter to follow(), which picks a pane by its pointer.
    for (QWidget *each : {m_downloadPane, m_progressPane, m_retryPane})
        m_accessories->addWidget(each);
    contentLayout()->addWidget(m_accessory);
    m_notice = new MenuLabel({}, MenuFont::system(11), PLColorToken::ink2, this);
    m_notice->setObjectName(QStringLiteral("onDeviceNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(24, 0, 0, 0);
    m_notice->hide();
    contentLayout()->addWidget(m_notice);

    // Puts the card in a complete state before the first outside call: computer eligible, model
    // not there, hence the download pane, and nothing selected.
    follow(look(true, false, ModelDownloadStatus::checking()), false, ModelDownloadStatus::checking());
}

QString OnbOnDeviceModelCard::description() const
{
    return m_description->text();
}

QString OnbOnDeviceModelCard::notice() const
{
    // isHidden() tells whether the notice itself was hidden, so its text is reported even while
    // the window is not on screen.
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void OnbOnDeviceModelCard::answerTap(const std::function<void()> &choose)
{
    // A dimmed card ignores the click; its description already gives the reason.
    if (m_look.dimmed)
        return;
    // Not dimmed and no accessory means look() found the model available, so choose() runs in this
    // case only.
    if (m_look.accessory == Accessory::none) {
        choose();
        return;
    }
    // Not in place yet: say so where the eye is, and take the keyboard to
    // what brings the model (shown with its focus ring).
    m_notice->setText(notInPlaceText(m_look.accessory));
    m_notice->show();
    // A running download has no button to go to, so for progress the focus stays where it is.
    if (m_look.accessory == Accessory::download)
        m_download->setFocus(Qt::TabFocusReason);
    else if (m_look.accessory == Accessory::retry)
        m_retry->setFocus(Qt::TabFocusReason);
}

// May be called repeatedly with an equal Look while a download advances. The percentage is not
// part of Look, so going from 0.42 to 0.43 moves the bar and its label but leaves a notice
// standing.
void OnbOnDeviceModelCard::follow(const Look &look, bool selected, const ModelDownloadStatus &status)
{
    // A notice answers the card as it was; a new state of the model ends it.
    if (look != m_look)
        m_notice->hide();
    m_look = look;
    // A screen reader hears what a click would do before it is pressed: the
    // radio of a model not yet in place cannot check, and on a computer that
    // cannot run it the choice is unavailable.
    setAccessibleDescription(look.dimmed ? look.description : notInPlaceText(look.accessory));
    PLAccessible::setUnavailable(this, look.dimmed);
    setSelected(selected);
    m_radio->setChecked(selected);
    m_title->setColorToken(look.dimmed ? PLColorToken::ink3Text : PLColorToken::ink1);
    m_description->setText(look.description);
    // Compares the wanted fade with the effect in place, so one is created or removed only when
    // dimming flips. setGraphicsEffect() deletes the former effect, and a null pointer leaves the
    // card without any. This relies on the card having no other graphics effect.
    if (look.dimmed != (graphicsEffect() != nullptr)) {
        QGraphicsOpacityEffect *fade = nullptr;
        if (look.dimmed) {
            fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.6);
        }
        setGraphicsEffect(fade);
    }
    switch (look.accessory) {
    // The stack keeps its former pane, unseen because m_accessory is hidden at the end.
    case Accessory::none:
        break;
    case Accessory::download:
        m_accessories->setCurrentWidget(m_downloadPane);
        break;
    case Accessory::progress:
        m_progress->setValue(status.progress());
        // Truncated, so 0.999 still reads 99% and 100% waits for the full value.
        m_progress->setLabel(OnbModelDownloads::percent(status.progress()));
        m_accessories->setCurrentWidget(m_progressPane);
        break;
    case Accessory::retry:
        m_error->setText(status.errorDescription());
        m_accessories->setCurrentWidget(m_retryPane);
        break;
    }
    m_accessory->setVisible(look.accessory != Accessory::none);
}
