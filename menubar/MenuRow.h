#pragma once

#include <QStringList>

#include "design/MenuButton.h"

#include <optional>

class MenuLabel;
class MenuSymbol;
class Kbd;

// A full-width command row of the panel: an optional symbol in a 14 pt slot,
// a title that wraps when long, the shortcut's keycaps at the right. The
// whole row, its 6 pt outer margins included, takes the click; the pointer
// over an enabled row (or keyboard focus) fills it with bgHover. A danger row
// is red; a disabled one is drawn at half opacity and takes no clicks.
class MenuRow : public MenuButton
{
    Q_OBJECT

public:
    static constexpr int kOuterInset = 6;
    static constexpr int kPaddingH = 12;
    static constexpr int kPaddingV = 6;
    static constexpr int kIconSlot = 14;
    static constexpr int kSpacing = 10;
    static constexpr qreal kRadius = 5;
    static constexpr qreal kDisabledOpacity = 0.5;

    MenuRow(const std::optional<QString> &icon, const QString &title, const QStringList &shortcut, bool danger,
            QWidget *parent = nullptr);

    std::optional<QString> icon() const { return m_icon; }
    QString title() const { return text(); }
    QStringList shortcut() const { return m_shortcut; }
    bool isDanger() const { return m_danger; }
    // Whether the highlight is drawn now.
    bool isHighlighted() const;
    QList<Kbd *> keycaps() const;
    // Where the title starts, in the row's coordinates.
    int titleX() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::optional<QString> m_icon;
    QStringList m_shortcut;
    bool m_danger;
    MenuSymbol *m_symbol = nullptr;
    MenuLabel *m_title;
};
