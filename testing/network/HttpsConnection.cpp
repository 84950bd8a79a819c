#include "testing/network/HttpsConnection.h"

#include <algorithm>

#include <QSslSocket>

namespace QuorTesting {
namespace {

constexpr int MAX_HEADER_BYTES = 64 * 1024;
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
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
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
    // An answer is written whole, so it need not wait for the client's acknowledgement of
    // the handshake's last records (Nagle's algorithm against a delayed ACK: 40 ms).
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QSslSocket::encrypted, this, &HttpsConnection::updateDeadline);
    connect(socket_, &QSslSocket::readyRead, this, &HttpsConnection::readRequests);
    connect(socket_, &QSslSocket::disconnected, this, &HttpsConnection::finish);
    connect(socket_, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this,
            [this] { socket_->disconnectFromHost(); });
    socket_->startServerEncryption();
    updateDeadline();
}

void HttpsConnection::readRequests() {
    buffer_ += socket_->readAll();
    for (;;) {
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
        qsizetype contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = request.headers.last().second.toLongLong();
        }
        if (buffer_.size() < headerEnd + 4 + contentLength)
            break;
        request.body = buffer_.mid(headerEnd + 4, static_cast<int>(contentLength));
        buffer_.remove(0, headerEnd + 4 + static_cast<int>(contentLength));
        ++unanswered_;
        events_.request(request);
    }
    updateDeadline();
}

void HttpsConnection::answer(const HttpResponse& response) {
    unanswered_ = std::max(unanswered_ - 1, 0);
    write(response);
    updateDeadline();
}

void HttpsConnection::write(const HttpResponse& response) {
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
    head += "Connection: keep-alive\r\n\r\n";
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
