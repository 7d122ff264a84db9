#include "platform/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace PrivateFolder {

namespace {

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir with its missing parents (those with the usual rights); errno says
// why when it fails. QDir::mkpath would do the same but loses the reason.
bool makeWithParents(const QByteArray &path, mode_t mode)
{
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    if (errno == EEXIST) {
        if (isFolder(path))
            return true;
        errno = ENOTDIR;
        return false;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (errno != ENOENT || slash <= 0)
        return false;
    if (!makeWithParents(path.left(slash), 0777))
        return false;
    return ::mkdir(path.constData(), mode) == 0 || (errno == EEXIST && isFolder(path));
}

} // namespace

bool make(const QString &path, QString *error)
{
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileInfo info(path);
    if (info.isDir()) {
        constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (info.permissions() & kOthers)
            QFile::setPermissions(path, kOwnerOnly);
        return true;
    }
    if (makeWithParents(QFile::encodeName(info.absoluteFilePath()), S_IRWXU))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace PrivateFolder
