#include "testing/network/HttpsConnection.h"

#include <poll.h>

#include <algorithm>

#include <QSslSocket>

namespace QuorTesting {
namespace {

constexpr int MAX_HEADER_BYTES = 64 * 1024;
// Far above anything the catalogue or a test posts; a client stating more is
// answered 413 before any of its body is taken in.
constexpr qsizetype MAX_BODY_BYTES = 8 * 1024 * 1024;
// A client that sends requests and leaves the answers unread holds at most this
// much: past it (or past that many requests waiting for the server's thread), its
// connection is not read until the answers drain, so the kernel's buffers stop it.
// The second bound is also the most requests one pass takes from a pipelined
// burst: the worker's other connections are read in between.
constexpr qint64 MAX_UNSENT_BYTES = 1024 * 1024;
constexpr int MAX_UNANSWERED = 32;
// What the socket takes in before it is read; more waits in the kernel.
constexpr qint64 READ_BUFFER_BYTES = 256 * 1024;
// A fixed send buffer (the kernel doubles it): what the kernel holds of a client's
// unread answers does not grow, so a client that stopped reading is told apart
// from one that fell behind for a moment.
constexpr int SEND_BUFFER_BYTES = 256 * 1024;
// Longer than clients such as Qt's network access keep an idle connection (two
// minutes), so that the client is the one to close it.
constexpr std::chrono::milliseconds KEEP_ALIVE{150'000};

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// A Content-Length value: decimal digits only, at most the cap plus one (so that
// an overlong one reads as too large, not as an overflow); -1 when malformed.
qsizetype parseContentLength(const QByteArray& value) {
    if (value.isEmpty())
        return -1;
    qsizetype length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = std::min<qsizetype>(length * 10 + (c - '0'), MAX_BODY_BYTES + 1);
    }
    return length;
}

}  // namespace

HttpsConnection::HttpsConnection(const QSslConfiguration& tls, std::chrono::milliseconds clientTimeout, Events events,
                                 QObject* parent)
    : QObject(parent), tls_(tls), clientTimeout_(clientTimeout), events_(std::move(events)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        socket_->abort();
        finish();
    });
}

// The socket is a child: its signals reach no slot of this connection any more.
HttpsConnection::~HttpsConnection() = default;

void HttpsConnection::start(qintptr socketDescriptor) {
    socket_ = new QSslSocket(this);
    if (!socket_->setSocketDescriptor(socketDescriptor)) {
        finish();
        return;
    }
    socket_->setSslConfiguration(tls_);
    socket_->setReadBufferSize(READ_BUFFER_BYTES);
    // An answer is written whole, so it need not wait for the client's acknowledgement of
    // the handshake's last records (Nagle's algorithm against a delayed ACK: 40 ms).
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SEND_BUFFER_BYTES);
    connect(socket_, &QSslSocket::encrypted, this, &HttpsConnection::updateDeadline);
    connect(socket_, &QSslSocket::readyRead, this, &HttpsConnection::readRequests);
    connect(socket_, &QSslSocket::disconnected, this, &HttpsConnection::finish);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &HttpsConnection::resumeIfDrained);
    connect(socket_, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this,
            [this] { socket_->disconnectFromHost(); });
    socket_->startServerEncryption();
    updateDeadline();
}

void HttpsConnection::readRequests() {
    if (refusal_ != 0 || closeAfterAnswers_) {
        // Nothing after a refused request or a `Connection: close` one is served.
        socket_->readAll();
        return;
    }
    if (paused_)
        return;
    buffer_ += socket_->readAll();
    for (;;) {
        if (backedUp()) {
            setPaused(true);
            break;
        }
        const int headerEnd = buffer_.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer_.size() > MAX_HEADER_BYTES) {
                socket_->abort();
                finish();
                return;
            }
            break;
        }
        const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
        HttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qsizetype contentLength = 0;
        const int lengths = request.headerCount("Content-Length");
        if (lengths > 1 || request.headerCount("Transfer-Encoding") > 0) {
            refuse(400);
            return;
        }
        if (lengths == 1) {
            contentLength = parseContentLength(request.header("Content-Length"));
            if (contentLength < 0) {
                refuse(400);
                return;
            }
            if (contentLength > MAX_BODY_BYTES) {
                refuse(413);
                return;
            }
        }
        if (buffer_.size() < headerEnd + 4 + contentLength)
            break;
        request.body = buffer_.mid(headerEnd + 4, contentLength);
        buffer_.remove(0, headerEnd + 4 + contentLength);
        if (buffer_.isEmpty() && buffer_.capacity() > READ_BUFFER_BYTES)
            buffer_ = QByteArray();  // a large body's room is not kept for the life of the connection
        ++unanswered_;
        if (request.header("Connection").compare("close", Qt::CaseInsensitive) == 0) {
            closeAfterAnswers_ = true;
            buffer_.clear();
            events_.request(request);
            break;
        }
        events_.request(request);
    }
    updateDeadline();
}

bool HttpsConnection::answersUnread() const {
    return socket_->bytesToWrite() + socket_->encryptedBytesToWrite() > MAX_UNSENT_BYTES;
}

