/*
 * Maps each settings page to its place in the order, its stable name, its title and its symbol,
 * using plain functions without state. A new page has to be added to the list and to both
 * switches; otherwise it is missing from the list or gets an empty name or symbol.
 */
#include "settings/SettingsTab.h"

namespace SettingsTabs {

// Written out by hand, so it has to be kept in step with the enum.
QList<SettingsTab> all()
{
    return {SettingsTab::recording, SettingsTab::intelligence, SettingsTab::assistant, SettingsTab::calendar,
            SettingsTab::privacy,   SettingsTab::exportLibrary, SettingsTab::about};
}

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::recording:
        return QStringLiteral("recording");
    case SettingsTab::intelligence:
        return QStringLiteral("intelligence");
    case SettingsTab::assistant:
        return QStringLiteral("assistant");
    case SettingsTab::calendar:
        return QStringLiteral("calendar");
    case SettingsTab::privacy:
        return QStringLiteral("privacy");
    case SettingsTab::exportLibrary:
        // The one name that differs from its enumerator, and the title derived from it becomes
        // "Export".
        return QStringLiteral("export");
    case SettingsTab::about:
        return QStringLiteral("about");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a page left out.
    return {};
}

QString title(SettingsTab tab)
{
    if (tab == SettingsTab::assistant)
        return QStringLiteral("Assistant");
    // Only the first letter changes: "privacy" splits into "P" and "rivacy". An empty name would
    // stay empty.
    const QString raw = rawValue(tab);
    return raw.left(1).toUpper() + raw.mid(1);
}

QString symbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::recording:
        return QStringLiteral("record.circle");
    case SettingsTab::intelligence:
        return QStringLiteral("sparkles");
    case SettingsTab::assistant:
        return QStringLiteral("puzzlepiece.extension");
    case SettingsTab::calendar:
        return QStringLiteral("calendar");
    case SettingsTab::privacy:
        return QStringLiteral("lock.shield");
    case SettingsTab::exportLibrary:
        return QStringLiteral("square.and.arrow.up");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    // As in rawValue(), an unlisted value gives an empty string.
    return {};
}

} // namespace SettingsTabs
