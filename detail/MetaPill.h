#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <optional>

#include "design/PLColorToken.h"

class QMenu;

// One pill under the meeting title: an optional leading mark (a symbol, or a
// folder's colour dot) and a text, on MetaPillBackground. A pill with a menu
// is a button that opens it under itself (mouse, Space, Return); the others
// are plain labels that take no focus.
class MetaPill : public QAbstractButton
{
    Q_OBJECT

public:
    struct Mark {
        QString symbol;            // a symbol name, or empty
        qreal symbolSize = 11;
        std::optional<int> dotColorIndex; // a 6 pt dot in this palette colour
    };

    static constexpr qreal kTextSize = 12;
    static constexpr qreal kSymbolSpacing = 6;
    static constexpr qreal kDot = 6;

    MetaPill(const Mark &mark, const QString &text, QWidget *parent = nullptr);

    const Mark &mark() const { return m_mark; }
    // Makes the pill a menu button; the pill does not own the menu.
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void openMenu();
    qreal markWidth() const;

    Mark m_mark;
    QPointer<QMenu> m_menu;
    bool m_keyboardFocus = false; // the ring shows for focus reached with the keyboard only
};
