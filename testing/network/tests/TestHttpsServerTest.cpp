#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <future>
#include <memory>
#include <thread>

#include "testing/network/TestHttpsServer.h"
#include "testing/qt/QtApplication.h"

namespace {

using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
using QuorTesting::processEventsUntil;
using QuorTesting::TestCertificateAuthority;
using QuorTesting::TestHttpsServer;

const TestCertificateAuthority& authority() {
    static const TestCertificateAuthority made;
    return made;
}

QSslConfiguration trustingTheAuthority() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({authority().certificate()});
    return tls;
}

QByteArray get(const QByteArray& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// Answers each request with its path.
HttpResponse echoPath(const HttpRequest& request) { return HttpResponse{.body = request.path()}; }

// A client on the test's thread: what it receives, and whether the server closed it.
class Client {
public:
    Client() {
        socket_.setSslConfiguration(trustingTheAuthority());
        QObject::connect(&socket_, &QSslSocket::readyRead, [this] { received += socket_.readAll(); });
        QObject::connect(&socket_, &QSslSocket::disconnected, [this] { closed = true; });
    }
    bool connectPlain(const TestHttpsServer& server) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        return processEventsUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }
    bool connectEncrypted(const TestHttpsServer& server) {
        socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
        return processEventsUntil([&] { return socket_.isEncrypted(); });
    }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    bool answered(const QByteArray& body) {
        return processEventsUntil(
            [&] { return received.startsWith("HTTP/1.1 200 OK\r\n") && received.endsWith(body); });
    }

    QByteArray received;
    bool closed = false;

private:
    QSslSocket socket_;
};

// Ways a client can leave its connection hanging.
struct Stall {
    const char* name;
    bool encrypted;
    QByteArray bytes;
};

const Stall STALLS[] = {
    {"a silent connection", false, ""},
    // A TLS record header that promises more of a ClientHello than follows.
    {"half a handshake", false, QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01", 8)},
    {"half a request head", true, "GET /stalled HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
    {"half a request body", true, "POST /stalled HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"},
};

bool stall(Client& client, const TestHttpsServer& server, const Stall& how) {
    if (!(how.encrypted ? client.connectEncrypted(server) : client.connectPlain(server)))
        return false;
    client.send(how.bytes);
    return processEventsUntil([&] { return server.openConnections() == 1; });
}

class TestHttpsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        ASSERT_TRUE(server.start());
        server.setHandler(echoPath);
    }

    TestHttpsServer server{authority()};
};

TEST_F(TestHttpsServerTest, AStalledClientHoldsBackNoOtherClient) {
    for (const Stall& how : STALLS) {
        SCOPED_TRACE(how.name);
        Client stalled;
        ASSERT_TRUE(stall(stalled, server, how));
        Client other;
        ASSERT_TRUE(other.connectEncrypted(server));
        other.send(get("/other"));
        EXPECT_TRUE(other.answered("/other")) << other.received.toStdString();
        EXPECT_FALSE(stalled.closed);
    }
    // And one kept alive after its answer.
    Client idle;
    ASSERT_TRUE(idle.connectEncrypted(server));
    idle.send(get("/first"));
    ASSERT_TRUE(idle.answered("/first"));
    Client other;
    ASSERT_TRUE(other.connectEncrypted(server));
    other.send(get("/other"));
    EXPECT_TRUE(other.answered("/other"));
    idle.received.clear();
    idle.send(get("/again"));
    EXPECT_TRUE(idle.answered("/again"));
}

