#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Bodies as a server that compresses them sends them.
namespace Compressed {

// gzip; zlib's deflate ("Content-Encoding: deflate"); raw deflate, which some
// servers send as "deflate" too; Brotli.
enum class Format { gzip, deflate, rawDeflate, brotli };

QByteArray compress(const QByteArray &bytes, Format format);

// `bytes` with each coding of `contentEncoding` applied in the order listed
// ("gzip", "br", "gzip, gzip", ...), as a server sends it under that header.
QByteArray encoded(const QByteArray &bytes, QByteArrayView contentEncoding);

// `count` zero bytes under `contentEncoding`: a body of some kilobytes that
// expands to `count`. Compressed as a stream, never held whole.
QByteArray bomb(qsizetype count, QByteArrayView contentEncoding);

// Codings stacked on each other so that a tiny body makes a vast stream in
// between and next to nothing in the end: Brotli over `members` empty gzip
// members ("Content-Encoding: gzip, br").
QByteArray stackedEmptyMembers(qsizetype members);

// A body of some kilobytes that takes hours to decode, however high the
// bound: three gzip codings, each over many members of the one below
// ("Content-Encoding: gzip, gzip, gzip"), 4 TB once decoded.
QByteArray longDecode();

} // namespace Compressed
