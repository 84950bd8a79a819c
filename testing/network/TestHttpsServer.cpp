#include "testing/network/TestHttpsServer.h"

#include <algorithm>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace QuorTesting {
namespace {

constexpr int MAX_HEADER_BYTES = 64 * 1024;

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

QByteArray HttpRequest::path() const {
    const int question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray HttpRequest::query() const {
    const int question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

int HttpRequest::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& header : headers)
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

TestHttpsServer::TestHttpsServer(const TestCertificateAuthority& authority, QObject* parent)
    : QTcpServer(parent), identity_(authority.issueServerIdentity()) {
    handler_ = [](const HttpRequest&) { return HttpResponse::json("{}"); };
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::start(quint16 port) { return listen(QHostAddress::LocalHost, port); }

QString TestHttpsServer::origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

int TestHttpsServer::heldConnections() const {
    int count = 0;
    for (const QPointer<QSslSocket>& socket : held_)
        count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

void TestHttpsServer::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(identity_.certificate);
    configuration.setPrivateKey(identity_.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequests(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket,
            [socket] { socket->disconnectFromHost(); });
    socket->startServerEncryption();
}

void TestHttpsServer::readRequests(QSslSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > MAX_HEADER_BYTES)
                socket->abort();
            break;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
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
        if (buffer.size() < headerEnd + 4 + contentLength)
            break;
        request.body = buffer.mid(headerEnd + 4, static_cast<int>(contentLength));
        buffer.remove(0, headerEnd + 4 + static_cast<int>(contentLength));
        respond(socket, request);
    }
    socket->setProperty("buffer", buffer);
}

void TestHttpsServer::respond(QSslSocket* socket, const HttpRequest& request) {
    requests_.append(request);
    const HttpResponse response = handler_(request);
    emit requestReceived();
    switch (response.mode) {
        case HttpResponse::Mode::Hold: held_.append(socket); return;
        case HttpResponse::Mode::Close: socket->disconnectFromHost(); return;
        case HttpResponse::Mode::Answer:
        case HttpResponse::Mode::Stall:
        case HttpResponse::Mode::Unsized:
        case HttpResponse::Mode::Trickle:
        case HttpResponse::Mode::Stream: break;
    }
    QByteArray head =
        QByteArray("HTTP/1.1 ") + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.mode == HttpResponse::Mode::Unsized) {
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }
    if (response.mode == HttpResponse::Mode::Stream) {
        socket->write(head + "\r\n");
        auto* timer = new QTimer(socket);
        const int chunk = std::max(response.streamChunk, 1);
        connect(timer, &QTimer::timeout, socket, [socket, timer, chunk, body = response.body, sent = 0]() mutable {
            socket->write(body.mid(sent, chunk));
            sent += chunk;
            if (sent >= body.size())
                timer->stop();
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    if (response.mode == HttpResponse::Mode::Stall) {
        socket->write(response.body.left(response.stallAfter));
        return;
    }
    if (response.mode == HttpResponse::Mode::Trickle) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body = response.body, sent = 0]() mutable {
            socket->write(body.mid(sent++, 1));
            if (sent >= body.size())
                timer->stop();
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    socket->write(response.body);
}

}  // namespace QuorTesting
