#pragma once

#include <QWidget>

#include <functional>

#include "onboarding/OnboardingState.h"

class MenuLabel;
class OnbGhostButton;
class QHBoxLayout;

// The notes step's line about the local Ollama server: a coloured dot and
// what the last look found, and a button to look again ("Test connection"
// once found, "Re-check" when not; none while the first look runs).
class OnbOllamaStatusStrip : public QWidget
{
    Q_OBJECT

public:
    using Kind = OnboardingState::OllamaState::Kind;

    OnbOllamaStatusStrip(std::function<void()> recheck, QWidget *parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    QString text() const;
    // The button at the end, when the state shows one.
    OnbGhostButton *button() const { return m_button; }

    static QString textFor(Kind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor tone() const;

    std::function<void()> m_recheck;
    Kind m_kind = Kind::checking;
    bool m_shown = false;
    QWidget *m_dot = nullptr;
    MenuLabel *m_label = nullptr;
    QHBoxLayout *m_row = nullptr;
    OnbGhostButton *m_button = nullptr;
};
