/*
 * Follows a request from its making to its answer: the builder forms address, headers and body,
 * the manager takes it in doRequest() and returns an id, and the callback later receives a
 * NetworkResponse. The first tests need no manager and check query text, signing, error classes
 * and parsing. The others set the local server's handler, start the manager and pump events until
 * the expected answers are stored under their ids. Derived fixtures change size and time limits in
 * configure(). The last two tests cover requests parked during a network loss and the count of
 * failures that leads offline.
 */
#include <QNetworkProxy>
#include <chrono>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/Network/Deployment.h"
#include "app/Network/NetworkConstants.h"
#include "app/Network/NetworkRequestBuilder.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/qt/QtLogCapture.h"

namespace VCam {
// A way to the manager's accessManager_, used below to point a manager at a closed port and later
// back to no proxy. It stands in VCam because the same name in the unnamed namespace would be
// another type.
struct NetworkManagerTestAccess {
    // The proxy of every later request (the desktop's settings by default): the application's
    // proxy is never taken for the local server.
    static void setProxy(NetworkManager& manager, const QNetworkProxy& proxy) {
        manager.accessManager_.setProxy(proxy);
    }
};
}  // namespace VCam

namespace {

using nlohmann::json;
using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
using QuorTesting::processEventsUntil;
using VCam::NetworkErrorHandling;
using VCam::NetworkRequest;
using VCam::NetworkRequestBuilder;
using VCam::NetworkResponse;

TEST(NetworkRequestBuilding, QueryTextFromParameters) {
    struct Case {
        json params;
        QString query;
    };
    // Parameters come out sorted by key, as json keeps them, whatever order they were written in.
    // 4294967297 is 2^32 + 1, so its low 32 bits leave 1. The é is encoded as its two UTF-8 bytes,
    // C3 and A9.
    const std::vector<Case> cases{
        {json{{"offset", 32}, {"category", "abc"}}, "category=abc&offset=32"},
        {json{{"f", 1.5}, {"b", true}}, "b=true&f=1.5"},
        {json{{"big", 4294967297ll}}, "big=1"},  // cut to 32 bits
        {json{{"n", nullptr}, {"o", json::object()}}, "n=&o="},
        {json{{"category", "x&y=z"}}, "category=x%26y%3Dz"},  // one value, not two
        {json{{"q", "a b/é"}}, "q=a%20b%2F%C3%A9"},
        {json::object(), ""},
        {json(), ""},
    };
    const NetworkRequestBuilder builder("https://example.test");
    for (const Case& c : cases)
        EXPECT_EQ(builder.paramsToString(c.params), c.query) << c.params.dump();
    // Array elements have no keys, and asking json for one throws. Parameters must be an object,
    // or null, which gives empty text as above.
    EXPECT_THROW(builder.paramsToString(json::array({1, 2})), json::invalid_iterator);
}

TEST(NetworkRequestBuilding, AddressesAndBodies) {
    // The base has a path of its own. "/p" is put after it as text; resolved as a relative URL it
    // would replace /vc/v1.
    NetworkRequestBuilder builder("https://h/vc/v1");
    const NetworkRequest get = builder.buildGet("/p", json{{"offset", 32}, {"category", "abc"}}, nullptr,
                                                NetworkErrorHandling::ResendOnNetworkLoss);
    EXPECT_EQ(get.request.url().toString(), "https://h/vc/v1/p?category=abc&offset=32");
    EXPECT_EQ(get.type(), NetworkRequest::Get);
    EXPECT_EQ(get.errorHandling(), NetworkErrorHandling::ResendOnNetworkLoss);
    // An empty object must not leave a lone "?" at the end.
    EXPECT_EQ(builder.buildGet("/p", json::object(), nullptr, {}).request.url().toString(), "https://h/vc/v1/p");

    const NetworkRequest post =
        builder.buildPost("/search", json{{"query", "été"}, {"a", 1}}, nullptr, NetworkErrorHandling::ReportErrors);
    EXPECT_EQ(post.type(), NetworkRequest::Post);
    EXPECT_EQ(post.request.url().toString(), "https://h/vc/v1/search");
    EXPECT_EQ(post.request.header(QNetworkRequest::ContentTypeHeader).toString(), "application/json");
    EXPECT_EQ(post.data(), QByteArray(R"({"a":1,"query":"été"})"));
    // The type of the body argument chooses the content type: json is sent as application/json, a
    // QByteArray byte for byte as octet-stream.
    const NetworkRequest raw = builder.buildPost("/up", QByteArray("\x01\x02", 2), nullptr, {});
    EXPECT_EQ(raw.request.header(QNetworkRequest::ContentTypeHeader).toString(), "application/octet-stream");
    EXPECT_EQ(raw.data(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(raw.request.header(QNetworkRequest::UserAgentHeader).toString(),
              VCam::Constants::Network::getUserAgentString());
}

TEST(NetworkRequestBuilding, SigningReplacesEarlierValues) {
    auto signature = std::make_shared<VCam::QuorRequestSignature>();
    signature->setInstallationId("id-1");
    NetworkRequestBuilder builder("https://h");
    NetworkRequest request = builder.buildGet("/", {}, signature, {});
    // The id changes after the request was built, so sign() has to replace a value rather than add
    // a header beside it: one X-Installation-Id, holding id-2.
    signature->setInstallationId("id-2");
    signature->sign(request.request);
    EXPECT_EQ(request.request.rawHeader("X-Installation-Id"), "id-2");
    EXPECT_EQ(request.request.rawHeaderList().count("X-Installation-Id"), 1);
    EXPECT_TRUE(request.request.hasRawHeader("Origin"));
    // The signature was given no tokens, so there is nothing to authorise with.
    EXPECT_FALSE(request.request.hasRawHeader("Authorization"));
}

TEST(NetworkConstants, UserAgentAndNetworkErrors) {
    EXPECT_EQ(VCam::Constants::Network::getUserAgentString(),
              QString("QuorCamera/%1 (%2)")
                  .arg(VCam::Constants::General::VIRTUAL_CAM_VERSION.toString(), QSysInfo::prettyProductName()));
    using E = QNetworkReply::NetworkError;
    // These errors count as a loss of the network. A refused connection to a proxy is among them,
    // while one to the server itself is in the list below; the test of parked requests uses a
    // closed proxy port for that reason.
    for (E error : {E::HostNotFoundError, E::TimeoutError, E::OperationCanceledError, E::UnknownNetworkError,
                    E::ProxyConnectionRefusedError, E::UnknownProxyError})
        EXPECT_TRUE(VCam::Constants::Network::isNetworkError(error)) << error;
    for (E error : {E::NoError, E::ConnectionRefusedError, E::RemoteHostClosedError, E::SslHandshakeFailedError,
                    E::TemporaryNetworkFailureError, E::ContentNotFoundError, E::InternalServerError})
        EXPECT_FALSE(VCam::Constants::Network::isNetworkError(error)) << error;
}

// Request paths go after the base addresses as they are; a deployment set by a test or tool
// replaces the kept lens server address.
TEST(NetworkConstants, BaseAddressesOfTheDeploymentInForce) {
    namespace Network = VCam::Constants::Network;
    // Two rounds, so an address kept from the first would show up in the second.
    for (const char* origin : {"https://one.example:4431", "https://two.example"}) {
        VCam::Deployment::Values values;
        values.lensServerOrigin = origin;
        values.analyticsOrigin = QString(origin) + ".stats";
        VCam::Deployment::setValues(values);
        EXPECT_EQ(Network::getLensServerUrl(), QString(origin) + "/vc/v1");
        // Asked again because the address is kept between calls: the kept one must match the
        // values in force too.
        EXPECT_EQ(Network::getLensServerUrl(), QString(origin) + "/vc/v1");
        EXPECT_EQ(Network::getAnalyticsUrl(), QString(origin) + ".stats/vc");
    }
    // Puts the defaults back for later tests and shows that the built-in address returns with
    // them.
    VCam::Deployment::setValues(VCam::Deployment::Values{});
    EXPECT_EQ(Network::getLensServerUrl(), "https://lenses.quor.com/vc/v1");
}

TEST(NetworkResponse, ErrorsAndParsedData) {
    struct Case {
        int code;
        QString error;
        bool hasError;
    };
    // Of these, only code 200 with an empty error text is a success. A 204 counts as an error
    // although HTTP calls it a success, and so does a 200 that carries an error text.
    for (const Case& c :
         std::vector<Case>{{200, "", false}, {204, "", true}, {307, "", true}, {200, "x", true}, {0, "refused", true}})
        EXPECT_EQ(NetworkResponse(c.code, c.error, {}, {}, {}).hasError(), c.hasError) << c.code;
    // Text that does not parse gives an empty object and no exception.
    EXPECT_EQ(NetworkResponse(200, {}, "not json", {}, {}).parsedData(), json::object());
    // The given length takes in the zero byte and what follows: 7 + 1 + 4 = 12. Parsing must end
    // at the zero, or "junk" would spoil the answer.
    EXPECT_EQ(NetworkResponse(200, {}, QByteArray("{\"a\":1}\0junk", 12), {}, {}).parsedData(), json({{"a", 1}}));
    // One ill-formed byte costs its character, not the answer.
    EXPECT_EQ(NetworkResponse(200, {}, "{\"lenses\":[{\"name\":\"caf\xe9\"}],\"n\":2}", {}, {}).parsedData(),
              json({{"lenses", json::array({{{"name", "caf\xEF\xBF\xBD"}}})}, {"n", 2}}));
}

class NetworkManagerTest : public VCamTest::NetworkFixture {
protected:
    // Reports errors by default, so a failure reaches the callback instead of leaving the request
    // parked. The parameter reaches the server as the query k=v.
    NetworkRequest get(const QString& path, NetworkErrorHandling handling = NetworkErrorHandling::ReportErrors) {
        return manager->getQuorRequestBuilder()->buildGet(path, json{{"k", "v"}}, manager->getQuorRequestSignature(),
                                                          handling);
    }
    // forId() gets the address of the id, not its value, because the callback has to be handed
    // over before doRequest() can return the id. The variable must therefore live until the answer
    // is in.
    VCamTest::Answers answers;
};

TEST_F(NetworkManagerTest, RefusesRequestsUntilStartedAndAfterStop) {
    bool called = false;
    EXPECT_EQ(manager->doRequest(get("/a"), [&](const NetworkResponse&) { called = true; }), -1);
    startManager();
    manager->stop();
    EXPECT_EQ(manager->doRequest(get("/a"), [&](const NetworkResponse&) { called = true; }), -1);
    // Gives a wrongly queued callback the chance to run before the checks.
    QuorTesting::drainEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(NetworkManagerTest, ARequestIsForgottenOnlyAfterItsCallbackRan) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::json("{}"); });
    startManager();
    QNetworkReply* stillKnown = nullptr;
    int id = -1;
    // From inside the callback removeCallback() still finds the reply, so the manager keeps its
    // entry while the callback runs. The id is captured by reference and has been assigned by the
    // time events are pumped.
    id = manager->doRequest(get("/a"), [&](const NetworkResponse&) { stillKnown = manager->removeCallback(id); });
    ASSERT_TRUE(processEventsUntil([&] { return stillKnown != nullptr; }));
    EXPECT_EQ(manager->removeCallback(id), nullptr);
    // A callback that aborts its own request ends it quietly.
    bool called = false;
    int aborting = -1;
    // Here the entry goes away while the manager is still busy answering it; code that runs after
    // a callback must not count on the entry being there.
    aborting = manager->doRequest(get("/b"), [&](const NetworkResponse& response) {
        called = true;
        EXPECT_FALSE(response.hasError());
        manager->abortRequest(aborting);
    });
    ASSERT_TRUE(processEventsUntil([&] { return called; }));
    QuorTesting::drainEvents();
    EXPECT_EQ(manager->removeCallback(aborting), nullptr);
}

TEST_F(NetworkManagerTest, SignedRequestsAnswerTheirOwnCallbacks) {
    server.setHandler(
        [](const HttpRequest& request) { return HttpResponse::json("{\"path\":\"" + request.path() + "\"}"); });
    startManager();
    int first = manager->doRequest(get("/one"), answers.forId(&first));
    int second = manager->doRequest(
        manager->getQuorRequestBuilder()->buildPost("/two", json{{"x", 1}}, manager->getQuorRequestSignature(), {}),
        answers.forId(&second));
    // Ids count up from 0, so 0 is a valid id and only -1 means refused.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.size() == 2; }));
    EXPECT_EQ(answers.byId[first].getCode(), 200);
    EXPECT_FALSE(answers.byId[first].hasError());
    EXPECT_EQ(answers.byId[first].parsedData()["path"], "/vc/v1/one");
    EXPECT_EQ(answers.byId[second].parsedData()["path"], "/vc/v1/two");

    ASSERT_EQ(server.requestCount(), 2);
    // The two requests may reach the server in either order (two connections).
    const auto requests = server.requests();
    // Sorts the two by path; the ASSERTs after it catch the case where neither is the expected
    // one.
    const bool getFirst = requests[0].path() == "/vc/v1/one";
    const HttpRequest& sent = requests[getFirst ? 0 : 1];
    const HttpRequest& posted = requests[getFirst ? 1 : 0];
    ASSERT_EQ(sent.path(), "/vc/v1/one");
    ASSERT_EQ(posted.path(), "/vc/v1/two");
    EXPECT_EQ(sent.query(), "k=v");
    EXPECT_EQ(sent.headerCount("X-Installation-Id"), 1);
    EXPECT_EQ(QString(sent.header("X-Installation-Id")), keychain->getInstallationId());
    // The comparison above would also hold if both sides were the placeholder "default". The 36
    // characters show that a real id was sent.
    EXPECT_EQ(QString(sent.header("X-Installation-Id")).size(), 36);
    EXPECT_EQ(QString(sent.header("User-Agent")), VCam::Constants::Network::getUserAgentString());
    EXPECT_FALSE(sent.header("Origin").isEmpty());
    EXPECT_EQ(posted.body, "{\"x\":1}");
}

TEST_F(NetworkManagerTest, AbortedRequestsNeverAnswerAndIdsAreNotReused) {
    // The server takes the request and keeps its answer back, so the abort below hits a transfer
    // that is under way.
    server.setHandler([](const HttpRequest&) { return HttpResponse{.mode = HttpResponse::Mode::Hold}; });
    startManager();
    int held = manager->doRequest(get("/held"), answers.forId(&held));
    ASSERT_TRUE(processEventsUntil([&] { return server.requestCount() == 1; }));
    manager->abortRequest(held);
    // Ids that name no request, the refusal value -1 among them, are ignored.
    manager->abortRequest(-1);
    manager->abortRequest(12345);
    server.setHandler([](const HttpRequest&) { return HttpResponse::json("{}"); });
    int next = manager->doRequest(get("/next"), answers.forId(&next));
    // An aborted id is not given out again, so nothing that arrives late for the old request can
    // reach the new callback.
    EXPECT_EQ(next, held + 1);
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(next) == 1; }));
    QuorTesting::drainEvents();
    EXPECT_EQ(answers.byId.count(held), 0u);
}

