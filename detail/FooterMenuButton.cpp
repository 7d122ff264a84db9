/*
 * Takes over a menu and pops it up 2 pixels below the button on a click.
 */
#include "detail/FooterMenuButton.h"

#include <QMenu>

FooterMenuButton::FooterMenuButton(const QString &symbol, qreal symbolPointSize, qreal size, QMenu *menu,
                                   QWidget *parent)
    : PLFooterIconButton(symbol, symbolPointSize, size, parent)
    , m_menu(menu)
{
    // Reparenting without flags would reset them and the menu would no longer be a popup window.
    m_menu->setParent(this, m_menu->windowFlags());
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height() + 2))); });
}
