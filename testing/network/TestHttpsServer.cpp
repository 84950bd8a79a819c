/*
 * Accepts connections on the server's own thread, spreads them over worker threads and answers
 * their requests through the handler. Workers report under a connection number, and each report is
 * queued to the server's thread, so the maps and the handler need no lock. A request is recorded,
 * given to the handler, and its answer sent to the worker that holds the connection. A queued
 * report may run after its connection has gone, so the number is looked up again each time.
 */
#include "testing/network/TestHttpsServer.h"

#include <algorithm>

#include <QHostAddress>
#include <QThread>

namespace QuorTesting {
namespace {

// Enough for the six connections a browser or Qt's network access opens to one host.
int maxWorkers() { return std::clamp(QThread::idealThreadCount(), 2, 6); }

}  // namespace

TestHttpsServer::TestHttpsServer(const TestCertificateAuthority& authority, QObject* parent)
    : QTcpServer(parent), tls_(QSslConfiguration::defaultConfiguration()) {
    const ServerIdentity identity = authority.issueServerIdentity();
    tls_.setLocalCertificate(identity.certificate);
    tls_.setPrivateKey(identity.key);
    tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
    handler_ = [](const HttpRequest&) { return HttpResponse::json("{}"); };
}

// The workers must be joined while the other members still exist, since they call back into this
// object until their threads end.
TestHttpsServer::~TestHttpsServer() {
    close();
    workers_.clear();
}

bool TestHttpsServer::start(quint16 port) { return listen(QHostAddress::LocalHost, port); }

QString TestHttpsServer::origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

void TestHttpsServer::incomingConnection(qintptr socketDescriptor) {
    if (static_cast<int>(workerOf_.size()) >= MAX_CONNECTIONS)
        makeRoom();
    HttpsWorker* worker = leastBusyWorker();
    const quint64 connection = ++lastConnection_;
    workerOf_[connection] = worker;
    // Being accepted counts as a turn, so a newcomer is not at once the stalest.
    lastAsked_[connection] = ++turn_;
    worker->adopt(socketDescriptor, connection, tls_, clientTimeout_);
}

// A client that reads nothing of what it asked for gives way first, then the one that has
// asked for nothing the longest (silent, or idle between requests).
void TestHttpsServer::makeRoom() {
    // Numbers start at 1, so 0 can stand for none. The set is ordered, so its first entry is the
    // connection accepted earliest, not the one paused longest.
    quint64 leaving = paused_.empty() ? 0 : *paused_.begin();
    if (leaving == 0) {
        const auto stalest = std::min_element(lastAsked_.begin(), lastAsked_.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        if (stalest == lastAsked_.end())
            return;
        leaving = stalest->first;
    }
    // Forgotten at once, so the place is free before the close is reported; that later report then
    // finds nothing to erase.
    paused_.erase(leaving);
    held_.erase(leaving);
    lastAsked_.erase(leaving);
    const auto found = workerOf_.find(leaving);
    if (found != workerOf_.end()) {
        found->second->abort(leaving);
        workerOf_.erase(found);
    }
}

// An idle worker is taken first, then a new one is started while the limit allows. With loads 1
// and 2 and a limit of 6, a third worker starts; at the limit the least loaded one is shared.
HttpsWorker* TestHttpsServer::leastBusyWorker() {
    std::map<HttpsWorker*, int> load;
    for (const auto& worker : workers_)
        load[worker.get()] = 0;
    for (const auto& [connection, worker] : workerOf_)
        ++load[worker];
    const auto least =
        std::min_element(load.begin(), load.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (least != load.end() && (least->second == 0 || static_cast<int>(workers_.size()) >= maxWorkers()))
        return least->first;
    workers_.push_back(std::make_unique<HttpsWorker>(static_cast<IHttpsConnectionOwner&>(*this)));
    return workers_.back().get();
}

void TestHttpsServer::requestRead(quint64 connection, const HttpRequest& request) {
    QMetaObject::invokeMethod(
        this,
        [this, connection, request] {
            // Looked up without inserting, so a late request does not bring back a connection that
            // gave way.
            if (const auto asked = lastAsked_.find(connection); asked != lastAsked_.end())
                asked->second = ++turn_;
            serve(connection, request);
        },
        Qt::QueuedConnection);
}

void TestHttpsServer::connectionClosed(quint64 connection) {
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            workerOf_.erase(connection);
            lastAsked_.erase(connection);
            held_.erase(connection);
            paused_.erase(connection);
        },
        Qt::QueuedConnection);
}

void TestHttpsServer::readingPaused(quint64 connection, bool paused) {
    QMetaObject::invokeMethod(
        this,
        [this, connection, paused] {
            // A late pause for a connection already gone must not be entered, or makeRoom would
            // pick it and free no place.
            if (paused && workerOf_.count(connection) != 0)
                paused_.insert(connection);
            else
                paused_.erase(connection);
        },
        Qt::QueuedConnection);
}

void TestHttpsServer::clearRequests() {
    requests_.clear();
    keptBodyBytes_ = 0;
    requestCount_ = 0;
}

void TestHttpsServer::keep(const HttpRequest& request) {
    ++requestCount_;
    requests_.append(request);
    keptBodyBytes_ += request.body.size();
    // The newest request stays even if its body alone passes the cap. Three bodies of 8 MiB make
    // 24, so the oldest goes and 16 remain, which is within the cap.
    while (requests_.size() > 1 && (requests_.size() > KEPT_REQUESTS || keptBodyBytes_ > KEPT_BODY_BYTES)) {
        keptBodyBytes_ -= requests_.front().body.size();
        requests_.removeFirst();
    }
}

void TestHttpsServer::serve(quint64 connection, const HttpRequest& request) {
    keep(request);
    const HttpResponse response = handler_(request);
    if (response.mode == HttpResponse::Mode::Hold && workerOf_.count(connection) != 0)
        held_.insert(connection);
    emit requestReceived();
    // A closed connection's answer goes nowhere.
    const auto worker = workerOf_.find(connection);
    if (worker != workerOf_.end())
        worker->second->answer(connection, response);
}

}  // namespace QuorTesting
