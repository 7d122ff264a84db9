#pragma once

#include <QString>

#include <functional>

#include "design/MenuButton.h"
#include "design/PLColorToken.h"

// The three buttons of the onboarding pages, 32 points tall, sized to their
// label: primary (white on a tint, dimmed to 40 % when disabled), secondary
// (ink2 on an elevated plate with a line2 border) and ghost (ink2 text only).
// Each runs its action on click, Space or Return; a disabled one ignores them.
class OnbButton : public MenuButton
{
    Q_OBJECT

public:
    enum class Kind { primary, secondary, ghost };
    static constexpr int kHeight = 32;

    OnbButton(Kind kind, const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const { return text(); }
    QString icon() const { return m_icon; }
    QString trailingIcon() const { return m_trailingIcon; }
    PLColorToken tint() const { return m_tint; }
    // The fill drawn right now (transparent for the ghost button).
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setIcons(const QString &icon, const QString &trailingIcon);
    void setTint(PLColorToken tint) { m_tint = tint; }
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    qreal contentWidth() const;

    Kind m_kind;
    QString m_icon;
    QString m_trailingIcon;
    PLColorToken m_tint = PLColorToken::ink1;
};
