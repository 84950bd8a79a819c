// Lens-script sessions end to end: the two brandel POSTs go through a URI delegate over
// the application's network manager to a local HTTPS games API, and the games client
// speaks TLS frames to a local games server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The engine's headers come before Qt's, whose keyword macros (emit) they would meet.
#include "Src/Diorel/Features/Multiplayer/GamesPlatform.h"
#include "Src/Diorel/Features/Multiplayer/tests/support/MultiplayerLens.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Core/Asset.h"

#include "Src/Diorel/Features/Multiplayer/tests/loopback/NetworkUriDelegate.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/engine/LogCapture.h"
#include "testing/games/TestGamesServer.h"

using BV::Diorel::Testing::MultiplayerLens;
using BV::Diorel::Testing::NetworkUriDelegate;
using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
namespace GamesPlatform = BV::Diorel::Infrastructure::GamesPlatform;
using Strings = std::vector<std::string>;

namespace {

// The script of each lens: one session whose callbacks append to `log`.
constexpr const char* SESSION_SCRIPT = R"((function () {
    globalThis.log = [];
    var o = DirectMultiplayerSessionOptions.create();
    o.experienceId = 'e1';
    o.sessionId = 'match-1';
    o.onConnected = function (s) { log.push('connected:' + s.getUserId()); };
    o.onMessageReceived = function (s, from, text) { log.push('message:' + from + ':' + text); };
    o.onMessageReceivedBytes = function (s, from, bytes) { log.push('bytes:' + from + ':' + bytes.join(',')); };
    o.onUserJoinedSession = function (s, user) { log.push('joined:' + user); };
    o.onUserLeftSession = function (s, user) { log.push('left:' + user); };
    o.onDisconnected = function (s, why) { log.push('disconnected:' + why); };
    o.onError = function (s, code, message) { log.push('error:' + code + ':' + message); };
    globalThis.fail = function (code, message) { log.push('failed:' + code + ':' + message); };
    multiplayerSystem.createSession(o, function (s) { globalThis.s = s; log.push('created'); });
})())";

// Two servers stand behind each lens: the HTTPS one answers the launch and auth token requests
// through gamesApi, and games takes the TLS connections. gamesApi registers every token it hands
// out with games, so a session is admitted there only with a token from an earlier HTTPS answer.
class MultiplayerLoopback : public VCamTest::NetworkFixture {
protected:
    // The steps depend on one another: the delegate takes the manager made by startManager and the
    // server's origin, and the client factory takes the endpoint of a games server that has
    // started. If games does not start, the ASSERT leaves SetUp before the factory, the delegate
    // and the handler exist.
    void SetUp() override {
        NetworkFixture::SetUp();
        startManager();
        ASSERT_TRUE(games.start());
        factory = std::make_shared<QuorTesting::TestGamesClientFactory>(games.endpoint());
        uri = std::make_shared<NetworkUriDelegate>(manager.get(), QStringLiteral("https://") + GamesPlatform::API_HOST,
                                                   server.origin());
        server.setHandler([this](const HttpRequest& request) { return gamesApi(request); });
    }
    void TearDown() override {
        // The lenses go before the base fixture is torn down, because their requests go through a
        // delegate that holds the network manager by raw pointer.
        lenses.clear();
        NetworkFixture::TearDown();
    }

