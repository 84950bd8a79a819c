#include "testing/network/HttpsWorker.h"

#include "testing/network/HttpsConnection.h"

namespace QuorTesting {

HttpsWorker::HttpsWorker(IHttpsConnectionOwner& owner) : owner_(owner), home_(new QObject) {
    thread_.setObjectName(QStringLiteral("https-worker"));
    home_->moveToThread(&thread_);
    thread_.start();
}

HttpsWorker::~HttpsWorker() {
    QMetaObject::invokeMethod(
        home_,
        [this] {
            connections_.clear();
            // Also those that closed and wait for their deferred deletion.
            qDeleteAll(home_->findChildren<HttpsConnection*>(QString(), Qt::FindDirectChildrenOnly));
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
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
                    connections_.erase(connection);
                    owner_.connectionClosed(connection);
                }};
            auto* session = new HttpsConnection(tls, clientTimeout, std::move(events), home_);
            connections_[connection] = session;
            session->start(socketDescriptor);
        },
        Qt::QueuedConnection);
}

void HttpsWorker::answer(quint64 connection, const HttpResponse& response) {
    QMetaObject::invokeMethod(
        home_,
        [this, connection, response] {
            const auto found = connections_.find(connection);
            if (found != connections_.end())
                found->second->answer(response);
        },
        Qt::QueuedConnection);
}

}  // namespace QuorTesting
