#include "platform/FragmentedMp4.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kHeader = 8;      // 32-bit size, type
constexpr int64_t kLongHeader = 16; // size 1, type, 64-bit size

} // namespace

std::optional<FragmentedMp4::Layout> FragmentedMp4::scan(QIODevice &file)
{
    Layout layout;
    layout.size = file.size();
    int64_t offset = 0;
    bool inFragment = false; // a moof seen, its mdat not yet
    bool first = true;
    while (offset < layout.size) {
        const int64_t left = layout.size - offset;
        uchar header[kLongHeader] = {};
        if (!file.seek(offset))
            return std::nullopt;
        const qint64 got = file.read(reinterpret_cast<char *>(header), std::min(left, kLongHeader));
        if (got < 0)
            return std::nullopt;
        if (got < kHeader)
            break; // the file ends inside a box header
        const auto is = [&header](const char *type) { return std::memcmp(header + 4, type, 4) == 0; };
        if (first && !is("ftyp"))
            return std::nullopt;
        first = false;
        layout.fragmented = layout.fragmented || is("moof");
        layout.mediaBegun = layout.mediaBegun || is("moof") || is("mdat");
        const quint32 shortSize = qFromBigEndian<quint32>(header);
        uint64_t boxSize = shortSize;
        int64_t headerSize = kHeader;
        if (shortSize == 1) {
            if (got < kLongHeader)
                break;
            boxSize = qFromBigEndian<quint64>(header + kHeader);
            headerSize = kLongHeader;
        } else if (shortSize == 0) {
            boxSize = uint64_t(left); // the last box: it runs to the end of the file
        }
        if (boxSize < uint64_t(headerSize))
            return std::nullopt; // no box is that small: this is no MP4 we can walk
        if (boxSize > uint64_t(left))
            break; // the file ends inside this box
        offset += int64_t(boxSize);
        if (is("moof")) {
            inFragment = true;
        } else if (is("mdat") || !inFragment) {
            inFragment = false;
            layout.completeLength = offset;
        }
    }
    if (first)
        return std::nullopt;
    return layout;
}

std::optional<FragmentedMp4::Layout> FragmentedMp4::scan(const QString &path)
{
    // Unbuffered: the walk reads a few bytes a box and skips the rest.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return scan(file);
}

bool FragmentedMp4::cutBackToCompleteFragments(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const std::optional<Layout> layout = scan(file);
    if (!layout || !layout->cutShort())
        return false;
    if (!file.resize(layout->completeLength)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
