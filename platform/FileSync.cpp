#include "platform/FileSync.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FileSync {

namespace {

void setError(QString *error)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool syncFile(int fd, QString *error)
{
    if (::fsync(fd) == 0)
        return true;
    setError(error);
    return false;
}

bool syncDirectory(const QString &directoryPath, QString *error)
{
    const int fd = ::open(QFile::encodeName(directoryPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setError(error);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        setError(error);
    ::close(fd);
    return ok;
}

bool replace(const QString &from, const QString &to, QString *error)
{
    // QFile::rename refuses an existing target; rename(2) replaces it in one step.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    setError(error);
    return false;
}

bool link(const QString &from, const QString &to, QString *error)
{
    if (::linkat(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                 AT_SYMLINK_FOLLOW)
        == 0)
        return true;
    setError(error);
    return false;
}

bool mayCreateIn(const QString &directoryPath, QString *error)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(directoryPath).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    setError(error);
    return false;
}

} // namespace FileSync