    // Launches give a fresh app instance; each auth token names a fresh player.
    HttpResponse gamesApi(const HttpRequest& request) {
        // Whatever fails a check below gets this 400, so a malformed request shows up as a failed
        // session and not as a wrong answer.
        HttpResponse refused{400};
        if (request.method != "POST" || request.header("Content-Type") != "application/x-protobuf")
            return refused;
        const std::string body = request.body.toStdString();
        if (request.path() == GamesPlatform::LAUNCH_PATH) {
            brandel::LaunchAppInstanceRequest launch;
            // The ids must be the ones SESSION_SCRIPT sets, 'e1' and 'match-1', which shows that
            // both options travel into the launch request.
            if (!launch.ParseFromString(body) || launch.app_id() != "e1" ||
                launch.app_instance_scope().shared_id() != "match-1")
                return refused;
            brandel::LaunchAppInstanceResponse answer;
            // The counter rises before it is used, so the first launch answers "instance-1" and a
            // second session, even for the same match, gets "instance-2".
            const std::string instance = "instance-" + std::to_string(++launches);
            answer.mutable_launched_chat_dock_entry()->mutable_app_instance()->set_id(instance);
            instances.push_back(instance);
            return {200, QByteArray::fromStdString(answer.SerializeAsString())};
        }
        // A token is given only for an instance that an earlier launch returned, which forces the
        // order launch, then token. The same instance may ask again and gets a new token and a new
        // player.
        if (request.path() == GamesPlatform::AUTH_TOKEN_PATH) {
            brandel::GetAppInstanceAuthTokenRequest ask;
            if (!ask.ParseFromString(body) ||
                std::find(instances.begin(), instances.end(), ask.app_instance_id()) == instances.end())
                return refused;
            // Token and player get the same number because both are named before the push_back:
            // with an empty list they are "secret-token-1" and "player-1". Pushing earlier would
            // put them out of step.
            const std::string token = "secret-token-" + std::to_string(tokens.size() + 1);
            // The games server learns the token before the answer leaves, since the client may
            // present it as soon as it has the answer.
            games.acceptToken(token, "player-" + std::to_string(tokens.size() + 1));
            tokens.push_back(token);
            brandel::GetAppInstanceAuthTokenResponse answer;
            answer.set_auth_token(token);
            answer.set_expiration_timestamp_msecs(60'000);
            return {200, QByteArray::fromStdString(answer.SerializeAsString())};
        }
        return {404};
    }

    // The returned reference stays valid when more lenses are added, because the vector moves only
    // the unique_ptrs. With withGames false the lens gets neither this fixture's factory nor the
    // scripted one, so its factory source is empty.
    MultiplayerLens& addLens(bool withGames = true, std::shared_ptr<BV::RemoteAssetsDelegate> remoteAssets = nullptr) {
        MultiplayerLens::Setup setup;
        setup.uriDelegate = uri;
        setup.remoteAssets = std::move(remoteAssets);
        setup.games = withGames;
        if (withGames)
            setup.gamesFactory = factory;
        lenses.push_back(std::make_unique<MultiplayerLens>(setup));
        return *lenses.back();
    }
    // Runs the event loop and every lens's frame until `condition` holds.
    template <class Condition>
    bool until(Condition condition) {
        // All lenses get a frame before the condition is checked, so a test that waits on one
        // player also delivers the other player's events. Use a different wait where a lens must
        // not have its frame yet.
        return QuorTesting::processEventsUntil([&] {
            for (auto& lens : lenses)
                lens->frame();
            return condition();
        });
    }
    // Runs script that must not throw.
    static void run(MultiplayerLens& lens, const std::string& source) {
        // Only a result that begins with "ERROR:" counts as a throw; the same text further inside
        // a result is allowed.
        const std::string result = lens.eval(source);
        EXPECT_EQ(result.rfind("ERROR:", 0), std::string::npos) << result;
    }
    // The lens's log so far, emptied.
    static std::string take(MultiplayerLens& lens) { return lens.eval("log.splice(0).join('|')"); }
    // Frames until the lens's log holds `count` entries, then takes it.
    std::string takeWhen(MultiplayerLens& lens, int count) {
        // Comparing with "false" ends the wait on an error text too, instead of running to the
        // timeout. The outcome of the wait is ignored on purpose: after a timeout the caller's
        // comparison prints what did arrive. The take empties the whole log, including entries
        // beyond count.
        until([&] { return lens.eval("log.length >= " + std::to_string(count)) != "false"; });
        return take(lens);
    }

    QuorTesting::TestGamesServer games{VCamTest::testAuthority()};
    // This member owns the factory, since the lens's factory source keeps only a weak pointer to
    // it. A test that wants another factory replaces it before addLens.
    std::shared_ptr<QuorTesting::TestGamesClientFactory> factory;
    std::shared_ptr<NetworkUriDelegate> uri;
    std::vector<std::unique_ptr<MultiplayerLens>> lenses;
    // tokens[i] belongs to "player-(i+1)"; gamesApi finds the next number from the size, so
    // nothing may be removed from tokens during a test.
    std::vector<std::string> instances, tokens;
    int launches = 0;
};

// Players are numbered in the order in which tokens are handed out, so the first lens is fully
// connected before the second is added; otherwise the names below could swap. Later steps build on
// the values stored by earlier ones.
TEST_F(MultiplayerLoopback, TwoLensesMeetTalkKeepValuesAndCallAFunction) {
    // The capture starts before the first session so that the token search at the end covers the
    // whole exchange.
    const BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    MultiplayerLens& a = addLens();
    run(a, SESSION_SCRIPT);
    EXPECT_EQ(takeWhen(a, 2), "created|connected:player-1");
    MultiplayerLens& b = addLens();
    run(b, SESSION_SCRIPT);
    EXPECT_EQ(takeWhen(b, 3), "created|connected:player-2|joined:player-1") << "the players already there";
    EXPECT_EQ(takeWhen(a, 1), "joined:player-2");
    EXPECT_EQ(games.members("match-1"), (Strings{"player-1", "player-2"}));
    // Two sessions with two connections each present four tokens. The connections are independent
    // of one another, hence the wait here and the sorting before the comparison.
    EXPECT_TRUE(until([&] { return games.presentedTokens().size() == 4; }));
    Strings presented = games.presentedTokens();
    std::sort(presented.begin(), presented.end());
    EXPECT_EQ(presented, (Strings{tokens[0], tokens[0], tokens[1], tokens[1]}))
        << "both connections of each session carry its own token";
    EXPECT_EQ(server.requestCount(), 4) << "a launch and an auth token request per session";

    // Events wait for the scene's next frame: the client has the message, the script not yet.
    const int before = factory->made[1]->matchFramesReceived();
    run(a, "s.sendMessage('hello'), s.sendMessageBytes(new Uint8Array([0, 255, 7]))");
    // This waits without until(), which would give the second lens a frame and deliver the
    // messages that the next check expects to be still pending.
    ASSERT_TRUE(QuorTesting::eventually([&] { return factory->made[1]->matchFramesReceived() == before + 2; }));
    EXPECT_EQ(take(b), "");
    b.frame();
    EXPECT_EQ(take(b), "message:player-1:hello|bytes:player-1:0,255,7");
    run(b, "s.sendMessage('hi back'), s.sendMessageBytes(new Uint8Array([9]))");
    EXPECT_EQ(takeWhen(a, 2), "message:player-2:hi back|bytes:player-2:9");

    // Each write starts in the callback of the one before, and the reads start after both, so the
    // order of the log is fixed. With a limit of 1 the first listing returns 'best' and cursor
    // "1"; the callback passes that cursor on, gets 'worst' with an empty cursor, and stops.
    run(a, R"((function () {
        var options = StorageOptions.create();
        options.scope = StorageScope.User;
        options.writePermissions = WritePermissions.User;
        options.dataPolicy = 'keep';
        s.setPersistedValue('scores', 'best', '42', options, function () {
            log.push('saved');
            s.setPersistedValue('scores', 'worst', '1', options, function () {
                log.push('saved');
                s.getPersistedValue('scores', 'best', StorageScope.User,
                    function (c, k, v) { log.push('got:' + [c, k, v].join(',')); }, fail);
                var listed = function (c, entries, cursor) {
                    log.push('listed:' + JSON.stringify(entries) + ':' + cursor);
                    if (cursor)
                        s.listPersistedValues('scores', StorageScope.User, 1, cursor, listed, fail);
                };
                s.listPersistedValues('scores', StorageScope.User, 1, '', listed, fail);
            }, fail);
        }, fail);
    })())");
    // Five entries are due: two saves, one read and two pages of the listing.
    EXPECT_EQ(takeWhen(a, 5),
              "saved|saved|got:scores,best,42|listed:[[\"best\",\"42\"]]:1|"
              "listed:[[\"worst\",\"1\"]]:")
        << "a listing goes on from its cursor";
    // The read is nested in the delete's callback, so it can only run once the server has
    // confirmed the delete. Here fail is the expected path.
    run(a, R"(s.deletePersistedValue('scores', 'best', StorageScope.User, function () {
        log.push('deleted');
        s.getPersistedValue('scores', 'best', StorageScope.User, function () { log.push('still there'); }, fail);
    }, fail))");
    EXPECT_EQ(takeWhen(a, 2), "deleted|failed:ObjectNotFound:Object not found with supplied parameters");
    // 'worst' still exists, but it was written by player-1 in User scope, so the same key read by
    // player-2 is not found.
    run(b, R"(s.getPersistedValue('scores', 'worst', StorageScope.User, function () { log.push('shared'); }, fail))");
    EXPECT_EQ(takeWhen(b, 1), "failed:ObjectNotFound:Object not found with supplied parameters")
        << "a user's values are that user's";

    // 'echo' returns its payload and 'missing' has no function behind it, so one call ends in the
    // success callback and the other in fail.
    run(a, "s.sendRPC('echo', 'ping', function (r) { log.push('rpc:' + r); }, fail)");
    run(a, "s.sendRPC('missing', 'ping', function (r) { log.push('rpc:' + r); }, fail)");
    EXPECT_EQ(takeWhen(a, 2), "rpc:ping|failed:RuntimeFunctionNotFound:function not found");

    run(b, "s.leave()");
    EXPECT_EQ(takeWhen(a, 1), "left:player-2");
    // The departure has to reach the server's member list too, not just the other script.
    EXPECT_TRUE(until([&] { return games.members("match-1") == Strings{"player-1"}; }));
    // The waits above gave this lens frames as well, so the empty log covers frames that ran after
    // the leave.
    EXPECT_EQ(take(b), "") << "a session that left hears nothing more";

    // Every captured line is searched for every token handed out, not just for the tokens of one
    // session.
    for (const auto& line : log.lines())
        for (const auto& token : tokens)
            EXPECT_EQ(line.find(token), std::string::npos) << "a token in the log: " << line;
}

