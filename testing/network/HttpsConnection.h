#pragma once
// One client's TLS connection to the local HTTPS test server, on one of its
// worker threads: it reads the client's requests, reports each, and writes
// the answers as they are given, in order. A client that takes longer than
// its time over the handshake or a request, or that leaves a kept-alive
// connection idle too long, is cut off.

#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

#include "testing/network/HttpMessages.h"

class QSslSocket;

namespace QuorTesting {

class HttpsConnection : public QObject {
    Q_OBJECT
public:
    struct Events {
        std::function<void(const HttpRequest&)> request;
        std::function<void()> closed;  // once, then the connection deletes itself later
        // Reading stopped (true) because the client leaves its answers unread, or that ended (false).
        std::function<void(bool)> paused;
    };
    HttpsConnection(const QSslConfiguration& tls, std::chrono::milliseconds clientTimeout, Events events,
                    QObject* parent);
    ~HttpsConnection() override;

    // Takes the accepted socket and starts the handshake.
    void start(qintptr socketDescriptor);
    // The answer to the oldest request not answered yet.
    void answer(const HttpResponse& response);
    // Cuts the connection off at once (the server makes room for another client).
    void abort();

private:
    enum class Turn { Server, Reading, Idle };

    void readRequests();
    // Too many answers wait, unsent or still to be made: no further request is taken.
    bool backedUp() const;
    bool answersUnread() const;  // more unsent answer bytes than the bound
    bool kernelFull() const;     // the socket takes no more bytes for now
    void setPaused(bool paused);
    void reportUnread();
    void resumeIfDrained();
    // Answers that wait while the client leaves earlier ones unread go to the socket as it
    // drains, so the socket never holds more than the bound and one answer.
    void writeWaiting();
    // `last`: the client asked to close once answered.
    void write(const HttpResponse& response, bool last);
    // A request that is not served (malformed or over the size cap): answered with
    // `status` once the requests before it are, then the connection closes.
    void refuse(int status);
    void writeRefusal();
    // Arms the client's deadline when it is the client's turn; more bytes of the same
    // request do not move it.
    void updateDeadline();
    void finish();

    QSslConfiguration tls_;
    std::chrono::milliseconds clientTimeout_;
    Events events_;
    QSslSocket* socket_ = nullptr;
    QTimer deadline_;
    Turn turn_ = Turn::Server;
    QByteArray buffer_;
    int unanswered_ = 0;
    bool paused_ = false;
    bool reportedUnread_ = false;
    bool serverKeeps_ = false;  // held, stalled, trickling, streaming or closing: the client waits on us
    bool finished_ = false;
    int refusal_ = 0;                 // the status a refused request gets, 0 while none
    bool closeAfterAnswers_ = false;  // a request said `Connection: close`
    struct Waiting {
        HttpResponse response;
        bool last;
    };
    std::deque<Waiting> waiting_;
};

}  // namespace QuorTesting