bool HttpsConnection::backedUp() const {
    return unanswered_ + static_cast<int>(waiting_.size()) >= MAX_UNANSWERED || !waiting_.empty() || answersUnread();
}

void HttpsConnection::setPaused(bool paused) {
    paused_ = paused;
    reportUnread();
}

bool HttpsConnection::kernelFull() const {
    pollfd writable{static_cast<int>(socket_->socketDescriptor()), POLLOUT, 0};
    return ::poll(&writable, 1, 0) == 0;
}

// Only a pause the client causes is reported (waiting for the server's thread is not),
// once the kernel takes no more of its answers either.
void HttpsConnection::reportUnread() {
    if (finished_)
        return;
    // Answers made and waiting behind more than the bound unsent are the client's doing too.
    const bool unread = paused_ && ((answersUnread() && kernelFull()) || !waiting_.empty());
    if (unread == reportedUnread_)
        return;
    reportedUnread_ = unread;
    if (events_.paused)
        events_.paused(unread);
}

void HttpsConnection::resumeIfDrained() {
    writeWaiting();
    if (!paused_ || finished_)
        return;
    if (backedUp()) {
        reportUnread();
        return;
    }
    setPaused(false);
    readRequests();
}

void HttpsConnection::refuse(int status) {
    refusal_ = status;
    buffer_.clear();
    if (unanswered_ == 0)
        writeRefusal();
    else
        updateDeadline();
}

void HttpsConnection::writeRefusal() {
    serverKeeps_ = true;
    const QByteArray body = QByteArray(reasonPhrase(refusal_)) + "\n";
    socket_->write(QByteArray("HTTP/1.1 ") + QByteArray::number(refusal_) + ' ' + reasonPhrase(refusal_) +
                   "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    socket_->disconnectFromHost();
    updateDeadline();
}

void HttpsConnection::answer(const HttpResponse& response) {
    unanswered_ = std::max(unanswered_ - 1, 0);
    waiting_.push_back({response, closeAfterAnswers_ && unanswered_ == 0});
    writeWaiting();
    updateDeadline();
    resumeIfDrained();
}

void HttpsConnection::writeWaiting() {
    if (finished_)
        return;
    while (!waiting_.empty() && !answersUnread()) {
        const Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        write(next.response, next.last);
    }
    if (waiting_.empty() && unanswered_ == 0 && refusal_ != 0 && !serverKeeps_)
        writeRefusal();
    reportUnread();
}

void HttpsConnection::abort() {
    if (finished_)
        return;
    socket_->abort();
    finish();
}

void HttpsConnection::write(const HttpResponse& response, bool last) {
    switch (response.mode) {
        case HttpResponse::Mode::Hold: serverKeeps_ = true; return;
        case HttpResponse::Mode::Close:
            serverKeeps_ = true;
            socket_->disconnectFromHost();
            return;
        case HttpResponse::Mode::Answer: break;
        case HttpResponse::Mode::Stall:
        case HttpResponse::Mode::Unsized:
        case HttpResponse::Mode::Trickle:
        case HttpResponse::Mode::Stream: serverKeeps_ = true; break;
    }
    QByteArray head =
        QByteArray("HTTP/1.1 ") + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.mode == HttpResponse::Mode::Unsized) {
        head += "Connection: close\r\n\r\n";
        socket_->write(head + response.body);
        socket_->disconnectFromHost();
        return;
    }
    if (response.mode == HttpResponse::Mode::Stream) {
        socket_->write(head + "\r\n");
        auto* timer = new QTimer(this);
        const int chunk = std::max(response.streamChunk, 1);
        connect(timer, &QTimer::timeout, this, [this, timer, chunk, body = response.body, sent = 0]() mutable {
            socket_->write(body.mid(sent, chunk));
            sent += chunk;
            if (sent >= body.size())
                timer->stop();
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += last ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket_->write(head);
    if (response.mode == HttpResponse::Mode::Stall) {
        socket_->write(response.body.left(response.stallAfter));
        return;
    }
    if (response.mode == HttpResponse::Mode::Trickle) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer, body = response.body, sent = 0]() mutable {
            socket_->write(body.mid(sent++, 1));
            if (sent >= body.size())
                timer->stop();
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    socket_->write(response.body);
    if (last) {
        serverKeeps_ = true;
        socket_->disconnectFromHost();
    }
}

void HttpsConnection::updateDeadline() {
    if (finished_)
        return;
    if (serverKeeps_ || unanswered_ > 0) {
        turn_ = Turn::Server;
        deadline_.stop();
        return;
    }
    const Turn turn = !socket_->isEncrypted() || !buffer_.isEmpty() ? Turn::Reading : Turn::Idle;
    if (turn == turn_ && deadline_.isActive())
        return;
    turn_ = turn;
    deadline_.start(turn == Turn::Reading ? clientTimeout_ : KEEP_ALIVE);
}

void HttpsConnection::finish() {
    if (finished_)
        return;
    finished_ = true;
    deadline_.stop();
    events_.closed();
    deleteLater();
}

}  // namespace QuorTesting