// The factory is missed only when the session comes to join: creation succeeds, and both HTTPS
// requests are still made before the error is reported.
TEST_F(MultiplayerLoopback, WithoutAGamesClientFactoryTheJoinFailsAsInternalError) {
    MultiplayerLens& lens = addLens(false);
    run(lens, SESSION_SCRIPT);
    EXPECT_EQ(takeWhen(lens, 2), "created|error:InternalError:GamesClient is not implemented for this platform");
    EXPECT_EQ(server.requestCount(), 2) << "it still authenticates through the network manager";
    EXPECT_EQ(games.connections(), 0);
}

TEST_F(MultiplayerLoopback, AServerThatRefusesTheTokenEndsTheSession) {
    // The real handler still runs and registers "secret-token-1", but its body is replaced by a
    // token that games was never told to accept. HTTPS therefore succeeds and the refusal comes
    // from the games server alone.
    server.setHandler([this](const HttpRequest& request) {
        HttpResponse answer = gamesApi(request);
        if (request.path() == GamesPlatform::AUTH_TOKEN_PATH) {
            brandel::GetAppInstanceAuthTokenResponse forged;
            forged.set_auth_token("forged");
            answer.body = QByteArray::fromStdString(forged.SerializeAsString());
        }
        return answer;
    });
    MultiplayerLens& lens = addLens();
    run(lens, SESSION_SCRIPT);
    EXPECT_EQ(takeWhen(lens, 2), "created|disconnected:Code: 4401 Reason: unauthorized");
    // Two refusals are due because the match connection and the request connection each present
    // the token.
    EXPECT_TRUE(until([&] { return games.refusedConnections() == 2; }));
    EXPECT_TRUE(games.members("match-1").empty());
}