TEST_F(NetworkManagerTest, TooManyRequestsIsAnnouncedAndAnsweredAsAFailure) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::json("{}", 429); });
    startManager();
    QSignalSpy errors(manager.get(), &VCam::NetworkManager::error);
    // Resending is meant for a lost network. A 429 came from a server that was reached, so the
    // request is answered with the failure and not parked.
    int id = manager->doRequest(get("/busy", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&id));
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(id) == 1; }));
    EXPECT_EQ(answers.byId[id].getCode(), 429);
    EXPECT_TRUE(answers.byId[id].hasError());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "Too many requests, please try again later");
}

TEST_F(NetworkManagerTest, OnlyHttpsAddressesAreSent) {
    startManager();
    // Each address is refused after doRequest() has returned an id, and the refusal comes through
    // the callback. The resend handling does not park it, since waiting would not change the
    // address.
    for (const QString& address :
         {QString("file:///etc/passwd"), QString("http://127.0.0.1:1/x"), QString("ftp://h/x")}) {
        int id = manager->doRequest(
            NetworkRequest(NetworkRequest::Get, NetworkErrorHandling::ResendOnNetworkLoss, QUrl(address)),
            answers.forId(&id));
        ASSERT_NE(id, -1);
        ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(id) == 1; })) << address.toStdString();
        EXPECT_TRUE(answers.byId[id].hasError());
        EXPECT_TRUE(answers.byId[id].getError().startsWith("Refused address")) << address.toStdString();
    }
    // A refused request can still be aborted: it then never answers.
    int aborted =
        manager->doRequest(NetworkRequest(NetworkRequest::Get, {}, QUrl("file:///x")), answers.forId(&aborted));
    // This works because the refusal is delivered from the event loop, not inside doRequest(): the
    // abort gets in before it.
    manager->abortRequest(aborted);
    QuorTesting::drainEvents();
    EXPECT_EQ(answers.byId.count(aborted), 0u);
}

