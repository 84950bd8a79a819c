/*
 * Drives the multiplayer classes through real script code, to pin down what the bindings accept,
 * refuse and return. ScriptedSession creates a session from script and answers its token request;
 * the tests then evaluate statements and compare the strings that come back. Script callbacks push
 * to a global log, which log() reads after running a frame, because events from the client wait in
 * the session's queue until then.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Diorel/Features/Multiplayer/tests/support/MultiplayerLens.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;
using BV::Diorel::Testing::MultiplayerLens;
using BV::Diorel::Testing::ScriptedGamesClient;
using BV::Diorel::Testing::tokenAnswer;
using Strings = std::vector<std::string>;
namespace games = quor::games_client;

namespace {
// A lens whose script made one session and keeps it as `s`, logging into `log`.
struct ScriptedSession {
    // The options name an app instance, so the session skips the launch step and request 0 is
    // already the one for the token. The frame after the answer lets the session act on it, which
    // is when the script sees 'created'.
    ScriptedSession() {
        lens.eval(R"((function () {
            globalThis.log = [];
            globalThis.o = DirectMultiplayerSessionOptions.create();
            o.appInstanceId = 'app-1';
            o.sessionId = 's1';
            o.onConnected = function (session) { log.push('connected:' + session.getUserId()); };
            o.onMessageReceivedBytes = function (session, from, bytes) {
                log.push('bytes:' + from + ':' + Array.isArray(bytes) + ':' + bytes.join(','));
            };
            o.onError = function (session, code, message) { log.push('error:' + code + ':' + message); };
            multiplayerSystem.createSession(o, function (session) { globalThis.s = session; log.push('created'); });
        })())");
        lens.api->answer(0, 200, tokenAnswer("tok"));
        lens.frame();
        client = lens.factory->made.back();
    }
    std::string log() {
        lens.frame();
        // splice(0) returns all entries and empties the array, so each call reports only what was
        // logged since the one before.
        return lens.eval("log.splice(0).join('|')");
    }
    MultiplayerLens lens;
    std::shared_ptr<ScriptedGamesClient> client;
};

// Turns a script exception into a string to compare. A statement that does not throw gives 'no
// error', which one of the cases expects.
std::string errorOf(MultiplayerLens& lens, const std::string& statement) {
    return lens.eval("(function () { try { " + statement +
                     "; return 'no error'; } catch (e) { return e.message; } })()");
}
}  // namespace

TEST(MultiplayerScript, RefusesBadArgumentsWithTheBindingsMessages) {
    ScriptedSession f;
    ASSERT_EQ(f.log(), "created");
    // All cases share one session and run in order. Only the last one gets through to the client,
    // so its request is the one at the back after the loop. Null and undefined options fail at
    // different places: null passes the binding and is refused by createSession itself, undefined
    // is stopped by the binding.
    const std::pair<const char*, const char*> cases[] = {
        {"multiplayerSystem.createSession(o)", "Wrong argument number count, expected 2, got 1"},
        {"multiplayerSystem.createSession(null, function () {})", "Options cannot be null"},
        {"multiplayerSystem.createSession(undefined, function () {})", "Argument 0: Value is not a native object"},
        {"multiplayerSystem.createSession(o, 5)", "Argument 1: expected EventCallback"},
        {"o.onError = null", "Argument 0: expected EventCallback"},
        {"o.experienceId = 5", "Argument 0: Value is not a string"},
        {"StorageOptions.create(1)", "Wrong argument number count, expected 0, got 1"},
        {"s.sendMessageBytes([1, 2])", "Argument 0: Value is not an array"},
        {"s.sendMessageBytes(new Int8Array(2))", "Argument 0: Wrong TypedArray type, expected Uint8Array"},
        {"s.getPersistedValue('c', 'k', 'x', function () {}, function () {})",
         "Argument 2: Value is not a number (enum)"},
        {"s.listPersistedValues('c', 1, 'x', '', function () {}, function () {})", "Argument 2: Value is not a number"},
        {"s.listPersistedValues('c', 'x', 'y', '', function () {}, function () {})",
         "Argument 1: Value is not a number (enum)"},
        {"s.getPersistedValue('c', '', 1, function () {}, function () {})", "The key argument is required"},
        {"s.getPersistedValue('c', 'k', 7, function () {}, function () {})", "no error"},
    };
    for (const auto& [statement, message] : cases)
        EXPECT_EQ(errorOf(f.lens, statement), message) << statement;
    // The script passed scope 7, which the binding let through as a number; the client received it
    // as 0.
    EXPECT_EQ(f.client->requests.back().scope, 0) << "an out-of-range scope is the native side's to handle";
    EXPECT_EQ(f.lens.eval("typeof o.onError"), "function") << "a refused assignment keeps the old callback";
}

TEST(MultiplayerScript, ExposesEnumerationsOptionsAndTheirCallbacks) {
    MultiplayerLens lens;
    EXPECT_EQ(lens.eval("[StorageScope.User, StorageScope.Session, StorageScope.Global, WritePermissions.User, "
                        "WritePermissions.Global].join(',')"),
              "1,2,3,1,3");
    // The part before the bar holds the defaults: two zeros and an empty string, hence the
    // trailing comma. The plain number 2 is accepted for an enumeration as readily as
    // StorageScope.Global.
    EXPECT_EQ(lens.eval("(function () { var s = StorageOptions.create(); var a = [s.scope, s.writePermissions, "
                        "s.dataPolicy]; s.scope = StorageScope.Global; s.writePermissions = 2; s.dataPolicy = 'p'; "
                        "return a.join(',') + '|' + [s.scope, s.writePermissions, s.dataPolicy].join(','); })()"),
              "0,0,|3,2,p");
    // An unset callback reads as null, and a set one reads back as the very same function object,
    // so scripts can compare it with ===.
    EXPECT_EQ(lens.eval("(function () { var o = DirectMultiplayerSessionOptions.create(); var f = function () {}; "
                        "var before = o.onConnected; o.onConnected = f; o.host = 'h'; o.sessionId = 'x'; "
                        "return [String(before), o.onConnected === f, o.getTypeName(), o.host, o.sessionId, "
                        "o.appInstanceId === '', o.isOfType('BaseMultiplayerSessionOptions')].join(','); })()"),
              "null,true,DirectMultiplayerSessionOptions,h,x,true,true");
    EXPECT_EQ(lens.eval("typeof BaseMultiplayerSessionOptions"), "undefined") << "no factory for the base options";
}

TEST(MultiplayerScript, DrivesASessionEndToEnd) {
    ScriptedSession f;
    ASSERT_EQ(f.log(), "created");
    // C++ has no zero-length arrays, so the array holds one dummy presence and the match passes a
    // count of 0. Nobody is reported as present.
    const games::Presence none[] = {{"x", "", ""}};
    const games::Match match{"m1", "me", none, 0};
    const std::uint8_t bytes[] = {1, 2, 255};
    const games::MatchData data{2, bytes, "A", 3};
    // The context given to joinMatch. The client's callbacks need it back to find the session's
    // queue.
    void* context = f.client->matchContext;
    ScriptedGamesClient::fromClientThread([&] {
        f.client->joined(context, match);
        f.client->data(context, data);
    });
    EXPECT_EQ(f.log(), "connected:me|bytes:A:true:1,2,255") << "bytes reach scripts as a plain array";
    // The comma operator makes the result that of sendMessage, so only its undefined is compared;
    // the bytes sent are checked in the call list below.
    EXPECT_EQ(f.lens.eval("s.sendMessageBytes(new Uint8Array([1, 2, 255])), s.sendMessage('hi')"), "undefined");
    f.lens.eval(
        "s.sendRPC('echo', 'ping', function (r) { log.push('rpc:' + r); }, "
        "function (c, m) { log.push('rpcError:' + c); })");
    // A copy of the recorded request, with the id and the callback needed to answer it. The answer
    // goes out with requestContext, the context of the request channel, not with that of the
    // match.
    const auto rpc = f.client->requests.back();
    const std::string pong = "pong";
    ScriptedGamesClient::fromClientThread([&] {
        rpc.rpc(f.client->requestContext, rpc.id,
                games::RpcInfo{"", reinterpret_cast<const std::uint8_t*>(pong.data()), pong.size(), 1});
    });
    EXPECT_EQ(f.log(), "rpc:pong");
    f.lens.eval("s.leave()");
    Strings calls = f.client->takeCalls();
    // The two loops run on threads of their own, so the place of their "run" calls in the list
    // varies from run to run. rfind at position 0 is a test for the prefix.
    std::erase_if(calls, [](const std::string& call) { return call.rfind("run", 0) == 0; });
    EXPECT_EQ(calls,
              (Strings{"joinMatch", "initRequestChannel", "bytes:1,2,255", "text:hi", "leaveMatch", "disconnect"}));
    // After leave() the session has no server time and gives -1, the value isValidTimestamp
    // refuses; 0 is accepted.
    EXPECT_EQ(f.lens.eval("[s.getServerTimestamp(), s.isValidTimestamp(0), s.isValidTimestamp(-1)].join(',')"),
              "-1,true,false");
}

TEST(MultiplayerScript, TheSceneHandsOutItsPluggedSystem) {
    MultiplayerLens lens;
    EXPECT_EQ(lens.scene->getMultiplayerSystem(), &lens.system());
}
