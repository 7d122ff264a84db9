/*
 * Fills a menu with sharing actions for one optional file. The entries are thrown away and built
 * anew when the file is set and again when the menu is about to show, so the email entry follows
 * whether xdg-email is on the path at that moment. The entries call static helpers, which do the
 * copying and mailing without touching the menu.
 */
#include "detail/AudioShareMenu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "detail/MeetingMenuEntries.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcAudioShare, "AudioShareMenu")

namespace {

const QString kMailer = QStringLiteral("xdg-email");

} // namespace

AudioShareMenu::AudioShareMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("audioShareMenu"));
    // Whether a mail program can be reached is looked up when the menu opens.
    connect(this, &QMenu::aboutToShow, this, &AudioShareMenu::rebuild);
}

void AudioShareMenu::setFile(const std::optional<QUrl> &file)
{
    m_file = file;
    rebuild();
}

QMimeData *AudioShareMenu::fileClipboardData(const QUrl &file)
{
    // The caller owns the result until it hands it on; in copyFile the clipboard takes ownership.
    auto *data = new QMimeData;
    data->setUrls({file});
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + file.toEncoded());
    data->setText(file.toLocalFile());
    return data;
}

void AudioShareMenu::copyFile(const QUrl &file)
{
    QGuiApplication::clipboard()->setMimeData(fileClipboardData(file));
}

bool AudioShareMenu::canEmail()
{
    return !DesktopLauncher::findOnPath(kMailer).isEmpty();
}

QString AudioShareMenu::emailFile(const QUrl &file)
{
    // Looked up again, since the program may have gone after the menu was built.
    const QString mailer = DesktopLauncher::findOnPath(kMailer);
    if (mailer.isEmpty())
        return tr("xdg-email is not installed.");
    return DesktopLauncher::startDetached(mailer, {QStringLiteral("--attach"), file.toLocalFile()});
}

void AudioShareMenu::rebuild()
{
    MeetingMenuEntries::clear(this);
    // The old entries are cleared before this check, so setting no file also removes them.
    if (!m_file)
        return;
    const QUrl file = *m_file;
    const auto icon = [](const char *symbol) {
        return PLSymbol::icon(QString::fromLatin1(symbol), MeetingMenuEntries::kSymbolSize, PLColor::ink2());
    };
    addAction(icon("doc.on.doc"), tr("Copy Audio File"), this, [file] { copyFile(file); });
    if (canEmail()) {
        addAction(icon("square.and.arrow.up"), tr("Send by Email…"), this, [file] {
            const QString error = emailFile(file);
            if (!error.isEmpty())
                qCWarning(lcAudioShare, "Could not start the mail program: %s", qPrintable(error));
        });
    }
}
