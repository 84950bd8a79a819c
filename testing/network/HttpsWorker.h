#pragma once
// A worker thread of the local HTTPS test server: its own event loop serves the
// connections given to it, each without blocking the others.

#include <QObject>
#include <QSslConfiguration>
#include <QThread>
#include <chrono>
#include <map>

#include "testing/network/HttpMessages.h"

namespace QuorTesting {

class HttpsConnection;

// What the connections report, called on the worker's thread.
class IHttpsConnectionOwner {
public:
    virtual ~IHttpsConnectionOwner() = default;
    virtual void requestRead(quint64 connection, const HttpRequest& request) = 0;
    virtual void connectionClosed(quint64 connection) = 0;
    virtual void readingPaused(quint64 connection, bool paused) = 0;
};

class HttpsWorker {
public:
    explicit HttpsWorker(IHttpsConnectionOwner& owner);
    // Closes every connection it serves, then ends and joins its thread.
    ~HttpsWorker();

    // Thread-safe: the work is posted to the worker's thread.
    void adopt(qintptr socketDescriptor, quint64 connection, const QSslConfiguration& tls,
               std::chrono::milliseconds clientTimeout);
    void answer(quint64 connection, const HttpResponse& response);
    // Cuts the connection off; its close is reported as any other.
    void abort(quint64 connection);

private:
    IHttpsConnectionOwner& owner_;
    QThread thread_;
    QObject* home_;                                    // lives on thread_, parent of its connections
    std::map<quint64, HttpsConnection*> connections_;  // touched only on thread_
};

}  // namespace QuorTesting
