#pragma once

#include "design/PLFooterIconButton.h"

class QMenu;

// A footer icon button that opens a menu under itself (Export, More, Share).
// The button owns the menu.
class FooterMenuButton : public PLFooterIconButton
{
    Q_OBJECT

public:
    FooterMenuButton(const QString &symbol, qreal symbolPointSize, qreal size, QMenu *menu, QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }

private:
    QMenu *m_menu;
};