TEST_F(NetworkManagerTest, CertificateOfAnotherAuthorityFails) {
    // The fixture's manager has not been told of this authority, so the certificate it issues for
    // the server cannot be verified.
    QuorTesting::TestCertificateAuthority stranger("Stranger CA");
    QuorTesting::TestHttpsServer strangeServer(stranger);
    ASSERT_TRUE(strangeServer.start());
    startManager();
    QuorTesting::QtLogCapture log;
    int id = manager->doRequest(NetworkRequest(NetworkRequest::Get, NetworkErrorHandling::ResendOnNetworkLoss,
                                               QUrl(strangeServer.origin() + "/x")),
                                answers.forId(&id));
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(id) == 1; }));
    EXPECT_TRUE(answers.byId[id].hasError());
    // A failed handshake is not among the network errors, so even a request with resend handling
    // gets its answer.
    EXPECT_EQ(answers.byId[id].getReplyError(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(log.contains("\"SSL error: ")) << log.joined().toStdString();
    // The handshake fails before any HTTP is sent, so neither path nor headers, the installation
    // id included, reach the server.
    EXPECT_EQ(strangeServer.requestCount(), 0);
}

class NetworkLimitsTest : public NetworkManagerTest {
protected:
    void configure() override {
        // The limit itself is still allowed: the /fits answer below has 998 spaces and "{}",
        // exactly 1000 bytes, and passes.
        deployment.maxAnswerBytes = 1000;
        // Long enough that no load on a working machine pauses a live transfer (its TLS set-up
        // included) that long: only the stalled answer may end by it.
        deployment.transferTimeoutMs = 5'000;
    }
};

TEST_F(NetworkLimitsTest, LargeAndStalledAnswersEndAsFailures) {
    startManager();
    server.setHandler([](const HttpRequest& request) {
        if (request.path().endsWith("/large"))
            return HttpResponse::json(QByteArray(5000, 'x'));
        if (request.path().endsWith("/unsized"))
            return HttpResponse{.body = QByteArray(5000, 'u'), .mode = HttpResponse::Mode::Unsized};
        // Sends 10 of 100 bytes and then falls silent, which leaves the transfer timeout to end
        // it.
        if (request.path().endsWith("/stall"))
            return HttpResponse{.body = QByteArray(100, 'y'), .mode = HttpResponse::Mode::Stall, .stallAfter = 10};
        return HttpResponse::json(QByteArray(998, ' ') + "{}");
    });
    // Too large an answer and a stalled one are final even with resend handling; parked, they
    // would keep the wait below from reaching four answers.
    int large = manager->doRequest(get("/large", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&large));
    int stalled = manager->doRequest(get("/stall", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&stalled));
    int fits = manager->doRequest(get("/fits"), answers.forId(&fits));
    int unsized = manager->doRequest(get("/unsized"), answers.forId(&unsized));
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.size() == 4; }));
    EXPECT_EQ(answers.byId[unsized].getError(), "Reply larger than 1000 bytes");
    EXPECT_EQ(answers.byId[large].getError(), "Reply larger than 1000 bytes");
    // The part received before the limit is not handed on, so a caller cannot mistake it for a
    // whole answer.
    EXPECT_TRUE(answers.byId[large].getData().isEmpty());
    EXPECT_EQ(answers.byId[stalled].getError(), "Transfer timed out");
    EXPECT_FALSE(answers.byId[fits].hasError()) << answers.byId[fits].getError().toStdString();
}

