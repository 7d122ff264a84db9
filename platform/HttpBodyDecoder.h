#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Undoes the Content-Encoding a server applied to a body although the request
// asked for it as it is (a static host serving pre-compressed files does).
// Requests that follow redirects ask for bodies as they are, so Qt's own
// decoding never runs on them (Qt 6.4 crashed in it now and then); what comes
// compressed anyway is decoded here: gzip, deflate (zlib or raw) and Brotli.
// The decoded body is held to `maxBytes`, however small the compressed one.
class HttpBodyDecoder {
public:
    // The body as sent before `contentEncoding` (the header's value, codings
    // applied in the order listed) was applied; no value, with the reason in
    // `whyNot`, for an unknown coding, a damaged body or one over `maxBytes`.
    static std::optional<QByteArray> decoded(const QByteArray &body, QByteArrayView contentEncoding, qsizetype maxBytes,
                                             QString *whyNot = nullptr);
};
