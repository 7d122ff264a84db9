#pragma once

#include <QList>
#include <QString>

// The pages of the settings window, in sidebar order. The raw value is the
// page's stable name ("export" for the export page).
enum class SettingsTab { recording, intelligence, assistant, calendar, privacy, exportLibrary, about };

namespace SettingsTabs {

QList<SettingsTab> all();
QString rawValue(SettingsTab tab);
// The sidebar title: "Assistant", else the raw value capitalised.
QString title(SettingsTab tab);
// The symbol drawn beside the title (see PLSymbol).
QString symbol(SettingsTab tab);

} // namespace SettingsTabs