TEST_F(NetworkLimitsTest, ABodyStreamingPastTheLimitWithoutATrueLengthFailsAsTooLarge) {
    startManager();
    // 5000 bytes, 100 every 20 ms, then the connection stays open: without the size check
    // the transfer would end only as a stall.
    QByteArray chunked;
    // Chunk sizes are hexadecimal, 64 being 100 bytes. No closing chunk of size 0 follows, so the
    // body never announces its end.
    for (int i = 0; i < 50; ++i)
        chunked += "64\r\n" + QByteArray(100, 'c') + "\r\n";
    server.setHandler([chunked](const HttpRequest& request) {
        // Ten pieces make 1000 bytes and still fit; the eleventh, some 220 ms in, crosses the
        // limit, long before the 5 s transfer timeout could step in.
        HttpResponse response{.body = QByteArray(5000, 's'),
                              .mode = HttpResponse::Mode::Stream,
                              .trickleIntervalMs = 20,
                              .streamChunk = 100};
        if (request.path().endsWith("/lying")) {
            response.body = chunked;
            // The stated 10 bytes would pass a check of the header alone, but chunked encoding
            // overrides Content-Length. The bytes that arrive have to be counted.
            response.headers = {{"Content-Length", "10"}, {"Transfer-Encoding", "chunked"}};
        }
        return response;
    });
    int unsized = manager->doRequest(get("/unsized"), answers.forId(&unsized));
    int lying = manager->doRequest(get("/lying"), answers.forId(&lying));
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.size() == 2; }));
    for (int id : {unsized, lying}) {
        EXPECT_EQ(answers.byId[id].getError(), "Reply larger than 1000 bytes");
        EXPECT_TRUE(answers.byId[id].getData().isEmpty());
    }
}

