#pragma once

#include <functional>

#include "onboarding/OnbSurface.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnboardingState.h"

class MenuLabel;
class QAbstractButton;
class QHBoxLayout;

// One permission of the permissions step: icon tile, title with its tag,
// description, and on the right what the status calls for (a "Granted"
// badge, a button to run the check, a button to the settings that fix it,
// or a note while the check runs).
class OnbPermissionRow : public OnbSurface
{
    Q_OBJECT

public:
    // What the right-hand side shows.
    enum class Accessory { grantedBadge, grantButton, settingsButton, checkingNote };

    struct Content {
        QString symbol;
        QString title;
        QString tag;
        OnbTag::Tone tone = OnbTag::Tone::strong;
        QString description;
        QString deniedDescription; // shown instead while denied; empty keeps the description
        QString settingsTitle;     // the button to the settings that fix a denial
        bool grantable = true;     // false: nothing to ask; unknown shows the checking note
    };

    OnbPermissionRow(Content content, std::function<void()> grant, std::function<void()> openSettings,
                     QWidget *parent = nullptr);

    static Accessory accessoryFor(OnboardingState::PermissionStatus status, bool grantable);

    void setStatus(OnboardingState::PermissionStatus status);
    Accessory accessory() const { return m_accessory; }
    // The button on the right, if the status shows one.
    QAbstractButton *button() const { return m_button; }
    QString description() const;

private:
    Content m_content;
    std::function<void()> m_grant;
    std::function<void()> m_openSettings;
    MenuLabel *m_description = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    QWidget *m_accessoryWidget = nullptr;
    QAbstractButton *m_button = nullptr;
    Accessory m_accessory = Accessory::checkingNote;
    bool m_hasStatus = false;
};