TEST_F(TestHttpsServerTest, AClientThatStallsIsCutOffAfterItsTimeout) {
    server.setClientTimeout(std::chrono::milliseconds(200));
    for (const Stall& how : STALLS) {
        SCOPED_TRACE(how.name);
        Client stalled;
        ASSERT_TRUE(stall(stalled, server, how));
        EXPECT_TRUE(processEventsUntil([&] { return stalled.closed && server.openConnections() == 0; }));
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST_F(TestHttpsServerTest, AKeptAliveConnectionOutlivesTheClientTimeout) {
    server.setClientTimeout(std::chrono::milliseconds(100));
    Client idle;
    ASSERT_TRUE(idle.connectEncrypted(server));
    idle.send(get("/first"));
    ASSERT_TRUE(idle.answered("/first"));
    idle.received.clear();
    // Ten client timeouts of idleness.
    EXPECT_FALSE(processEventsUntil([&] { return idle.closed; }, std::chrono::milliseconds(1000)));
    idle.send(get("/again"));
    EXPECT_TRUE(idle.answered("/again"));
}

TEST_F(TestHttpsServerTest, PipelinedRequestsAreAnsweredInOrder) {
    Client client;
    ASSERT_TRUE(client.connectEncrypted(server));
    client.send(get("/one") + get("/two") + get("/three"));
    ASSERT_TRUE(client.answered("/three"));
    const int one = client.received.indexOf("\r\n\r\n/one");
    const int two = client.received.indexOf("\r\n\r\n/two");
    EXPECT_TRUE(one > 0 && two > one) << client.received.toStdString();
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[1].path(), "/two");
}

// The handshake and the reading of a request go on while the server's own thread is busy
// (here: blocked waiting for the client); only the handler needs that thread.
TEST_F(TestHttpsServerTest, HandshakesDoNotWaitForTheServersThread) {
    std::promise<void> connected;
    std::promise<bool> encrypted;
    std::promise<QByteArray> answer;
    const quint16 port = server.serverPort();
    std::thread client([&] {
        QSslSocket socket;
        socket.setSslConfiguration(trustingTheAuthority());
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(20'000);
        connected.set_value();
        socket.startClientEncryption();
        encrypted.set_value(socket.waitForEncrypted(20'000));
        socket.write(get("/threaded"));
        QByteArray received;
        while (!received.endsWith("/threaded") && socket.waitForReadyRead(20'000))
            received += socket.readAll();
        answer.set_value(received);
    });
    auto encryptedFuture = encrypted.get_future();
    auto answerFuture = answer.get_future();
    connected.get_future().wait();
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 1; }));
    // No event of this thread runs while it waits.
    const bool handshaken =
        encryptedFuture.wait_for(std::chrono::seconds(25)) == std::future_status::ready && encryptedFuture.get();
    EXPECT_TRUE(handshaken);
    EXPECT_TRUE(processEventsUntil(
        [&] { return answerFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    client.join();
    if (handshaken) {
        EXPECT_TRUE(answerFuture.get().startsWith("HTTP/1.1 200 OK\r\n"));
    }
}

// Requests the server must not serve, each with the answer it gets before the
// connection closes.
struct Refused {
    const char* name;
    QByteArray request;
    QByteArray status;
};

const Refused REFUSED[] = {
    {"a negative length", "POST /x HTTP/1.1\r\nContent-Length: -53\r\n\r\n", "400"},
    {"a length that is no number", "POST /x HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", "400"},
    {"an empty length", "POST /x HTTP/1.1\r\nContent-Length:\r\n\r\n", "400"},
    {"two lengths", "POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "400"},
    {"a chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "400"},
    {"a body over the cap", "POST /x HTTP/1.1\r\nContent-Length: 2000000000\r\n\r\nabc", "413"},
    {"a length past 64 bits", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "413"},
    // Wrapped to 64 bits it would read as a 1-byte body.
    {"a length of 2^64+1", "POST /x HTTP/1.1\r\nContent-Length: 18446744073709551617\r\n\r\nab", "413"},
};

TEST_F(TestHttpsServerTest, AMalformedOrOversizedRequestIsAnsweredAndTheConnectionClosed) {
    for (const Refused& how : REFUSED) {
        SCOPED_TRACE(how.name);
        server.clearRequests();
        Client client;
        ASSERT_TRUE(client.connectEncrypted(server));
        // A good request before it is still answered first.
        client.send(get("/before") + how.request);
        EXPECT_TRUE(processEventsUntil([&] { return client.closed; }));
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 OK\r\n")) << client.received.toStdString();
        EXPECT_TRUE(client.received.contains("/beforeHTTP/1.1 " + how.status + " ")) << client.received.toStdString();
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_TRUE(processEventsUntil([&] { return server.openConnections() == 0; }));
    }
    // The worker is free for the next client.
    Client good;
    ASSERT_TRUE(good.connectEncrypted(server));
    good.send(get("/after"));
    EXPECT_TRUE(good.answered("/after"));
}

// A request head is taken whole up to its cap; one that passes it without its blank
// line ends the connection unanswered (here long before the client timeout would).
TEST_F(TestHttpsServerTest, ARequestHeadPastItsCapWithoutItsBlankLineIsClosedUnanswered) {
    server.setClientTimeout(std::chrono::minutes(10));
    Client near;
    ASSERT_TRUE(near.connectEncrypted(server));
    const QByteArray pad(60 * 1024, 'p');
    near.send("GET /near HTTP/1.1\r\nX-Pad: " + pad + "\r\n\r\n");
    EXPECT_TRUE(near.answered("/near"));
    Client over;
    ASSERT_TRUE(over.connectEncrypted(server));
    over.send("GET /over HTTP/1.1\r\nX-Pad: " + QByteArray(65 * 1024, 'p'));
    EXPECT_TRUE(processEventsUntil([&] { return over.closed; }));
    EXPECT_TRUE(over.received.isEmpty()) << over.received.left(200).toStdString();
    EXPECT_EQ(server.requestCount(), 1);
}

// What a long-running server keeps of the requests it served is bounded: the latest
// ones, fewer when their bodies are large, while the count goes on.
TEST_F(TestHttpsServerTest, OnlyTheLatestRequestsAreKept) {
    Client client;
    ASSERT_TRUE(client.connectEncrypted(server));
    const int many = TestHttpsServer::KEPT_REQUESTS + 6;
    QByteArray burst;
    for (int i = 0; i < many; ++i)
        burst += get("/" + QByteArray::number(i));
    client.send(burst);
    ASSERT_TRUE(client.answered("/" + QByteArray::number(many - 1)));
    EXPECT_EQ(server.requestCount(), many);
    ASSERT_EQ(server.requests().size(), TestHttpsServer::KEPT_REQUESTS);
    EXPECT_EQ(server.requests().front().path(), "/6");
    EXPECT_EQ(server.requests().back().path(), "/" + QByteArray::number(many - 1));

    server.clearRequests();
    const QByteArray body(8 * 1024 * 1024, 'b');  // the largest body taken
    const int posts = 4;
    for (int i = 0; i < posts; ++i) {
        client.received.clear();
        client.send("POST /post" + QByteArray::number(i) +
                    " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        ASSERT_TRUE(client.answered("/post" + QByteArray::number(i)));
    }
    EXPECT_EQ(server.requestCount(), posts);
    qsizetype kept = 0;
    for (const HttpRequest& request : server.requests())
        kept += request.body.size();
    EXPECT_LE(kept, TestHttpsServer::KEPT_BODY_BYTES);
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().back().path(), "/post" + QByteArray::number(posts - 1));
    EXPECT_EQ(server.requests().back().body, body);
}

// A client that pipelines requests and leaves the answers unread until told to read.
class LazyReader {
public:
    LazyReader() {
        socket_.setSslConfiguration(trustingTheAuthority());
        socket_.setReadBufferSize(16 * 1024);
    }
    bool connectEncrypted(const TestHttpsServer& server) {
        socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
        // A connection the server closes at once (at its bound) ends the wait too.
        if (!processEventsUntil(
                [&] { return socket_.isEncrypted() || socket_.state() == QAbstractSocket::UnconnectedState; }) ||
            !socket_.isEncrypted())
            return false;
        // A small fixed window: the kernel holds little of what is not read.
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        return true;
    }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    void startReading() {
        socket_.setReadBufferSize(0);
        QObject::connect(&socket_, &QSslSocket::readyRead, [this] { take(socket_.readAll()); });
        take(socket_.readAll());
    }
    int answers = 0;
    bool endsWith(const QByteArray& bytes) const { return tail_.endsWith(bytes); }

private:
    // Counts the status lines of what arrived without keeping it all.
    void take(const QByteArray& bytes) {
        static const QByteArray STATUS("HTTP/1.1 200 OK\r\n");
        const QByteArray window = tail_ + bytes;
        for (qsizetype at = window.indexOf(STATUS); at >= 0; at = window.indexOf(STATUS, at + 1))
            ++answers;
        tail_ = window.right(STATUS.size() - 1);
    }
    QByteArray tail_;
    QSslSocket socket_;
};

// A client that pipelines requests and never reads is not read either once its unsent
// answers pass a bound: it holds a bounded amount of the server's memory and worker,
// others are served meanwhile, and once it reads it gets every answer in order.
TEST_F(TestHttpsServerTest, AClientThatLeavesItsAnswersUnreadIsNotReadUntilItDoes) {
    const QByteArray big(32 * 1024, 'x');
    // Answers served while the client reads none: the server's buffer and the kernel's
    // hold under a hundred of these; a burst served whole would be megabytes queued for nobody.
    constexpr int MOST_SERVED_UNREAD = 160;
    bool reading = false;
    int servedUnread = 0;
    server.setHandler([&](const HttpRequest& request) {
        if (request.path() != "/big")
            return echoPath(request);
        servedUnread += reading ? 0 : 1;
        return HttpResponse{.body = big};
    });
    for (const int burst : {1000, 4000}) {
        SCOPED_TRACE(burst);
        server.clearRequests();
        reading = false;
        servedUnread = 0;
        LazyReader lazy;
        ASSERT_TRUE(lazy.connectEncrypted(server));
        QByteArray requests;
        for (int i = 0; i < burst; ++i)
            requests += get("/big");
        lazy.send(requests + get("/end"));
        ASSERT_TRUE(processEventsUntil([&] { return server.pausedConnections() == 1; }));
        // Another client is served meanwhile, again and again.
        Client good;
        ASSERT_TRUE(good.connectEncrypted(server));
        for (int i = 0; i < 16; ++i) {
            good.received.clear();
            good.send(get("/good" + QByteArray::number(i)));
            ASSERT_TRUE(good.answered("/good" + QByteArray::number(i)));
        }
        EXPECT_EQ(server.pausedConnections(), 1);
        EXPECT_LE(servedUnread, MOST_SERVED_UNREAD);
        reading = true;
        lazy.startReading();
        EXPECT_TRUE(processEventsUntil([&] { return lazy.endsWith("\r\n\r\n/end"); }));
        EXPECT_EQ(lazy.answers, burst + 1);
        EXPECT_EQ(server.requestCount(), burst + 1 + 16);
        EXPECT_EQ(server.pausedConnections(), 0);
    }
}

// Many clients that connect and ask for nothing, or pipeline requests and read little:
// their number is bounded (each holds at most its bound of unread answers), and a good
// client still gets in, in the place of the stalest, and is served.
TEST_F(TestHttpsServerTest, ConnectionsAreBoundedAndAGoodClientAlwaysGetsIn) {
    const QByteArray big(400 * 1024, 'x');  // one body, shared by every answer
    server.setHandler([&](const HttpRequest& request) {
        if (request.path() != "/big")
            return echoPath(request);
        return HttpResponse{.body = big};
    });
    QByteArray requests;
    for (int i = 0; i < 32; ++i)
        requests += get("/big");
    std::vector<std::unique_ptr<LazyReader>> lazy;
    for (int i = 0; i < 4; ++i) {
        lazy.push_back(std::make_unique<LazyReader>());
        ASSERT_TRUE(lazy.back()->connectEncrypted(server));
        lazy.back()->send(requests);
    }
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < TestHttpsServer::MAX_CONNECTIONS + 8; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    }
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == TestHttpsServer::MAX_CONNECTIONS; }));
    EXPECT_FALSE(processEventsUntil([&] { return server.openConnections() > TestHttpsServer::MAX_CONNECTIONS; },
                                    std::chrono::milliseconds(500)));
    for (int round = 0; round < 3; ++round) {
        Client good;
        ASSERT_TRUE(good.connectEncrypted(server)) << round;
        good.send(get("/good"));
        EXPECT_TRUE(good.answered("/good")) << round;
        EXPECT_LE(server.openConnections(), TestHttpsServer::MAX_CONNECTIONS);
    }
}

TEST_F(TestHttpsServerTest, ConnectionCloseEndsTheConnectionOnceAnswered) {
    Client client;
    ASSERT_TRUE(client.connectEncrypted(server));
    client.send(get("/first") + "GET /last HTTP/1.1\r\nConnection: close\r\n\r\n" + get("/ignored"));
    EXPECT_TRUE(processEventsUntil([&] { return client.closed; }));
    EXPECT_TRUE(client.received.endsWith("Connection: close\r\n\r\n/last")) << client.received.toStdString();
    EXPECT_FALSE(client.received.contains("/ignored"));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(TestHttpsServerTest, DestroyingTheServerClosesEveryConnection) {
    auto own = std::make_unique<TestHttpsServer>(authority());
    ASSERT_TRUE(own->start());
    own->setHandler([](const HttpRequest& request) {
        return request.path() == "/held" ? HttpResponse{.mode = HttpResponse::Mode::Hold} : echoPath(request);
    });
    Client held, idle, silent;
    ASSERT_TRUE(held.connectEncrypted(*own));
    held.send(get("/held"));
    ASSERT_TRUE(idle.connectEncrypted(*own));
    idle.send(get("/idle"));
    ASSERT_TRUE(idle.answered("/idle"));
    ASSERT_TRUE(silent.connectPlain(*own));
    ASSERT_TRUE(processEventsUntil([&] { return own->heldConnections() == 1 && own->openConnections() == 3; }));
    own.reset();
    EXPECT_TRUE(processEventsUntil([&] { return held.closed && idle.closed && silent.closed; }));
}

}  // namespace
