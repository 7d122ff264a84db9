#include "platform/HttpBodyDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <QList>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace {

constexpr qsizetype kDecodeChunkBytes = 64 * 1024;

enum class DecodeOutcome { Done, Damaged, TooLarge };

// zlib: `windowBits` 15 + 32 reads gzip and zlib streams (told by their
// header), -15 a raw deflate stream, as some servers send "deflate".
DecodeOutcome inflated(const QByteArray &in, int windowBits, qsizetype maxBytes, QByteArray &out)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return DecodeOutcome::Damaged;
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    out.clear();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    char chunk[kDecodeChunkBytes];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return DecodeOutcome::Damaged;
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + produced > maxBytes)
            return DecodeOutcome::TooLarge;
        out.append(chunk, produced);
        if (status == Z_STREAM_END) {
            // gzip allows members one after another; each is read.
            if (stream.avail_in == 0 || windowBits < 0)
                return DecodeOutcome::Done;
            if (inflateReset(&stream) != Z_OK)
                return DecodeOutcome::Damaged;
            continue;
        }
        if (stream.avail_in == 0 && produced == 0)
            return DecodeOutcome::Damaged; // the stream ends before its end
    }
}

DecodeOutcome unbrotlied(const QByteArray &in, qsizetype maxBytes, QByteArray &out)
{
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState *)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return DecodeOutcome::Damaged;
    out.clear();
    size_t availableIn = size_t(in.size());
    auto nextIn = reinterpret_cast<const uint8_t *>(in.constData());
    uint8_t chunk[kDecodeChunkBytes];
    for (;;) {
        size_t availableOut = sizeof chunk;
        uint8_t *nextOut = chunk;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        const qsizetype produced = qsizetype(sizeof chunk - availableOut);
        if (out.size() + produced > maxBytes)
            return DecodeOutcome::TooLarge;
        out.append(reinterpret_cast<const char *>(chunk), produced);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return DecodeOutcome::Done;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        default:
            return DecodeOutcome::Damaged; // an error, or the body ends before the stream does
        }
    }
}

} // namespace

std::optional<QByteArray> HttpBodyDecoder::decoded(const QByteArray &body, QByteArrayView contentEncoding,
                                                   qsizetype maxBytes, QString *whyNot)
{
    const auto fail = [whyNot](const QString &why) -> std::optional<QByteArray> {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    };
    QList<QByteArray> codings;
    for (const QByteArray &coding : contentEncoding.toByteArray().split(','))
        if (const QByteArray name = coding.trimmed().toLower(); !name.isEmpty() && name != "identity")
            codings.append(name);
    QByteArray data = body;
    // Codings are listed in the order they were applied, so undone from the last.
    for (auto it = codings.crbegin(); it != codings.crend(); ++it) {
        QByteArray out;
        DecodeOutcome outcome;
        if (*it == "gzip" || *it == "x-gzip") {
            outcome = inflated(data, 15 + 32, maxBytes, out);
        } else if (*it == "deflate") {
            outcome = inflated(data, 15 + 32, maxBytes, out);
            if (outcome == DecodeOutcome::Damaged)
                outcome = inflated(data, -15, maxBytes, out);
        } else if (*it == "br") {
            outcome = unbrotlied(data, maxBytes, out);
        } else {
            return fail(QStringLiteral("sent with a content coding that cannot be read (%1)")
                            .arg(QString::fromLatin1(it->left(40))));
        }
        if (outcome == DecodeOutcome::TooLarge)
            return fail(QStringLiteral("response larger than %1 bytes").arg(maxBytes));
        if (outcome == DecodeOutcome::Damaged)
            return fail(QStringLiteral("compressed response cannot be read (%1)").arg(QString::fromLatin1(*it)));
        data = std::move(out);
    }
    return data;
}
