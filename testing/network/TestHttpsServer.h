#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for tests and local demos: a handler
// answers each request; answers can also be held back, cut, stalled or
// trickled.
// It accepts on the thread that made it, inside that thread's event loop, and
// runs the handler there too, so a handler may touch that thread's state; the
// handshakes, reading and writing run on a few worker threads, so no client
// waits for another's, and a client that stalls is cut off after a while.

#include <QSslConfiguration>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "testing/network/HttpMessages.h"
#include "testing/network/HttpsWorker.h"
#include "testing/network/TestCertificates.h"

namespace QuorTesting {

class TestHttpsServer : public QTcpServer, private IHttpsConnectionOwner {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Serves with a fresh certificate for 127.0.0.1 issued by `authority`.
    explicit TestHttpsServer(const TestCertificateAuthority& authority, QObject* parent = nullptr);
    // Closes every connection and joins the worker threads.
    ~TestHttpsServer() override;

    // On 127.0.0.1, port 0 = any free port.
    bool start(quint16 port = 0);
    // "https://127.0.0.1:<port>"
    QString origin() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // How long a client may take over its handshake or one request before its
    // connection is closed (30 s); for connections accepted from now on.
    void setClientTimeout(std::chrono::milliseconds timeout) { clientTimeout_ = timeout; }
    // The latest requests, oldest first: at most KEPT_REQUESTS of them, and older ones
    // go while their bodies pass KEPT_BODY_BYTES (a long-running server keeps only these).
    static constexpr int KEPT_REQUESTS = 64;
    static constexpr qsizetype KEPT_BODY_BYTES = 16 * 1024 * 1024;
    const QList<HttpRequest>& requests() const { return requests_; }
    // Requests served since the start or the last clearRequests(), kept or not.
    int requestCount() const { return requestCount_; }
    void clearRequests();
    // Connections whose answer is held back and that the client has not closed.
    int heldConnections() const { return static_cast<int>(held_.size()); }
    // Connections accepted and not closed yet.
    int openConnections() const { return static_cast<int>(workerOf_.size()); }
    // Connections not read for now because their client leaves too many answer bytes unread.
    int pausedConnections() const { return static_cast<int>(paused_.size()); }
    // Connections served at once: each may hold about a megabyte of answers its client has
    // not read, so their number bounds the server's memory. At the bound a new client takes
    // the place of the oldest connection whose client leaves its answers unread, else of
    // the one that asked for nothing the longest: a client is always let in.
    static constexpr int MAX_CONNECTIONS = 64;

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // Called on a worker's thread; they post to this server's thread.
    void requestRead(quint64 connection, const HttpRequest& request) override;
    void connectionClosed(quint64 connection) override;
    void readingPaused(quint64 connection, bool paused) override;
    void keep(const HttpRequest& request);

    void serve(quint64 connection, const HttpRequest& request);
    HttpsWorker* leastBusyWorker();

    QSslConfiguration tls_;
    Handler handler_;
    std::chrono::milliseconds clientTimeout_{30'000};
    QList<HttpRequest> requests_;
    qsizetype keptBodyBytes_ = 0;
    int requestCount_ = 0;
    std::set<quint64> held_;
    std::set<quint64> paused_;
    quint64 lastConnection_ = 0;
    std::map<quint64, HttpsWorker*> workerOf_;  // the open connections
    std::map<quint64, quint64> lastAsked_;      // per open connection: the turn of its latest request or its accept
    quint64 turn_ = 0;
    void makeRoom();
    std::vector<std::unique_ptr<HttpsWorker>> workers_;
};

}  // namespace QuorTesting