// Sets two kinds of time limit apart: the transfer timeout starts again with each bit of progress,
// while a deadline covers the whole answer and so also ends one that keeps trickling.
class NetworkDeadlineTest : public NetworkManagerTest {
protected:
    void configure() override {
        deployment.transferTimeoutMs = 2'000;  // never reached: a byte moves every 20 ms
        deployment.answerDeadlineMs = 300;
        deployment.archiveDeadlineMs = 60'000;
    }
};

TEST_F(NetworkDeadlineTest, ATrickleEndsAtItsKindsDeadline) {
    startManager();
    server.setHandler([](const HttpRequest& request) {
        if (request.path().endsWith("/quick"))
            return HttpResponse::json("{}");
        // 40 bytes, one every 20 ms: some 800 ms in all.
        return HttpResponse{
            .body = QByteArray(38, ' ') + "{}", .mode = HttpResponse::Mode::Trickle, .trickleIntervalMs = 20};
    });
    int trickled =
        manager->doRequest(get("/trickle", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&trickled));
    NetworkRequest archive = get("/archive");
    // The body kind alone separates this request from /trickle: the same 800 ms of bytes break the
    // 300 ms deadline but fit into the 60 s one.
    archive.setBodyKind(NetworkRequest::BodyKind::Archive);
    int archived = manager->doRequest(archive, answers.forId(&archived));
    const auto quickAsked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point quickAnswered;
    // Does by hand what forId() does, because it also has to note when the answer came.
    int quick = manager->doRequest(get("/quick"), [&](const VCam::NetworkResponse& response) {
        quickAnswered = std::chrono::steady_clock::now();
        answers.byId[quick] = response;
    });
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.size() == 3; }));
    // The number in the text tells the deadline from the transfer timeout, whose message in the
    // stalled case above is just "Transfer timed out".
    EXPECT_EQ(answers.byId[trickled].getError(), "Transfer timed out after 300 ms");
    EXPECT_TRUE(answers.byId[trickled].getData().isEmpty());
    // An archive has a deadline of its own, and a quick answer meets its own.
    EXPECT_FALSE(answers.byId[archived].hasError()) << answers.byId[archived].getError().toStdString();
    // 38 spaces and "{}": the archive arrived whole.
    EXPECT_EQ(answers.byId[archived].getData().size(), 40);
    // The quick answer meets its deadline unless the machine is so busy that it really took longer:
    // decided by the time it took, not by how busy the machine is.
    if (answers.byId[quick].hasError()) {
        EXPECT_EQ(answers.byId[quick].getError(), "Transfer timed out after 300 ms");
        EXPECT_GE(quickAnswered - quickAsked, std::chrono::milliseconds(300));
    }
}

