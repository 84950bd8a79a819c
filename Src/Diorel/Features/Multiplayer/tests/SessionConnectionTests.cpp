/*
 * Runs whole sessions against a scripted games client and a scripted web API, both reached through
 * MultiplayerLens. The usual path is createSession, an answer to the token request, a frame, a
 * join reported by the client and another frame. What the client reports is only queued, so its
 * effects show after lens.frame() and not before. Tests compare the callback log, the client's
 * recorded calls and the connection state; takeLog() and takeCalls() also empty what they return,
 * so a call midway clears away the setup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Features/Multiplayer/GamesPlatform.h"
#include "Src/Diorel/Features/Multiplayer/UnaryRequestRegistry.h"
#include "Src/Diorel/Features/Multiplayer/internal/SessionAnchor.h"
#include "Src/Diorel/Features/Multiplayer/tests/support/MultiplayerLens.h"
#include "brandel/brandel-service/app-instances.pb.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;
using BV::Diorel::Testing::MultiplayerLens;
using BV::Diorel::Testing::ScriptedGamesClient;
using BV::Diorel::Testing::tokenAnswer;
using Joined = BV::Diorel::Testing::JoinedSession;
using Strings = std::vector<std::string>;
namespace games = quor::games_client;

namespace {
// Builds the serialized launch answer. The session reads only the instance id out of it and puts
// that into its token request.
std::string launchAnswer(const std::string& id) {
    brandel::LaunchAppInstanceResponse response;
    response.mutable_launched_chat_dock_entry()->mutable_app_instance()->set_id(id);
    return response.SerializeAsString();
}
}  // namespace

TEST(MultiplayerOptions, StartEmptyAndServeEverySessionUntilShutdown) {
    const auto storage = StorageOptions::create();
    EXPECT_EQ(static_cast<int>(storage->getScope()), 0);
    EXPECT_EQ(static_cast<int>(storage->getWritePermissions()), 0);
    EXPECT_EQ(storage->getDataPolicy(), "");
    const auto fresh = DirectMultiplayerSessionOptions::create();
    // Concatenating the four strings checks them all at once: the sum is empty only if each part
    // is.
    EXPECT_EQ(fresh->getSessionId() + fresh->getAppInstanceId() + fresh->getExperienceId() + fresh->getHost(), "");
    EXPECT_FALSE(fresh->getConnectedCallback() || fresh->getErrorCallback() || fresh->getDisconnectedCallback());
    EXPECT_TRUE(fresh->isOfType("BaseMultiplayerSessionOptions") && fresh->isOfType("ScriptObject"));
    EXPECT_EQ(fresh->getTypeName(), "DirectMultiplayerSessionOptions");

    MultiplayerLens lens;
    Joined joined(lens);
    // Replaced after createSession: the new callback is the one called.
    joined.options->setConnectedCallback(
        SessionCallback::element_type::fromNative([&](const SessionPtr&) { lens.note("replaced"); }));
    joined.joinMatch({});
    // The join was only queued so far, and the callback is looked up in the options when the task
    // runs. That is why the replacement is called although the session was created with the
    // earlier one.
    lens.frame();
    EXPECT_EQ(lens.takeLog(), (Strings{"created", "replaced"}));

    // Left unanswered on purpose, so that one request is pending when the session leaves.
    joined.session->sendRPC("echo", "", nullptr, nullptr);
    joined.session->leave();
    EXPECT_TRUE(joined.options->getErrorCallback()) << "a script's own leave keeps the callbacks";
    // One pending RPC counts as 2: its entry in rpcRequests_ and its entry in errorCallbacks_,
    // which is made even for a null callback.
    EXPECT_EQ(joined.session->getRequestRegistry()->size(), 2u) << "and the pending requests";
    // Unlike leave(), the shutdown behind leaveAll() clears the registry and the options'
    // callbacks, and it does so even for a session that has already left.
    lens.system().leaveAll();
    EXPECT_EQ(joined.session->getRequestRegistry()->size(), 0u);
    const auto& o = *joined.options;
    EXPECT_FALSE(o.getConnectedCallback() || o.getDisconnectedCallback() || o.getMessageReceivedCallback() ||
                 o.getMessageReceivedBytesCallback() || o.getUserJoinedSessionCallback() ||
                 o.getUserLeftSessionCallback() || o.getErrorCallback());
}

TEST(MultiplayerAuthentication, LaunchesAnAppInstanceThenFetchesTheToken) {
    // One authentication scenario. An empty appInstanceId adds the launch request in front of the
    // token request, so the token request has index 1 instead of 0.
    struct Case {
        const char* name;
        const char* appInstanceId;
        // Empty stands for the platform's default server address.
        const char* host;
        // Status and body of the launch answer (skipped with a direct id), then of the token answer.
        uint32_t launchStatus;
        std::string launchBody;
        // 0 marks a case that ends at the launch, so no token request is expected or answered.
        uint32_t tokenStatus;
        std::string tokenBody;
        // Compared only when the session does not join; a joining case is expected to log just
        // "created", whatever stands here.
        Strings log;
        std::size_t requests;
        bool joins;
    };
    const std::string defaultHost = GamesPlatform::defaultServerAddress();
    // The statuses probe the edges of success: 299 goes on, while 199 and 300 fail. The 300 case
    // carries a readable token, which shows that the status alone decides.
    const Case cases[] = {
        {"direct id", "app-1", "", 0, "", 200, tokenAnswer("tok"), {}, 1, true},
        {"launch then token",
         "",
         "games.test:7",
         200,
         launchAnswer("inst-9"),
         200,
         tokenAnswer("tok"),
         {"created"},
         2,
         true},
        {"launch 404",
         "",
         "",
         404,
         "",
         0,
         "",
         {"error:HttpRequestFailed:Launch app instance response failed"},
         1,
         false},
        {"launch 299", "", "", 299, launchAnswer("inst-9"), 200, tokenAnswer("tok"), {"created"}, 2, true},
        {"token 300",
         "app-1",
         "",
         0,
         "",
         300,
         tokenAnswer("tok"),
         {"error:HttpRequestFailed:Authentication failed"},
         1,
         false},
        {"token 199", "app-1", "", 0, "", 199, "", {"error:HttpRequestFailed:Authentication failed"}, 1, false},
        // A launch answer that does not parse, or names no instance, asks a token for no instance.
        {"broken launch body",
         "",
         "",
         200,
         "\xff\xff\xff",
         401,
         "",
         {"error:HttpRequestFailed:Authentication failed"},
         2,
         false},
        {"no app instance id", "", "", 200, "", 401, "", {"error:HttpRequestFailed:Authentication failed"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerLens lens;
        auto options = lens.loggingOptions();
        options->setAppInstanceId(c.appInstanceId);
        options->setHost(c.host);
        lens.system().createSession(options, lens.createdCallback());
        auto session = lens.system().getSessions().back();
        // createSession has already sent its first request by the time it returns, with no frame
        // in between.
        EXPECT_EQ(session->getConnectionState(), ConnectionState::AUTHENTICATING);
        std::size_t next = 0;
        // Only a session without an app instance id launches one. Its request carries the
        // experience id as the app id and the session id as the shared scope, so sessions with the
        // same pair ask for the same scope.
        if (std::string(c.appInstanceId).empty()) {
            ASSERT_EQ(lens.api->count(), 1u);
            EXPECT_EQ(lens.api->requests[0]->uri, "https://games-api.quor.app/brandel-api/v2/LaunchAppInstance");
            EXPECT_EQ(lens.api->requests[0]->method, "POST");
            brandel::LaunchAppInstanceRequest sent;
            ASSERT_TRUE(sent.ParseFromString(lens.api->body(0)));
            EXPECT_EQ(sent.app_id(), "e1");
            EXPECT_EQ(sent.app_instance_scope().shared_id(), "s1");
            lens.api->answer(0, c.launchStatus, c.launchBody);
            // The token request goes out only when the frame has handled the launch answer.
            lens.frame();
            next = 1;
        }
        if (c.tokenStatus) {
            ASSERT_EQ(lens.api->count(), next + 1);
            EXPECT_EQ(lens.api->requests[next]->uri,
                      "https://games-api.quor.app/brandel-api/v2/GetAppInstanceAuthToken");
            brandel::GetAppInstanceAuthTokenRequest sent;
            ASSERT_TRUE(sent.ParseFromString(lens.api->body(next)));
            // Tells the launches with a usable body from the broken or empty ones. With no direct
            // id the token request must name "inst-9" for the former and an empty id for the
            // latter.
            const bool launched = c.launchBody == launchAnswer("inst-9");
            EXPECT_EQ(sent.app_instance_id(),
                      std::string(c.appInstanceId).empty() ? (launched ? "inst-9" : "") : c.appInstanceId);
            lens.api->answer(next, c.tokenStatus, c.tokenBody);
            lens.frame();
        }
        // Shows where a failure stopped: after a launch 404 the count stays at 1, since no token
        // was asked for.
        EXPECT_EQ(lens.api->count(), c.requests);
        auto client = lens.factory->made.back();
        const Strings calls = client->takeCalls();
        if (c.joins) {
            EXPECT_EQ(client->joinHost, std::string(c.host).empty() ? defaultHost : std::string(c.host));
            // Requests use the same host as the match, given or default.
            EXPECT_EQ(client->channelHost, client->joinHost);
            EXPECT_EQ(client->joinToken, "tok");
            EXPECT_EQ(client->joinMatchId, "s1");
            // At least two and not exactly two, because the loop threads may already have added
            // calls of their own behind these.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0], "joinMatch");
            EXPECT_EQ(calls[1], "initRequestChannel");
            EXPECT_EQ(lens.takeLog(), (Strings{"created"}));
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(lens.takeLog(), c.log);
            // Neither a failed launch nor a failed token request has a state of its own: the
            // script learns of it through onError, and the state stays where it was.
            EXPECT_EQ(session->getConnectionState(), ConnectionState::AUTHENTICATING) << "failures change nothing";
        }
        // Ends the session's loops before the next case builds its own lens.
        lens.system().leaveAll();
    }
}

// Answers that do not read go on with what was read: an empty app instance id,
// then an empty token, for the games server to refuse.
TEST(MultiplayerAuthentication, UnreadableAnswersGoOnWithTheFieldsRead) {
    struct Case {
        const char* name;
        std::string launchBody, tokenBody;
    };
    const Case cases[] = {{"broken bodies", "\xff\xff\xff", "\xff\xff\xff"}, {"empty bodies", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerLens lens;
        lens.system().createSession(lens.loggingOptions(), lens.createdCallback());
        ASSERT_EQ(lens.api->count(), 1u);
        lens.api->answer(0, 200, c.launchBody);
        lens.frame();
        // A broken launch body with status 200 is no error to the session, so the token request
        // follows as usual.
        ASSERT_EQ(lens.api->count(), 2u);
        EXPECT_EQ(lens.api->body(1), "");  // a request for the empty id, which is not written
        lens.api->answer(1, 200, c.tokenBody);
        lens.frame();
        auto client = lens.factory->made.back();
        const Strings calls = client->takeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "joinMatch");
        // The empty token is passed on to joinMatch, and the script still hears "created" and no
        // error.
        EXPECT_EQ(client->joinToken, "");
        EXPECT_EQ(lens.takeLog(), (Strings{"created"}));
        lens.system().leaveAll();
    }
}

TEST(MultiplayerAuthentication, WithoutADelegateOrDirectOptionsNothingHappens) {
    {
        BV::Testing::LogCapture logs;
        // With no UriDelegate there is nothing to send the launch request through. The session
        // logs that once and stays in AUTHENTICATING, and the script gets no callback.
        MultiplayerLens lens(MultiplayerLens::Setup{.uri = false});
        lens.system().createSession(lens.loggingOptions(), lens.createdCallback());
        lens.frame();
        EXPECT_EQ(logs.count("[MS] Could not retrieve UriDelegate when attempting to send app instance launch request"),
                  1u);
        EXPECT_EQ(lens.system().getSessions().back()->getConnectionState(), ConnectionState::AUTHENTICATING);
        EXPECT_TRUE(lens.takeLog().empty());
    }
    MultiplayerLens lens;
    // The base options carry no way to authenticate, so the session does not get past CREATED and
    // sends nothing.
    lens.system().createSession(std::make_shared<BaseMultiplayerSessionOptions>(), lens.createdCallback());
    lens.frame();
    EXPECT_EQ(lens.system().getSessions().back()->getConnectionState(), ConnectionState::CREATED);
    EXPECT_EQ(lens.api->count(), 0u);
    EXPECT_TRUE(lens.takeLog().empty());
    // Without crypto createSession throws. The options come from the other lens; only the system
    // under test lacks it.
    EXPECT_THROW(
        MultiplayerLens(MultiplayerLens::Setup{.crypto = false}).system().createSession(lens.loggingOptions(), nullptr),
        BV::Exception);
}

// The client reports everything first, from its own thread, and a single frame then has to deliver
// it all in the order of arrival.
TEST(MultiplayerSession, DeliversClientEventsOnlyInTheFlushAndInOrder) {
    BV::Testing::LogCapture logs;
    MultiplayerLens lens;
    Joined joined(lens);
    EXPECT_EQ(lens.takeLog(), (Strings{"created"}));
    // The user's own id is among those present but gets no "joined" line, as the log below shows.
    joined.joinMatch({"A", "me", "B"});
    const std::uint8_t bytes[] = {0, 255, 7};
    // The first field picks the callback: 1 is text, 2 is bytes, and 5 is neither, so it is logged
    // and dropped. The last field is the length, which the text needs since it is not read up to a
    // terminator.
    const games::MatchData text{1, reinterpret_cast<const std::uint8_t*>("hi"), "A", 2};
    const games::MatchData binary{2, bytes, "B", 3};
    const games::MatchData odd{5, bytes, "B", 3};
    const games::Presence self{"me", "", ""};
    const games::Presence c{"C", "", ""};
    // The first event holds only the user's own arrival and must produce nothing. The second has C
    // both arriving and leaving, and arrivals are reported before departures.
    const games::MatchPresenceEvent onlySelf{&self, 1, nullptr, 0};
    const games::MatchPresenceEvent comeAndGo{&c, 1, &c, 1};
    joined.fromClient([&](void* ctx) {
        joined.client->data(ctx, text);
        joined.client->data(ctx, binary);
        joined.client->data(ctx, odd);
        joined.client->presence(ctx, onlySelf);
        joined.client->presence(ctx, comeAndGo);
        joined.client->disconnected(ctx, games::ClientDisconnectInfo{1006, "gone"});
    });
    EXPECT_TRUE(lens.takeLog().empty()) << "nothing reaches the callbacks before the flush";
    // Even the connection state waits for the flush, although the client has already reported the
    // join.
    EXPECT_EQ(joined.session->getConnectionState(), ConnectionState::AUTHENTICATING);
    lens.frame();
    EXPECT_EQ(lens.takeLog(), (Strings{"connected", "joined:A", "joined:B", "message:A:hi", "bytes:B:0,255,7",
                                       "joined:C", "left:C", "disconnected:Code: 1006 Reason: gone"}));
    // The report of a disconnect reaches the callback, but the session leaves only through
    // leave(), a shutdown or an overflow of its queue.
    EXPECT_EQ(joined.session->getConnectionState(), ConnectionState::CONNECTED) << "a disconnect changes nothing";
    EXPECT_EQ(joined.session->getMatchId(), "m1");
    EXPECT_EQ(joined.session->getUserId(), "me");
    EXPECT_EQ(logs.count("[MS] Unexpected op code: 5"), 1u);
    // The manager keeps its events by name.
    EXPECT_EQ(lens.analyticsNames(),
              (Strings{"auth_success", "disconnect_info", "join_match_start", "join_match_success", "start"}));
    EXPECT_EQ(lens.analyticsValue("disconnect_info"), "Code: 1006 Reason: gone");
}

TEST(MultiplayerSession, NamesClientErrorCodes) {
    // The pairs reach one step past both ends of the named range: -4 and 10 are the first codes
    // without a name and, like 42, become "Unhandled".
    const std::pair<int32_t, const char*> names[] = {{-4, "Unhandled"},
                                                     {-3, "InternalError"},
                                                     {-2, "TransportError"},
                                                     {-1, "ConnectionError"},
                                                     {0, "Unknown"},
                                                     {1, "HttpRequestFailed"},
                                                     {2, "RuntimeException"},
                                                     {3, "UnrecognizedPayload"},
                                                     {4, "MissingPayload"},
                                                     {5, "BadInput"},
                                                     {6, "MatchNotFound"},
                                                     {7, "MatchJoinRejected"},
                                                     {8, "RuntimeFunctionNotFound"},
                                                     {9, "RuntimeFunctionException"},
                                                     {10, "Unhandled"},
                                                     {42, "Unhandled"}};
    MultiplayerLens lens;
    Joined joined(lens);
    lens.takeLog();
    Strings expected;
    for (const auto& name : names) {
        const games::Error error{name.first, "oops"};
        // The Error object is gone at the end of each pass, while the flush comes after the loop,
        // so the queued task must hold its own copy of the code.
        joined.fromClient([&](void* ctx) { joined.client->error(ctx, error); });
        expected.push_back(std::string("error:") + name.second + ":oops");
    }
    lens.frame();
    EXPECT_EQ(lens.takeLog(), expected);
    // Analytics keeps one value per event name, so the last error replaces the others; that was
    // code 42.
    EXPECT_EQ(lens.analyticsValue("error"), "Unhandled: oops");
}

TEST(MultiplayerSession, LeavesOnceAndRunsItsLoopsUntilThen) {
    MultiplayerLens lens;
    Joined joined(lens);
    auto& client = *joined.client;
    // The loops start on threads of their own, so the test waits for both instead of expecting
    // them at once.
    ASSERT_TRUE(QuorTesting::eventually([&] { return client.loopsRunning() == 2; }));
    // The token was accepted, but the client has not reported the join yet, and the server time is
    // available only once connected.
    EXPECT_EQ(joined.session->getServerTimestamp(), -1.0) << "not yet connected";
    joined.joinMatch({});
    lens.frame();
    EXPECT_EQ(joined.session->getServerTimestamp(), 1234.0);
    EXPECT_TRUE(MultiplayerSession::isValidTimestamp(0.0));
    EXPECT_FALSE(MultiplayerSession::isValidTimestamp(-1.0));
    // NaN compares false with everything, so it needs a check of its own here.
    EXPECT_FALSE(MultiplayerSession::isValidTimestamp(std::numeric_limits<double>::quiet_NaN()));
    // Drops the join and loop calls, leaving only what the sends and leave() add.
    client.takeCalls();
    const unsigned char bytes[] = {1, 2, 255};
    joined.session->sendMessage("hello");
    joined.session->sendMessageWithTimeout("late", 50);
    joined.session->sendMessageBytes(bytes, 3);
    joined.session->sendMessageBytesWithTimeout(bytes, 3, 9);
    joined.session->leave();
    // The second leave() and the message after it must reach the client not at all: the list below
    // has one leaveMatch, one disconnect and no "after".
    joined.session->leave();
    joined.session->sendMessage("after");
    EXPECT_EQ(client.takeCalls(),
              (Strings{"text:hello", "text:late/50", "bytes:1,2,255", "bytes:1,2,255/9", "leaveMatch", "disconnect"}));
    EXPECT_TRUE(QuorTesting::eventually([&] { return client.loopsRunning() == 0; }));
    EXPECT_EQ(joined.session->getServerTimestamp(), -1.0);
    // A join the client still reports after leave does not bring the session back.
    joined.joinMatch({"A"});
    lens.frame();
    // LEFT is final. The late join is still queued, but its task neither changes the state nor
    // calls onConnected again.
    EXPECT_EQ(joined.session->getConnectionState(), ConnectionState::LEFT);
    EXPECT_TRUE(lens.takeLog() == (Strings{"created", "connected"}));
    EXPECT_TRUE(lens.system().getSessions().empty()) << "dropped by the update after it left";
}

TEST(MultiplayerSession, LeavingAndDestructionReturnOnlyOnceTheLoopsHaveEnded) {
    // A loop left running past its session could still be in the client while the process
    // exits. Either way of ending the session waits for both loops.
    for (const bool destroy : {false, true}) {
        auto lens = std::make_unique<MultiplayerLens>();
        auto joined = std::make_unique<Joined>(*lens);
        // A holder of its own on the client, so that the test can still ask it about its loops
        // when the session and the lens are gone.
        const auto client = joined->client;
        ASSERT_TRUE(QuorTesting::eventually([&] { return client->loopsRunning() == 2; }));
        std::promise<void> loopEnd;
        // Shared because both loops wait on it: each stays inside the client until the promise is
        // fulfilled, which holds the session's end open for inspection.
        client->loopEnd = loopEnd.get_future().share();
        // Leaving blocks until the loops end, so it runs on another thread while the test looks
        // on.
        auto ended = std::async(std::launch::async, [&] {
            if (destroy) {
                joined.reset();
                lens.reset();  // the last holder of the session: it leaves as it goes
            } else {
                joined->session->leave();
            }
        });
        // Waits until both loops have been told to stop and hang in their end, so the next check
        // really meets the session in the middle of leaving.
        ASSERT_TRUE(QuorTesting::eventually([&] { return client->loopsEnding() == 2; })) << destroy;
        // A zero wait only asks for the status. Anything but ready means that leave() or the
        // destructor is still waiting for the loops.
        EXPECT_NE(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready) << destroy;
        loopEnd.set_value();
        // Joins the other thread and would rethrow an exception from it. By then no loop may be
        // running.
        ended.get();
        EXPECT_EQ(client->loopsRunning(), 0) << destroy;
    }
}

// A task's exception leaves the session's flush and the system's update at once: the tasks
// behind it and the sessions after it run at the next update, together with what the
// tasks queue meanwhile.
TEST(MultiplayerSession, ATaskThatThrowsLeavesTheUpdateAndWhatIsBehindItRunsNextTime) {
    MultiplayerLens lens;
    Joined joined(lens);
    // A second session behind the first one in the list. Its token request has index 1, because
    // the first session's request took 0.
    auto options = lens.loggingOptions();
    options->setAppInstanceId("app-2");
    lens.system().createSession(options, nullptr);
    lens.api->answer(1, 200, tokenAnswer("tok-2"));
    lens.frame();
    ASSERT_EQ(lens.factory->made.size(), 2u);
    void* first = joined.client->matchContext;
    void* second = lens.factory->made.back()->matchContext;
    ASSERT_TRUE(first && second);
    lens.takeLog();

    MultiplayerSession::queueTask_(first, [](const SessionPtr&) { throw std::bad_weak_ptr(); });
    // This task queues another while the flush is running, which must still happen in the same
    // flush.
    MultiplayerSession::queueTask_(first, [&, first](const SessionPtr&) {
        lens.note("behind it");
        MultiplayerSession::queueTask_(first, [&](const SessionPtr&) { lens.note("queued by a task"); });
    });
    MultiplayerSession::queueTask_(second, [&](const SessionPtr&) { lens.note("next session"); });
    // The first task throws, so nothing else runs: neither the task behind it nor the second
    // session, whose flush comes later in the loop. The thrown task itself is gone from the queue
    // and does not run again.
    EXPECT_THROW(lens.system().update(), std::bad_weak_ptr);
    EXPECT_EQ(lens.takeLog(), Strings{});
    // The first session finishes its rest, including the task queued meanwhile, before the second
    // has its turn.
    lens.system().update();
    EXPECT_EQ(lens.takeLog(), (Strings{"behind it", "queued by a task", "next session"}));
}

// A client flooding the session: past the bound its events are dropped, the flush runs
// the ones admitted in order, then the script hears why and the session leaves.
TEST(MultiplayerSession, AFloodOfInboundEventsIsBoundedAndDisconnectsTheSession) {
    constexpr std::size_t MAX = SessionAnchorConstants::MAX_QUEUED_TASKS;
    BV::Testing::LogCapture logs;
    MultiplayerLens lens;
    Joined joined(lens);
    joined.joinMatch({});
    lens.frame();
    lens.takeLog();
    // Both loops must have recorded their start before takeCalls() empties the list, or a late
    // "run" call would turn up in the comparison at the end.
    ASSERT_TRUE(QuorTesting::eventually([&] { return joined.client->loopsRunning() == 2; }));
    joined.client->takeCalls();
    const games::MatchData text{1, reinterpret_cast<const std::uint8_t*>("m"), "A", 1};
    // 8292 events for a queue that takes 8192: the first 8192 are admitted, the next one marks the
    // overflow, and the remaining 99 are dropped as well.
    joined.fromClient([&](void* ctx) {
        for (std::size_t i = 0; i < MAX + 100; ++i)
            joined.client->data(ctx, text);
    });
    lens.frame();
    const Strings log = lens.takeLog();
    const std::string reason = "More than 8192 events arrived between two frames: the session disconnects";
    // 8192 messages, then one error and one disconnect, 8194 lines in all.
    ASSERT_EQ(log.size(), MAX + 2);
    EXPECT_EQ(std::count(log.begin(), log.begin() + MAX, "message:A:m"), static_cast<std::ptrdiff_t>(MAX));
    EXPECT_EQ(log[MAX], "error:InternalError:" + reason);
    EXPECT_EQ(log[MAX + 1], "disconnected:" + reason);
    EXPECT_EQ(joined.session->getConnectionState(), ConnectionState::LEFT);
    // The overflow ends the session the same way as leave() does, with both calls to the client.
    EXPECT_EQ(joined.client->takeCalls(), (Strings{"leaveMatch", "disconnect"}));
    EXPECT_EQ(logs.count("[MS] " + reason), 1u);
    // What the client still delivers reaches nothing and is not kept.
    joined.fromClient([&](void* ctx) { joined.client->data(ctx, text); });
    // The session has left and the overflow mark stays set, so the late event is refused at the
    // queue.
    lens.frame();
    EXPECT_TRUE(lens.takeLog().empty());
}

// Tasks queued while the flush runs still run in it, in order, but count against the
// bound: a task that keeps queueing another cannot hold the frame.
TEST(MultiplayerSession, TasksQueuedDuringAFlushCountAgainstTheBound) {
    constexpr std::size_t MAX = SessionAnchorConstants::MAX_QUEUED_TASKS;
    MultiplayerLens lens;
    Joined joined(lens);
    lens.takeLog();
    void* context = joined.client->matchContext;
    std::size_t ran = 0;
    // Each run queues the same function again, so there is never more than one task waiting; only
    // the count of those already run can stop it. The limit of 2 * MAX makes the test end even if
    // the bound did not hold.
    std::function<void(const SessionPtr&)> next = [&](const SessionPtr&) {
        if (++ran < 2 * MAX)
            MultiplayerSession::queueTask_(context, next);
    };
    MultiplayerSession::queueTask_(context, next);
    lens.frame();
    // The 8192nd task still runs, but its attempt to queue another meets the bound and marks the
    // overflow.
    EXPECT_EQ(ran, MAX);
    EXPECT_EQ(joined.session->getConnectionState(), ConnectionState::LEFT);
    const Strings log = lens.takeLog();
    // The error comes first and the disconnect second, as with a flood from the client.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "disconnected:More than 8192 events arrived between two frames: the session disconnects");
}

TEST(MultiplayerSystem, FallsBackToTheClientThatDoesNothing) {
    for (const bool factoryMakesNothing : {false, true}) {
        // Covers both ways to the fallback: in the first pass the host has no factory, in the
        // second it has one whose create() gives null.
        MultiplayerLens lens(MultiplayerLens::Setup{.games = factoryMakesNothing});
        lens.factory->makesNothing = factoryMakesNothing;
        auto options = lens.loggingOptions();
        options->setAppInstanceId("app-1");
        lens.system().createSession(options, lens.createdCallback());
        auto session = lens.system().getSessions().back();
        lens.api->answer(0, 200, tokenAnswer("tok"));
        lens.frame();
        // Authentication works as usual, so the script hears "created" before the join fails. The
        // client's code -3 reaches it as "InternalError".
        EXPECT_EQ(lens.takeLog(),
                  (Strings{"created", "error:InternalError:GamesClient is not implemented for this platform"}));
        // Requests get -1 and never answer: each replaces the last one's entry.
        session->sendRPC("a", "", nullptr, nullptr);
        session->sendRPC("b", "", nullptr, nullptr);
        // Both calls got the id -1, and addRequestInfo replaces an entry with the same id, so "b"
        // has taken the place of "a".
        EXPECT_EQ(session->getRequestRegistry()->rpcRequests_.size(), 1u);
        EXPECT_EQ(session->getRequestRegistry()->rpcRequests_.at(-1).rpcName, "b");
    }
}

TEST(MultiplayerSystem, DropsLeftSessionsInOrderAndRefusesNullOptions) {
    MultiplayerLens lens;
    // Refused before a session is made, so the list stays empty.
    EXPECT_THROW(lens.system().createSession(nullptr, nullptr), BV::Exception);
    EXPECT_TRUE(lens.system().getSessions().empty());
    for (int i = 0; i < 3; ++i)
        lens.system().createSession(lens.loggingOptions(), nullptr);
    // A copy, since the update below erases from the system's own list.
    const auto sessions = lens.system().getSessions();
    sessions[1]->leave();
    lens.scene->update();  // the scene's own frame updates the system
    // Compares pointers: the remaining two are the same sessions as before and keep their order.
    EXPECT_EQ(lens.system().getSessions(), (std::vector<SessionPtr>{sessions[0], sessions[2]}));
    lens.system().leaveAll();
    // The sessions are still in the list when the second call comes, so shutdown has to bear being
    // repeated.
    lens.system().leaveAll();
    lens.frame();
    EXPECT_TRUE(lens.system().getSessions().empty());
}

TEST(UnaryRequestRegistry, TakesEachAnswerOnceByIdAndErrorsClearEveryMap) {
    BV::Testing::LogCapture logs;
    UnaryRequestRegistry registry;
    Strings seen;
    const auto onError = UnaryRequestErrorCallback::element_type::fromNative(
        [&](const std::string& code, const std::string& message) { seen.push_back(code + ":" + message); });
    registry.addRequestInfo(1, registry.valueReadRequests_, {"c", "k", nullptr}, onError);
    // The same id in two maps, which shares a single error callback. This prepares the check at
    // the end that an error clears the id everywhere.
    registry.addRequestInfo(1, registry.deleteRequests_, {"c", "k2", nullptr}, onError);
    registry.addRequestInfo(2, registry.rpcRequests_, {"echo", nullptr}, onError);
    registry.addRequestInfo(2, registry.rpcRequests_, {"second", nullptr}, onError);
    EXPECT_EQ(registry.rpcRequests_.at(2).rpcName, "second") << "a repeated id replaces the entry";

    // Id 2 belongs to an RPC, so looking for it among the listings fails and leaves both of its
    // entries in place.
    EXPECT_FALSE(registry.getAndClearRequestInfo_(2, registry.listRequests_));
    EXPECT_EQ(logs.count("[MS] Request info not found for requestId 2"), 1u);
    EXPECT_EQ(registry.errorCallbacks_.count(2), 1u) << "a failed lookup keeps the error callback";
    // Takes the read and the error callback of id 1, but not the deletion filed under the same id.
    auto taken = registry.getAndClearRequestInfo_(1, registry.valueReadRequests_);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->key, "k");
    EXPECT_EQ(registry.errorCallbacks_.count(1), 0u);

    registry.deliverError(2, "BadInput", "no");
    // The first delivery removed the callback, so this one only logs and the script side hears of
    // the error once.
    registry.deliverError(2, "BadInput", "again");
    EXPECT_EQ(seen, (Strings{"BadInput:no"}));
    EXPECT_EQ(logs.count("[MS] Error callback not found for requestId 2"), 1u);
    EXPECT_TRUE(registry.rpcRequests_.empty());
    // The error callback of id 1 went with the read, so nothing is called. The maps are cleared
    // before that lookup, which is why the deletion goes all the same.
    registry.deliverError(1, "x", "y");
    EXPECT_TRUE(registry.deleteRequests_.empty()) << "an error clears the id from every map";

    registry.addRequestInfo(3, registry.listRequests_, {"c", "", nullptr}, onError);
    registry.clearAll();
    EXPECT_EQ(registry.size(), 0u);
}
