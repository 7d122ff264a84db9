#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PrivateFolder {

bool make(const QString &path)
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
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    return QDir().mkdir(path, kOwnerOnly) || QFileInfo(path).isDir();
}

} // namespace PrivateFolder