TEST_F(NetworkManagerTest, ParkedRequestsAreResentWhenTheNetworkReturns) {
    // A proxy on a closed local port fails at the network level. The port stays
    // bound, without listening, so no other program can take it meanwhile.
    QTcpSocket closed;
    ASSERT_TRUE(closed.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closedPort = closed.localPort();
    VCam::NetworkManagerTestAccess::setProxy(*manager,
                                             QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", closedPort));
    startManager();
    QSignalSpy states(manager.get(), &VCam::NetworkManager::networkStateChanged);

    // Three fates for one kind of failure: this request waits for the network, the next is aborted
    // while it waits, and the third, with ReportErrors, fails straight to its callback.
    int parked = manager->doRequest(get("/parked", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&parked));
    int dropped =
        manager->doRequest(get("/dropped", NetworkErrorHandling::ResendOnNetworkLoss), answers.forId(&dropped));
    int reported = manager->doRequest(get("/reported"), answers.forId(&reported));
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(reported) == 1; }));
    EXPECT_TRUE(VCam::Constants::Network::isNetworkError(answers.byId[reported].getReplyError()))
        << answers.byId[reported].getReplyError();
    // No HTTP answer was received, so there is no status code.
    EXPECT_EQ(answers.byId[reported].getCode(), 0);
    // A failure at the network level sets off the repeated probe, which later notices that the
    // network is back.
    EXPECT_TRUE(manager->isNetworkCheckActive());
    manager->abortRequest(dropped);

    // Offline at the second failed probe, not the first.
    ASSERT_TRUE(processEventsUntil([&] { return states.count() == 1; }));
    EXPECT_FALSE(states[0][0].toBool());
    EXPECT_FALSE(manager->isOnline());
    // Going offline does not fail the parked request; its callback stays silent until a resend
    // brings an answer.
    EXPECT_EQ(answers.byId.count(parked), 0u);

    // From here a probe can get through. Its success brings the manager online, stops the probing
    // and resends what is parked.
    VCam::NetworkManagerTestAccess::setProxy(*manager, QNetworkProxy::NoProxy);
    ASSERT_TRUE(processEventsUntil([&] { return answers.byId.count(parked) == 1; }));
    EXPECT_TRUE(manager->isOnline());
    ASSERT_EQ(states.count(), 2);
    EXPECT_TRUE(states[1][0].toBool());
    EXPECT_FALSE(manager->isNetworkCheckActive());
    EXPECT_FALSE(answers.byId[parked].hasError()) << answers.byId[parked].getError().toStdString();
    QuorTesting::drainEvents();
    // No callback is not proof enough, as the request might have been sent and its answer thrown
    // away. The loop below therefore also looks at what reached the server.
    EXPECT_EQ(answers.byId.count(dropped), 0u);
    for (const HttpRequest& request : server.requests())
        EXPECT_FALSE(request.path().endsWith("/dropped"));
}

