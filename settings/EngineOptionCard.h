#pragma once

#include <QAbstractButton>
#include <optional>

#include "design/PLColorToken.h"

class PLPill;
class SettingsLabel;

// A selectable engine: a round mark (filled when chosen), the title with an
// optional pill, and one line under it, on a rounded card. The whole card is
// the button; what a click does belongs to whoever connects clicked().
class EngineOptionCard : public QAbstractButton
{
    Q_OBJECT

public:
    struct Content {
        QString title;
        QString subtitle;
        std::optional<QString> badge;
        PLColorToken badgeColor = PLColorToken::ok;
    };

    explicit EngineOptionCard(const Content &content, QWidget *parent = nullptr);

    const Content &content() const { return m_content; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    PLPill *badge() const { return m_badge; }

    // What fills the card in its current state (tests, screens).
    PLColorToken backgroundToken() const;

    static constexpr int kInset = 12;
    static constexpr int kSpacing = 12;
    static constexpr qreal kMarkSize = 18;
    static constexpr qreal kMarkDot = 10;
    static constexpr qreal kMarkLine = 1.5;
    static constexpr qreal kRadius = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Content m_content;
    PLPill *m_badge = nullptr;
    bool m_selected = false;
    bool m_hovering = false;
};