// A persisted asset is uploaded through the lens's remote assets, and its media reference
// goes through the games server to the other player, whose lens downloads it.
TEST_F(MultiplayerLoopback, AnAssetTravelsAsAMediaReferenceBetweenPlayers) {
    using namespace BV::Diorel::Infrastructure;
    BV::Diorel::Testing::cacheFolders();
    // Separate fakes tell the two sides apart: an upload can only come from the first lens and a
    // download only from the second.
    const auto uploads = std::make_shared<BV::Diorel::Testing::FakeRemoteAssets>();
    const auto downloads = std::make_shared<BV::Diorel::Testing::FakeRemoteAssets>();
    MultiplayerLens& a = addLens(true, uploads);
    run(a, SESSION_SCRIPT);
    ASSERT_EQ(takeWhen(a, 2), "created|connected:player-1");
    MultiplayerLens& b = addLens(true, downloads);
    run(b, SESSION_SCRIPT);
    ASSERT_EQ(takeWhen(b, 3), "created|connected:player-2|joined:player-1");

    // Global scope is what lets the second player find the asset; a User value would end in
    // ObjectNotFound, as in the first test.
    auto options = StorageOptions::create();
    options->setScope(StorageOptions::StorageScope::Global);
    options->setWritePermissions(StorageOptions::WritePermissions::Global);
    options->setDataPolicy("keep");
    // Native callbacks write to the C++ log of the lens through note(), not to the script's log
    // array, so this test reads takeLog() from here on.
    const auto onError = [](MultiplayerLens& lens) {
        return UnaryRequestErrorCallback::element_type::fromNative(
            [&lens](const std::string& code, const std::string& message) { lens.note(code + ":" + message); });
    };
    // The call must have started its upload by the time it returns, since the next check runs
    // without a frame.
    a.system().getSessions().back()->setPersistedAsset(
        "props", "hat", a.scene->getSystem<BV::Diorel::Infrastructure::AssetSystem>()->createAsset("Texture"), options,
        SetPersistedAssetCompleteCallback::element_type::fromNative([&a] { a.note("saved"); }), onError(a));
    ASSERT_EQ(uploads->uploadCompletions.size(), 1u);
    // The test completes the upload by hand. The id and address given here are the ones the
    // downloading lens is expected to ask for at the end.
    uploads->uploadCompletions[0](
        BV::RemoteAssetsDelegate::UploadResponse{"upload-1", "https://media/7", {9, 8}, true});
    // "saved" must arrive before the other lens reads, or the read could reach the games server
    // ahead of the write.
    EXPECT_TRUE(until([&] { return a.log.size() == 1; }));
    EXPECT_EQ(a.takeLog(), Strings{"saved"});

    b.system().getSessions().back()->getPersistedAsset(
        "props", "hat", StorageOptions::StorageScope::Global,
        AssetRetrievedCallback::element_type::fromNative(
            [&b](const std::string&, const std::string&, const std::shared_ptr<BV::Diorel::Primitives::Asset>&) {
                b.note("asset");
            }),
        onError(b));
    // An ASSERT is needed because requests[0] is taken right after.
    ASSERT_TRUE(until([&] { return !downloads->requests.empty(); })) << "the reference reached the other lens";
    const auto& wanted = downloads->requests[0];
    EXPECT_EQ(wanted.id, "upload-1");
    EXPECT_EQ(wanted.assetType, BV::RemoteAssetsDelegate::AssetType::Persisted);
    EXPECT_EQ(wanted.url, "https://media/7");
    // The key comes from the uploading session, while the request was made by the other lens, so
    // it can only match if it travelled with the reference.
    EXPECT_EQ(wanted.encryptionKey, a.system().getSessions().back()->getStorageKey())
        << "the key the uploading lens drew came back byte for byte";
    // The download is answered with a failure: the test is about the reference, and the error
    // callback is enough to show that the answer gets back to the caller.
    downloads->answer(0, false, "");
    EXPECT_TRUE(until([&] { return b.log.size() == 1; }));
    EXPECT_EQ(b.takeLog(), Strings{"AssetFetchFailed:Downloading asset failed"});
}

