#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for tests and local demos: a handler
// answers each request; answers can also be held back, cut, stalled or
// trickled.
// Runs on the thread that made it, inside that thread's event loop.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>

#include "testing/network/TestCertificates.h"

class QSslSocket;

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

class TestHttpsServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Serves with a fresh certificate for 127.0.0.1 issued by `authority`.
    explicit TestHttpsServer(const TestCertificateAuthority& authority, QObject* parent = nullptr);
    ~TestHttpsServer() override;

    // On 127.0.0.1, port 0 = any free port.
    bool start(quint16 port = 0);
    // "https://127.0.0.1:<port>"
    QString origin() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const QList<HttpRequest>& requests() const { return requests_; }
    int requestCount() const { return requests_.size(); }
    void clearRequests() { requests_.clear(); }
    // Connections whose answer is held back and that the client has not closed.
    int heldConnections() const;

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readRequests(QSslSocket* socket);
    void respond(QSslSocket* socket, const HttpRequest& request);

    ServerIdentity identity_;
    Handler handler_;
    QList<HttpRequest> requests_;
    QList<QPointer<QSslSocket>> held_;
};

}  // namespace QuorTesting
