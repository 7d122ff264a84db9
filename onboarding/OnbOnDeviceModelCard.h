#pragma once

#include <functional>

#include "onboarding/OnbCard.h"
#include "speech/ModelDownloadStatus.h"

class MenuLabel;
class OnbProgressBar;
class OnbRadio;
class OnbSecondaryButton;
class QStackedLayout;

// The notes step's second choice: the language model that runs on this
// computer. It can be chosen once its model is downloaded; until then the
// card offers the download and shows its progress or failure, and a click on
// it says so and moves the keyboard to the download. On a computer that
// cannot run it the card is dimmed, says why, and reads as unavailable.
class OnbOnDeviceModelCard : public OnbCard
{
    Q_OBJECT

public:
    enum class Accessory { none, download, progress, retry };
    struct Look {
        bool dimmed = false;
        QString description;
        Accessory accessory = Accessory::none;
        bool operator==(const Look &) const = default;
    };
    static Look look(bool eligible, bool available, const ModelDownloadStatus &status);
    // The answer to a click while the model is not in place yet.
    static QString notInPlaceText(Accessory accessory);

    // `choose` runs on a click anywhere on the card once the model is in
    // place; `download` from its download or retry button.
    OnbOnDeviceModelCard(std::function<void()> choose, std::function<void()> download, QWidget *parent = nullptr);

    void follow(const Look &look, bool selected, const ModelDownloadStatus &status);
    Look shownLook() const { return m_look; }
    OnbRadio *radio() const { return m_radio; }
    OnbSecondaryButton *downloadButton() const { return m_download; }
    OnbSecondaryButton *retryButton() const { return m_retry; }
    OnbProgressBar *progressBar() const { return m_progress; }
    QString description() const;
    // The line a click on the card shows while the model is not in place; empty when hidden.
    QString notice() const;

private:
    void answerTap(const std::function<void()> &choose);

    Look m_look;
    OnbRadio *m_radio = nullptr;
    MenuLabel *m_title = nullptr;
    MenuLabel *m_description = nullptr;
    QWidget *m_accessory = nullptr;
    QStackedLayout *m_accessories = nullptr;
    QWidget *m_downloadPane = nullptr;
    QWidget *m_progressPane = nullptr;
    QWidget *m_retryPane = nullptr;
    OnbSecondaryButton *m_download = nullptr;
    OnbSecondaryButton *m_retry = nullptr;
    OnbProgressBar *m_progress = nullptr;
    MenuLabel *m_error = nullptr;
    MenuLabel *m_notice = nullptr;
};
