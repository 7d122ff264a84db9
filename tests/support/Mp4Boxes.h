#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Where the boxes of an MP4 file lie, for tests that cut a file at chosen
// places: the top-level boxes and those inside each moof and traf, in file
// order (32-bit sizes only, as the recordings write them).
namespace Mp4Boxes {

struct Box {
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0;
    qint64 end() const { return offset + size; }
};

QList<Box> list(const QByteArray &bytes);
// The first box of `type` that starts at or after `from`.
std::optional<Box> first(const QList<Box> &boxes, const QByteArray &type, qint64 from = 0);
// The `n`th (from 0) box of `type`.
std::optional<Box> nth(const QList<Box> &boxes, const QByteArray &type, int n);

} // namespace Mp4Boxes
