#pragma once

#include <QWidget>

class AppSettings;

// What the main window shows until onboarding is completed, while the
// onboarding flow itself is not part of this build: a short welcome and a
// button that completes onboarding with the default choices.
class OnboardingPlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingPlaceholderPage(AppSettings &settings, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
