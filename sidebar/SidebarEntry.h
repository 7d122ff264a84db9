#pragma once

#include <variant>

#include "sidebar/SidebarFolderRow.h"
#include "sidebar/SidebarMeetingRow.h"

// One row of a sidebar list: a meeting entry or a folder of the folder tree.
struct SidebarEntry {
    std::variant<SidebarMeetingRow::Content, SidebarFolderRow::Content> row;

    const SidebarMeetingRow::Content *meeting() const { return std::get_if<SidebarMeetingRow::Content>(&row); }
    const SidebarFolderRow::Content *folder() const { return std::get_if<SidebarFolderRow::Content>(&row); }
};
