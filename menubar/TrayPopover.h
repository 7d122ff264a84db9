#pragma once

#include <QRect>
#include <QWidget>

#include "menubar/PopoverEnvironment.h"

class AppState;
class MenuBarView;

// The frameless panel that opens under the tray icon (or above it on a
// bottom panel) holding the menu-bar view. It closes when the user clicks
// elsewhere and after any of its commands that opens a window or quits.
class TrayPopover : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBorder = 1;
    static constexpr int kGap = 4; // between the tray icon and the panel
    static constexpr const char *kAccessibleName = "Brevicanto tray panel";

    explicit TrayPopover(AppState &state, QWidget *parent = nullptr);
    TrayPopover(AppState &state, PopoverEnvironment environment, QWidget *parent = nullptr);

    MenuBarView *view() const { return m_view; }

    // Shows the panel next to `anchor` (the tray icon's area, global
    // coordinates; empty when the tray does not tell: then by the pointer),
    // kept on that screen.
    void popUp(const QRect &anchor);
    // Where the panel goes for an anchor on a screen's available area.
    static QPoint placement(const QRect &anchor, const QPoint &pointer, const QSize &size, const QRect &area);

Q_SIGNALS:
    void openMainWindowRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The window takes the content's height at its fixed width (wrapped
    // texts included).
    void fitToContent();
    void place();

    MenuBarView *m_view;
    QRect m_anchor;
    QPoint m_pointer;
};
