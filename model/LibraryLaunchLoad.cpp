#include "model/LibraryLaunchLoad.h"

QJsonArray LibraryLaunchLoad::wholeElements(const QByteArray &bytes)
{
    QJsonArray elements;
    qsizetype at = 0;
    while (at < bytes.size() && QChar::isSpace(uchar(bytes.at(at))))
        ++at;
    if (at == bytes.size() || bytes.at(at) != '[')
        return elements;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = at; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            for (++i; i < bytes.size() && bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth == 2)
                start = i;
        } else if (c == ']' || c == '}') {
            if (--depth == 1 && start >= 0) {
                const QByteArray element = '[' + bytes.mid(start, i + 1 - start) + ']';
                const std::optional<QJsonArray> parsed = RecordListLoad::parseArray(element);
                if (!parsed || parsed->size() != 1)
                    break;
                elements.append(parsed->at(0));
                start = -1;
            } else if (depth <= 0) {
                break;
            }
        }
    }
    return elements;
}

qint64 LibraryLaunchLoad::filesSize(const QString &path)
{
    qint64 size = 0;
    const QString beside = DurableFile::besidePath(path);
    for (const QString &file : QStringList{path, path + QStringLiteral(".bak"), beside, beside + QStringLiteral(".bak")})
        size += std::max<qint64>(QFileInfo(file).size(), 0);
    return size;
}
