/*
 * Runs a set of client connections on one thread of its own. Calls from outside are queued to
 * home_, which lives on that thread, so connections_ is touched only there and needs no lock.
 * Events travel the other way as direct calls to the owner, made on the worker's thread.
 */
#include "testing/network/HttpsWorker.h"

#include "testing/network/HttpsConnection.h"

#include <QDeadlineTimer>

namespace QuorTesting {
namespace {

constexpr std::chrono::milliseconds SHUTDOWN_BOUND{5'000};

}  // namespace

HttpsWorker::HttpsWorker(IHttpsConnectionOwner& owner) : owner_(owner), home_(new QObject) {
    thread_.setObjectName(QStringLiteral("https-worker"));
    // home_ is created without a parent because Qt does not move an object that has one to another
    // thread.
    home_->moveToThread(&thread_);
    thread_.start();
}

HttpsWorker::~HttpsWorker() {
    // Not a blocking call: the server's thread never waits on a worker without a bound.
    QMetaObject::invokeMethod(
        home_,
        [this] {
            connections_.clear();
            // Also those that closed and wait for their deferred deletion.
            qDeleteAll(home_->findChildren<HttpsConnection*>(QString(), Qt::FindDirectChildrenOnly));
            // Quitting comes after the deletions, so sockets and timers are destroyed on the
            // thread they live on.
            thread_.quit();
        },
        Qt::QueuedConnection);
    if (!thread_.wait(QDeadlineTimer(SHUTDOWN_BOUND))) {
        qWarning("https-worker: still busy after %lld ms at shutdown; stopped",
                 static_cast<long long>(SHUTDOWN_BOUND.count()));
        thread_.terminate();
        thread_.wait();
        return;  // home_ and its connections may be half-way through a change: left alone
    }
    delete home_;
}

void HttpsWorker::adopt(qintptr socketDescriptor, quint64 connection, const QSslConfiguration& tls,
                        std::chrono::milliseconds clientTimeout) {
    QMetaObject::invokeMethod(
        home_,
        [this, socketDescriptor, connection, tls, clientTimeout] {
            HttpsConnection::Events events{
                [this, connection](const HttpRequest& request) { owner_.requestRead(connection, request); },
                [this, connection] {
                    // The connection deletes itself soon after this event, so its pointer must
                    // leave the map now.
                    connections_.erase(connection);
                    owner_.connectionClosed(connection);
                },
                [this, connection](bool paused) { owner_.readingPaused(connection, paused); }};
            auto* session = new HttpsConnection(tls, clientTimeout, std::move(events), home_);
            // Stored before start(), which can fail at once and report closed: that event must
            // find the entry to erase, or a pointer to a deleted connection would stay behind.
            connections_[connection] = session;
            session->start(socketDescriptor);
        },
        Qt::QueuedConnection);
}

void HttpsWorker::answer(quint64 connection, const HttpResponse& response) {
    QMetaObject::invokeMethod(
        home_,
        [this, connection, response] {
            // The connection may have closed while this call was queued; its answer is then
            // dropped.
            const auto found = connections_.find(connection);
            if (found != connections_.end())
                found->second->answer(response);
        },
        Qt::QueuedConnection);
}

void HttpsWorker::abort(quint64 connection) {
    QMetaObject::invokeMethod(
        home_,
        [this, connection] {
            // Aborting an open connection erases this entry through the closed event, so the
            // iterator must not be used afterwards.
            const auto found = connections_.find(connection);
            if (found != connections_.end())
                found->second->abort();
        },
        Qt::QueuedConnection);
}

}  // namespace QuorTesting
