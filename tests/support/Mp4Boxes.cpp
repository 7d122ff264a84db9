/*
 * Scans the bytes of an MP4 file box by box into a flat list, descending into moof and traf, so a
 * parent comes before its children; the two searches then go through that list in order.
 */
#include "support/Mp4Boxes.h"

#include <QtEndian>

namespace Mp4Boxes {

namespace {

void walk(const QByteArray &bytes, qint64 from, qint64 to, QList<Box> &boxes)
{
    for (qint64 at = from; at + 8 <= to;) {
        const qint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        // A size counts its own 8-byte header. One that is smaller, or reaches past the parent's
        // end, ends this level with the boxes found so far.
        if (size < 8 || at + size > to)
            return;
        const QByteArray type = bytes.mid(at + 4, 4);
        boxes.append(Box{type, at, size});
        if (type == "moof" || type == "traf")
            walk(bytes, at + 8, at + size, boxes);
        at += size;
    }
}

} // namespace

QList<Box> list(const QByteArray &bytes)
{
    QList<Box> boxes;
    walk(bytes, 0, bytes.size(), boxes);
    return boxes;
}

std::optional<Box> first(const QList<Box> &boxes, const QByteArray &type, qint64 from)
{
    for (const Box &box : boxes) {
        if (box.type == type && box.offset >= from)
            return box;
    }
    return std::nullopt;
}

std::optional<Box> nth(const QList<Box> &boxes, const QByteArray &type, int n)
{
    for (const Box &box : boxes) {
        if (box.type == type && n-- == 0)
            return box;
    }
    return std::nullopt;
}

} // namespace Mp4Boxes
