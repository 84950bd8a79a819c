/*
 * Plays the host for a lens that asks for the friends in a chat, and checks the lists that scripts
 * then see. A script's initialize call sends a request to FakeUriHost, the test answers it from
 * another thread, and the lens takes the answer in when its callbacks run. The tests cover the
 * request itself, answers of good and bad shape, lookups with their errors, and an answer that
 * comes after the scene is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Src/Diorel/Infrastructure/FriendSystem.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::FakeUriHost;
using BV::Diorel::Testing::StoreLens;
using Infrastructure::FriendSystem;

namespace {

// Joins a lens to a fake host and offers the steps the tests share: answering a request, listing
// the friends and reaching the C++ system behind the script object.
struct FriendLens {
    FriendLens() : lens(delegates()) { lens.open(); }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.uri = host;
        return d;
    }
    // Finds the system by its type among the scene's systems, for calls the tests make from C++.
    // The scene owns it, so the reference must not be used after the scene is reset.
    FriendSystem& friends() {
        for (const auto& system : lens.scene->getSystems())
            if (auto* found = dynamic_cast<FriendSystem*>(system.get()))
                return *found;
        throw std::runtime_error("no friend system");
    }
    // The script asks; the host answers the latest request from a thread of its own.
    void answer(const std::string& body) {
        // Calling initialize again sends a new request, so the last one recorded is the one to
        // answer. The thread is joined before the callbacks run, so the answer has come in by the
        // time the lens handles it on the test's own thread.
        lens.eval("friendSystem.initialize()");
        auto request = host->requests.back();
        std::thread([request, body] { FakeUriHost::answer(*request, 200, body); }).join();
        lens.runCallbacks();
    }
    // alias:username:userId:displayname:selfie of every friend, in order.
    std::string listed() {
        // A friend without some fields leaves gaps between the colons, as in "2:bob:u2::".
        // JavaScript's join writes null and undefined as nothing, so this form does not tell them
        // from empty text.
        return lens.eval(
            "friendSystem.getAllFriendsInChat().map(function (f) { return [f.getAliasId(), f.getUsername(), "
            "f.getUserId(), f.getDisplayname(), f.getAvatoonSelfieId()].join(':'); }).join('|')");
    }

    // Declared before the lens on purpose: members are built in this order, and the lens is built
    // from delegates(), which reads host.
    std::shared_ptr<FakeUriHost> host = std::make_shared<FakeUriHost>();
    StoreLens lens;
};

// Bob lacks a display name, has a number where Ann has text for the avatar id, and carries an
// unknown key. He must be listed all the same.
const char* const TWO_FRIENDS = R"({"friends": [
    {"userId": "u1", "username": "ann", "displayname": "Ann", "avatoon_avatar_id": "a1", "avatoon_selfie_id": "s1"},
    {"userId": "u2", "username": "bob", "avatoon_avatar_id": 7, "extra": true}]})";

TEST(FriendSystem, AsksTheHostForTheChatsFriends) {
    FriendLens lens;
    lens.lens.eval("friendSystem.initialize()");
    ASSERT_EQ(lens.host->requests.size(), 1u);
    EXPECT_EQ(lens.host->requests[0]->uri, "app://chat/friends");
    EXPECT_EQ(lens.host->requests[0]->method, "GET");
    EXPECT_EQ(lens.host->requests[0]->kind, 1);
    EXPECT_EQ(lens.host->body(0), "");
    EXPECT_EQ(lens.lens.eval("friendSystem.getNumFriendsInChat()"), "0");  // answered later

    StoreLens alone;  // no URI delegate, as on the desktop
    alone.open();
    BV::Testing::LogCapture log;
    alone.eval("friendSystem.initialize()");
    EXPECT_EQ(log.count("FriendSystem: No UriDelegate set or delegate deallocated"), 1u);
}

TEST(FriendSystem, AnswersReplaceTheListsOrAreRefused) {
    // The last field tells whether the error line is logged. A body that does not parse leaves the
    // old friends in place and logs nothing. One that parses but has the wrong shape empties the
    // list and logs once, and a single bad element discards the good ones with it. After a
    // replacement the aliases count from 1 again.
    struct Case {
        const char* name;
        const char* body;
        const char* listed;
        bool refused;
    } cases[] = {
        {"two friends", TWO_FRIENDS, "1:ann:u1:Ann:s1|2:bob:u2::", false},
        {"duplicate names keep the first", R"({"friends": [{"userId": "x", "username": "ann"},
              {"userId": "y", "username": "ann"}]})",
         "1:ann:x::|2:ann:y::", false},
        {"empty list", R"({"friends": []})", "", false},
        {"empty body ignored", "", "1:ann:u1:Ann:s1|2:bob:u2::", false},
        {"malformed body ignored", "{\"friends\": [", "1:ann:u1:Ann:s1|2:bob:u2::", false},
        {"no friends key", R"({"people": []})", "", true},
        {"friends not an array", R"({"friends": {"userId": "u1"}})", "", true},
        {"an array answer", R"([{"userId": "u1"}])", "", true},
        {"an element not an object", R"({"friends": [{"userId": "u1"}, "u2"]})", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FriendLens lens;
        // Friends are loaded first so that an ignored answer and one that empties the list give
        // different results. The capture starts afterwards and counts only the second answer's
        // messages.
        lens.answer(TWO_FRIENDS);
        BV::Testing::LogCapture log;
        lens.answer(c.body);
        EXPECT_EQ(lens.listed(), c.listed);
        EXPECT_EQ(log.count("FriendSystem: Invalid json response from client"), c.refused ? 1u : 0u);
    }
}

TEST(FriendSystem, LooksFriendsUpAndNamesWhatIsMissing) {
    FriendLens lens;
    // Both friends share the user id x, and a lookup by it gives the first. Aliases count from 1
    // and indexes from 0, so cat has index 1 and alias 2.
    lens.answer(R"({"friends": [{"userId": "x", "username": "ann", "avatoon_avatar_id": "first"},
        {"userId": "x", "username": "cat", "avatoon_avatar_id": "second"}]})");
    EXPECT_EQ(lens.lens.eval("friendSystem.getChatFriendByUserId('x').getUsername()"), "ann");
    EXPECT_EQ(lens.lens.eval("friendSystem.getChatFriendByUsername('cat').getAliasId()"), "2");
    EXPECT_EQ(lens.lens.eval("friendSystem.getChatFriendByIndex(1).getUsername()"), "cat");
    EXPECT_EQ(lens.friends().getAvatoonAvatarIdForAliasId(2), "second");

    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"friendSystem.getChatFriendByIndex(2)", "FriendSystem: Invalid index"},
        {"friendSystem.getChatFriendByIndex(-1)", "FriendSystem: Invalid index"},
        {"friendSystem.getChatFriendByUsername('dan')", "FriendSystem: No such username: dan"},
        {"friendSystem.getChatFriendByUserId('y')", "FriendSystem: No such userId: y"},
    };
    for (const auto& c : cases) {
        // The script catches its own error and returns the message as text. If nothing is thrown,
        // "no error" comes back and the search below fails.
        const std::string caught = lens.lens.eval("(function () { try { " + std::string(c.script) +
                                                  "; return 'no error'; } catch (e) { return e.message; } })()");
        EXPECT_NE(caught.find(c.error), std::string::npos) << c.script << ": " << caught;
    }
    // With two friends the valid aliases are 1 and 2, so 0 and 3 lie just outside on either side.
    for (int alias : {0, 3})
        EXPECT_THROW(
            {
                try {
                    lens.friends().getAvatoonAvatarIdForAliasId(alias);
                } catch (const BV::Exception& error) {
                    EXPECT_NE(std::string(error.what())
                                  .find("FriendSystem: Invalid index for alias " + std::to_string(alias)),
                              std::string::npos);
                    // Thrown on so that EXPECT_THROW still sees the exception once its message has
                    // been checked.
                    throw;
                }
            },
            BV::Exception);
}

TEST(FriendSystem, AnAnswerAfterTheSceneIsGoneIsDropped) {
    FriendLens lens;
    lens.lens.eval("friendSystem.initialize()");
    // The test's own pointer keeps the request and its callback alive after the scene is
    // destroyed. There is nothing to compare afterwards: the test passes if the late answer
    // returns without a crash.
    auto request = lens.host->requests.back();
    lens.lens.scene.reset();
    std::thread([request] { FakeUriHost::answer(*request, 200, TWO_FRIENDS); }).join();
}

}  // namespace
