#pragma once

#include <QAbstractButton>

#include "settings/SettingsTab.h"

// One row of the settings sidebar: the page's symbol and title, on
// bgSelected when it is the shown page, bgHover under the pointer.
class SettingsTabButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SettingsTabButton(SettingsTab tab, QWidget *parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;

    static constexpr qreal kPaddingH = 12;
    static constexpr qreal kPaddingV = 8;
    static constexpr qreal kSymbolFrame = 18;
    static constexpr qreal kSpacing = 8;
    static constexpr qreal kTextSize = 13;
    static constexpr qreal kRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;

    SettingsTab m_tab;
    bool m_selected = false;
    bool m_hovering = false;
};
