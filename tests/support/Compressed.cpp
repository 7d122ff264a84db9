#include "support/Compressed.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <QList>

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype kPieceBytes = 1 << 20;

Compressed::Format formatOf(const QByteArray &coding)
{
    if (coding == "gzip")
        return Compressed::Format::gzip;
    if (coding == "deflate")
        return Compressed::Format::deflate;
    if (coding == "br")
        return Compressed::Format::brotli;
    qFatal("Compressed: no coding %s", coding.constData());
}

QList<QByteArray> codingsOf(QByteArrayView contentEncoding)
{
    QList<QByteArray> codings;
    for (const QByteArray &coding : contentEncoding.toByteArray().split(','))
        codings.append(coding.trimmed());
    return codings;
}

// Compresses what `next` hands out, piece after piece, until it hands out nothing.
template <typename Next>
QByteArray deflated(Compressed::Format format, Next next)
{
    z_stream stream{};
    const int windowBits = format == Compressed::Format::gzip ? 15 + 16 : format == Compressed::Format::deflate ? 15 : -15;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("Compressed: deflateInit2 failed");
    QByteArray out;
    QByteArray chunk(kPieceBytes, Qt::Uninitialized);
    for (;;) {
        const QByteArrayView piece = next();
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
        stream.avail_in = uInt(piece.size());
        const int flush = piece.isEmpty() ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            status = deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}

template <typename Next>
QByteArray brotlied(Next next)
{
    BrotliEncoderState *state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 9);
    QByteArray out;
    for (;;) {
        const QByteArrayView piece = next();
        const BrotliEncoderOperation operation = piece.isEmpty() ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        size_t availableIn = size_t(piece.size());
        auto nextIn = reinterpret_cast<const uint8_t *>(piece.data());
        do {
            size_t availableOut = 0;
            if (!BrotliEncoderCompressStream(state, operation, &availableIn, &nextIn, &availableOut, nullptr, nullptr))
                qFatal("Compressed: Brotli failed");
            size_t size = 0;
            const uint8_t *produced = BrotliEncoderTakeOutput(state, &size);
            out.append(reinterpret_cast<const char *>(produced), qsizetype(size));
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(state)
                 || (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(state)));
        if (operation == BROTLI_OPERATION_FINISH)
            break;
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

template <typename Next>
QByteArray compressedFrom(Compressed::Format format, Next next)
{
    return format == Compressed::Format::brotli ? brotlied(next) : deflated(format, next);
}

} // namespace

namespace Compressed {

QByteArray compress(const QByteArray &bytes, Format format)
{
    bool given = false;
    return compressedFrom(format, [&] { return std::exchange(given, true) ? QByteArrayView() : QByteArrayView(bytes); });
}

QByteArray encoded(const QByteArray &bytes, QByteArrayView contentEncoding)
{
    QByteArray out = bytes;
    for (const QByteArray &coding : codingsOf(contentEncoding))
        out = compress(out, formatOf(coding));
    return out;
}

QByteArray bomb(qsizetype count, QByteArrayView contentEncoding)
{
    const QList<QByteArray> codings = codingsOf(contentEncoding);
    const QByteArray zeros(kPieceBytes, '\0');
    qsizetype left = count;
    QByteArray out = compressedFrom(formatOf(codings.first()), [&]() -> QByteArrayView {
        const qsizetype piece = std::min(left, kPieceBytes);
        left -= piece;
        return QByteArrayView(zeros.constData(), piece);
    });
    for (const QByteArray &coding : codings.mid(1))
        out = compress(out, formatOf(coding));
    return out;
}

QByteArray stackedEmptyMembers(qsizetype members)
{
    const QByteArray member = compress({}, Format::gzip);
    QByteArray piece;
    for (int i = 0; i < 4096; ++i)
        piece += member;
    qsizetype left = members;
    return compressedFrom(Format::brotli, [&]() -> QByteArrayView {
        const qsizetype count = std::min<qsizetype>(left, 4096);
        left -= count;
        return QByteArrayView(piece.constData(), count * member.size());
    });
}

QByteArray longDecode()
{
    // Each level repeats the one below and compresses the repeats: 64 MB,
    // then 64 GB, then 4 TB once decoded.
    QByteArray level = bomb(qsizetype(64) << 20, "gzip");
    for (const qsizetype repeats : {qsizetype(1024), qsizetype(64)}) {
        qsizetype left = repeats;
        level = compressedFrom(Format::gzip, [&, below = level]() -> QByteArrayView {
            return left-- > 0 ? QByteArrayView(below) : QByteArrayView();
        });
    }
    return level;
}

} // namespace Compressed
