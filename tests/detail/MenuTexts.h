#pragma once

// Reading the detail screen's menus in tests.

#include <QMenu>
#include <QStringList>

namespace MenuTexts {

// The entries in order: "—" for a divider, " (off)" after a disabled entry.
inline QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—")
                                        : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return texts;
}

// The first entry with this text, or none.
inline QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace MenuTexts