TEST_F(NetworkManagerTest, GoingOfflineTakesTwoFailuresCountedWhileOnline) {
    QSignalSpy states(manager.get(), &VCam::NetworkManager::networkStateChanged);
    // Feeds probe results in by hand, without a started manager. This is failure one: still
    // online.
    manager->updateNetworkStatus(false);
    EXPECT_TRUE(manager->isOnline());
    manager->updateNetworkStatus(true);  // a success while online resets nothing
    // Failure two. The success in between did not set the count back, so the manager goes offline
    // here.
    manager->updateNetworkStatus(false);
    EXPECT_FALSE(manager->isOnline());
    // Already offline: a further failure announces nothing, and the success after it is the second
    // change of state.
    manager->updateNetworkStatus(false);
    manager->updateNetworkStatus(true);
    ASSERT_EQ(states.count(), 2);
    EXPECT_FALSE(states[0][0].toBool());
    EXPECT_TRUE(states[1][0].toBool());
    // Two more failures lead offline again, the third change; stopping the probe below is the
    // fourth.
    manager->updateNetworkStatus(false);
    manager->updateNetworkStatus(false);
    EXPECT_FALSE(manager->isOnline());
    manager->setNetworkCheck(false);  // stopping the probe while offline means online again
    EXPECT_TRUE(manager->isOnline());
    EXPECT_EQ(states.count(), 4);
}

}  // namespace
