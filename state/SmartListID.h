/*
 * Gives each smart list an id text, a title and a symbol name, and turns an id text back into its
 * list. The way back compares against toString(), so the two directions cannot drift apart.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The smart lists of the sidebar, in display order.
enum class SmartListID { today, pinned, all };

// smartListIDFromString() searches only this array, so a new list must be added here as well or
// its text is not recognised.
inline constexpr std::array<SmartListID, 3> kAllSmartLists{SmartListID::today, SmartListID::pinned, SmartListID::all};

inline QString toString(SmartListID id)
{
    switch (id) {
    case SmartListID::today:
        return QStringLiteral("today");
    case SmartListID::pinned:
        return QStringLiteral("pinned");
    // Leaves the switch for the return at the end, which gives the function a value on every path.
    // Without a default case, a compiler can still warn about an enumerator that is not handled.
    case SmartListID::all:
        break;
    }
    return QStringLiteral("all");
}

// The list's title and symbol, the same in the sidebar and on its page.
inline QString smartListTitle(SmartListID id)
{
    switch (id) {
    case SmartListID::today:
        return QStringLiteral("Today");
    case SmartListID::pinned:
        return QStringLiteral("Pinned");
    case SmartListID::all:
        break;
    }
    return QStringLiteral("All meetings");
}

inline QString smartListSymbol(SmartListID id)
{
    switch (id) {
    case SmartListID::today:
        return QStringLiteral("clock");
    case SmartListID::pinned:
        return QStringLiteral("pin");
    case SmartListID::all:
        break;
    }
    return QStringLiteral("tray.full");
}

inline std::optional<SmartListID> smartListIDFromString(QStringView text)
{
    // The match is exact and case-sensitive: "pinned" gives the list, "Pinned" gives none.
    for (SmartListID id : kAllSmartLists)
        if (toString(id) == text)
            return id;
    return std::nullopt;
}
