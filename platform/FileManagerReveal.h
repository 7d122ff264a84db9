#pragma once

#include <QString>

// Shows a file selected in the desktop's file manager, the freedesktop way:
// the org.freedesktop.FileManager1 ShowItems call on the session bus (Nautilus,
// Dolphin, Nemo, Thunar, Caja and PCManFM answer it). Where no file manager
// answers, the folder holding the file opens with the desktop's default
// application instead. Returns at once; nothing is reported.
namespace FileManagerReveal {

inline constexpr const char *kService = "org.freedesktop.FileManager1";
inline constexpr const char *kPath = "/org/freedesktop/FileManager1";
inline constexpr const char *kInterface = "org.freedesktop.FileManager1";

void showFile(const QString &path);

} // namespace FileManagerReveal
