/*
 * Lends a root process the effective ids of an unprivileged user for the life of an object, and
 * picks a place for temporary folders that such a user can reach. The folder has to exist before
 * the object is built, since the constructor hands over what is in it at that moment.
 */
#include "Unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;

// True when every folder from the root down to `path` lets others pass.
bool othersCanReach(const QString &path)
{
    // Resolves symbolic links so the loop checks the real parents; a path that does not exist
    // gives an empty string.
    QString folder = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    for (;;) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
        if (folder == u'/')
            return true;
        folder = QFileInfo(folder).path();
    }
}
} // namespace

QString Unprivileged::temporaryDirTemplate()
{
    static const QString base = [] {
        const QString system = QDir::tempPath();
        if (::geteuid() != 0)
            return system;
        for (const QString &candidate : {system, QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
            if (othersCanReach(candidate) && QFileInfo(candidate).isWritable())
                return candidate;
        }
        return QStringLiteral("/");
    }();
    return QDir(base).filePath(QStringLiteral("brevicanto-test-XXXXXX"));
}

Unprivileged::Unprivileged(const QString &ownedPath)
{
    if (::geteuid() != 0)
        return;
    bool owned = ::chown(QFile::encodeName(ownedPath).constData(), kNobody, kNobody) == 0;
    QDirIterator it(ownedPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // lchown changes a link itself, so a target outside the folder keeps its owner.
    while (owned && it.hasNext())
        owned = ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody) == 0;
    // The group goes first, because setting it needs the root user id; the destructor restores the
    // user first for the same reason.
    m_switched = owned && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    m_ok = m_switched;
}

Unprivileged::~Unprivileged()
{
    if (!m_switched)
        return;
    // The real ids are still root, so switching back is allowed.
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        qFatal("could not return to root");
}
