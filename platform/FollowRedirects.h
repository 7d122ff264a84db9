#pragma once

#include <QNetworkRequest>

// Lets Qt follow the redirects a request meets, under `policy`, and asks the
// server for the body as it is. Qt 6.4 crashes now and then (a null Brotli
// decoder, seen under load) when a redirect's own short body came compressed,
// as servers send it to any client that advertises compression, which Qt
// does by itself. A body asked for as it is never reaches that decoder; the
// bytes saved by compressing a feed or an engine's reply are not worth a
// crash. (Calendar subscriptions, large enough for it to count, follow
// their redirects one by one instead and accept gzip: CalendarSource.)
inline void followRedirects(QNetworkRequest &request, QNetworkRequest::RedirectPolicy policy)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    request.setRawHeader("Accept-Encoding", "identity");
}
