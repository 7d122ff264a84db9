#pragma once

#include <QByteArray>

#include <zlib.h>

// Bodies as a server that compresses them sends them: gzip, or zlib's
// deflate ("Content-Encoding: deflate"). Header only.
namespace Compressed {

enum class Format { gzip, deflate };

inline QByteArray compress(const QByteArray &bytes, Format format)
{
    z_stream stream{};
    // 15 + 16: a gzip header and trailer; 15: a zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, format == Format::gzip ? 15 + 16 : 15, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace Compressed
