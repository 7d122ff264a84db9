#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Undoes the Content-Encoding a server applied to a body although the request
// asked for it as it is (a static host serving pre-compressed files does).
// Requests that follow redirects ask for bodies as they are, so Qt's own
// decoding never runs on them (Qt 6.4 crashed in it now and then); what comes
// compressed anyway is decoded here: gzip (members one after another
// included), deflate (zlib or raw) and Brotli, several codings in a row too.
//
// The decoded body is held to `maxBytes`, however small the compressed one,
// and so is every stream in between when codings are stacked (each one's
// bytes count against the same bound), and the memory decoding takes: the codings are undone as one stream,
// once to measure the result and once into a buffer of exactly its size, so
// a reply that would expand without end costs a few small buffers and the
// time to undo `maxBytes` of it. Decoding takes a core for a while on a large
// body: callers run it off the threads others wait on.
class HttpBodyDecoder {
public:
    // The body as sent before `contentEncoding` (the header's value, codings
    // applied in the order listed) was applied; no value, with the reason in
    // `whyNot` ("the compressed response expanded past 10 MB", ...), for an
    // unknown coding, a damaged body or one over `maxBytes` (`tooLarge` then
    // says so). `stop`, when given, is asked every few dozen kilobytes: once
    // it says yes, decoding ends there with no value.
    static std::optional<QByteArray> decoded(const QByteArray &body, QByteArrayView contentEncoding, qsizetype maxBytes,
                                             QString *whyNot = nullptr, const std::function<bool()> &stop = {},
                                             bool *tooLarge = nullptr);

    // Whether `contentEncoding` names any coding to undo ("identity" does not).
    static bool isEncoded(QByteArrayView contentEncoding);

    // A size as the failure texts give it: "640 bytes", "64 MB", "1.5 MB", "296 MB".
    static QString sizeText(qsizetype bytes);
    // A header's value as a server wrote it, fit to show: printable ASCII, at
    // most `most` bytes.
    static QString shownHeader(const QByteArray &value, qsizetype most);
};
