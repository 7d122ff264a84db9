#include "platform/RegularFileReader.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFileReader::Result failure(const QString &why)
{
    return {std::nullopt, QStringLiteral("cannot read the file: ") + why};
}

RegularFileReader::Result systemFailure()
{
    return failure(qt_error_string(errno));
}

RegularFileReader::Result tooLarge(qsizetype maxBytes, qint64 size)
{
    return {std::nullopt, QStringLiteral("file larger than %1 bytes").arg(maxBytes), true, size};
}

} // namespace

RegularFileReader::Result RegularFileReader::read(const QString &path, qsizetype maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    if (::stat(name.constData(), &info) != 0)
        return systemFailure();
    if (!S_ISREG(info.st_mode))
        return failure(QStringLiteral("not a regular file"));
    // Not blocking, in case something else took the name between the check
    // and the open; what was opened is checked again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return systemFailure();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        return systemFailure();
    if (!S_ISREG(info.st_mode))
        return failure(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        return tooLarge(maxBytes, info.st_size);

    // The size is read again as the bytes come: the file may grow meanwhile.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > maxBytes)
                return tooLarge(maxBytes, filled);
            data.resize(std::min(filled * 2 + 4096, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemFailure();
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return tooLarge(maxBytes, filled);
    data.truncate(filled);
    return {std::move(data), {}};
}
