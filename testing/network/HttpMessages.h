#pragma once
// The requests and answers of the local HTTPS test server (TestHttpsServer.h).

#include <QByteArray>
#include <QList>
#include <QPair>

namespace QuorTesting {

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray path() const;   // without the query
    QByteArray query() const;  // after "?", still encoded
    // The first value of a header (case-insensitive name), empty when missing.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body{};
    QList<QPair<QByteArray, QByteArray>> headers{};
    enum class Mode {
        Answer,   // the whole answer
        Hold,     // nothing, ever: the connection stays open
        Stall,    // headers and the first `stallAfter` bytes of the body, then nothing
        Close,    // the connection closes without an answer
        Unsized,  // the whole answer without a Content-Length, then the connection closes
        Trickle,  // headers, then the body one byte every `trickleIntervalMs`
        // Only the handler's headers (no Content-Length of its own), then the body
        // `streamChunk` bytes every `trickleIntervalMs`; the connection stays open.
        Stream,
    } mode = Mode::Answer;
    int stallAfter = 0;
    int trickleIntervalMs = 0;
    int streamChunk = 0;

    static HttpResponse json(const QByteArray& body, int status = 200);
};

}  // namespace QuorTesting