TEST_F(MultiplayerLoopback, AServerOutsideTheTrustedAuthorityIsNeverJoined) {
    // The client is pointed at the real server's port but given another authority's certificate to
    // check against, so the TLS handshake fails before a token can be sent. The factory is
    // replaced before addLens, which hands it to the lens.
    const QuorTesting::TestCertificateAuthority stranger(QStringLiteral("Other CA"));
    factory = std::make_shared<QuorTesting::TestGamesClientFactory>(
        QuorTesting::GamesServerEndpoint{games.endpoint().port, stranger.certificatePem().toStdString()});
    MultiplayerLens& lens = addLens();
    run(lens, SESSION_SCRIPT);
    EXPECT_EQ(takeWhen(lens, 2), "created|disconnected:Code: 1006 Reason: could not connect");
    EXPECT_TRUE(games.presentedTokens().empty()) << "the token never went to the unchecked peer";
}

TEST_F(MultiplayerLoopback, ABrokenConnectionOrABadFrameReachesTheScriptAsADisconnect) {
    // heard must be listed in sorted order, because the entries received are sorted before the
    // comparison; its size is also the number of entries to wait for.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        Strings heard;
    };
    // The raw frames are built with an explicit length because they contain zero bytes: a
    // std::string made from the bare literal would stop at the first one, leaving one byte of the
    // second case and none of the third.
    const Case cases[] = {
        {"dropped",
         [&] { games.dropConnections(); },
         {"disconnected:Code: 1006 Reason: connection lost", "failed:ConnectionError:connection closed"}},
        {"a frame over the limit",
         [&] { games.sendRaw("match-1", std::string("\x01\x00\x00\x01", 4)); },
         {"disconnected:Code: 1002 Reason: protocol error"}},
        {"a frame that does not parse",
         [&] { games.sendRaw("match-1", std::string("\0\0\0\2\xff\xff", 6)); },
         {"disconnected:Code: 1002 Reason: protocol error"}},
    };
    for (const auto& c : cases) {
        // The previous round's lens goes first, so that its session takes no part in this one. The
        // server was left holding answers, and that is undone before the new lens connects.
        lenses.clear();
        games.holdAnswers(false);
        MultiplayerLens& lens = addLens();
        run(lens, SESSION_SCRIPT);
        // The session's token is handed out while it connects: read the count after the log.
        const std::string connected = takeWhen(lens, 2);
        // tokens grows by one session a round while the fixture lives on, so the rounds see
        // player-1, player-2 and player-3.
        ASSERT_EQ(connected, "created|connected:player-" + std::to_string(tokens.size())) << c.name;
        // Holding answers keeps the call below pending while the connection breaks. Dropping both
        // connections must fail that call, whereas a bad frame on the match is expected to be
        // heard only as a disconnect.
        games.holdAnswers(true);
        // The count is taken relative to its value now, so answers held in earlier rounds do not
        // matter.
        const int held = games.heldAnswers();
        run(lens, "s.sendRPC('echo', 'x', function (r) { log.push('rpc:' + r); }, fail)");
        // The server must have the call before anything breaks; otherwise the break could overtake
        // it.
        ASSERT_TRUE(until([&] { return games.heldAnswers() == held + 1; })) << c.name;
        c.breakIt();
        until([&] { return lens.eval("log.length") == std::to_string(c.heard.size()); });
        const std::string log = take(lens);
        Strings heard;
        // Splits at '|'. For "a|b" the ends are 1 and 3, and the next start, 4, passes the size 3
        // and stops the loop. The min turns npos into the end of the text. An empty log yields one
        // empty entry, which matches no case.
        for (std::size_t start = 0; start <= log.size();) {
            const std::size_t end = std::min(log.find('|', start), log.size());
            heard.emplace_back(log.substr(start, end - start));
            start = end + 1;
        }
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, c.heard) << c.name << " (the two loops report in either order)";
    }
}

}  // namespace
