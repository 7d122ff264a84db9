#pragma once

#include <QMenu>
#include <QUrl>

class QMimeData;

// Sharing a recording. The Linux desktop has no common share sheet, so the
// footer's Share button offers what every desktop does understand: the file
// on the clipboard (a file manager, mail or chat program pastes it as the
// file itself) and, where xdg-utils is installed, a new mail in the user's
// mail program with the file attached.
class AudioShareMenu : public QMenu
{
    Q_OBJECT

public:
    explicit AudioShareMenu(QWidget *parent = nullptr);

    // The recording the entries act on; none leaves the menu empty.
    void setFile(const std::optional<QUrl> &file);

    // The clipboard form of a file: its URL as a URI list, as a GNOME/KDE
    // "copied file", and as plain text (the path).
    static QMimeData *fileClipboardData(const QUrl &file);
    static void copyFile(const QUrl &file);
    // Starts xdg-email with the file attached; an error text, empty on success.
    static QString emailFile(const QUrl &file);
    static bool canEmail();

private:
    void rebuild();

    std::optional<QUrl> m_file;
};
