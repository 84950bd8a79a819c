// The scene's multi-user session system: sessions made from the launch data, the init
// request sent once, the finished session handed to the host at turn-off, and its script
// surface.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "Src/Diorel/Infrastructure/tests/QuorpablesSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::SessionLens;
using BV::Diorel::Testing::textPlayer;
namespace Quorpable = velmo::lenses::quorpable;
namespace Keys = QuorpablesStoreNames;
using Infrastructure::QuorpablesUris::INIT;
using Infrastructure::QuorpablesUris::SEND;

namespace {

// Launched by "me" as the second player of a session "ann" started.
velmo::lenses::LaunchData twoPlayerLaunch() {
    velmo::lenses::LaunchData launch;
    launch.set_user_id("me");
    auto& session = *launch.mutable_quorpable();
    session.set_session_id("s-1");
    session.set_session_depth(1);
    // Only ann has a store here. "me" is in the mapping but brings no data, so that store starts
    // out empty.
    auto& players = *session.mutable_session_data()->mutable_player_data();
    players[Keys::PLAYER_MAPPING] = textPlayer({{"ann", "0"}, {"me", "1"}});
    players["0"] = textPlayer({{"move", "e4"}});
    // The constructor refuses a 16-byte key, so the length matters. The repeated letter lets a
    // test see that the session kept this key and did not draw one.
    session.mutable_encryption_data()->set_key(std::string(32, 'k'));
    return launch;
}

}  // namespace

TEST(QuorpablesSystem, MakesOneSessionFromTheLaunchDataAndSendsInitOnce) {
    SessionLens f;
    const auto launch = twoPlayerLaunch();
    f.open(&launch);
    auto& system = f.system();
    EXPECT_EQ(system.getUserId(), "me");
    auto session = system.getActiveSession();
    // The second call must return the same object; the single init request counted below covers
    // both calls.
    EXPECT_EQ(system.getActiveSession(), session);
    EXPECT_EQ(session->getCurrentPlayerIndex(), 1u);
    EXPECT_EQ(session->getForPlayerIndex(0, "move"), "e4");
    EXPECT_EQ(session->getEncryptionDataProto().key(), std::string(32, 'k'));
    ASSERT_EQ(f.requestsTo(INIT).size(), 1u);
    // The list from requestsTo is a temporary, but the host's own list shares the request, so this
    // reference stays valid.
    const auto& init = *f.requestsTo(INIT)[0];
    EXPECT_EQ(init.method, "POST");
    EXPECT_EQ(init.kind, 4);
    // The init request has neither a callback nor a payload, so nothing in the system waits for an
    // answer to it.
    EXPECT_FALSE(init.callback);
    EXPECT_EQ(init.payload.getDataBuffer().second, 0u);

    // Replaces the active session with one that has only this user, although the launch data maps
    // two.
    auto fresh = system.startNewSession();
    EXPECT_NE(fresh, session);
    EXPECT_EQ(fresh->getNumberOfPlayers(), 1u) << "the launch data's session is not used";
    EXPECT_EQ(f.requestsTo(INIT).size(), 1u);

    // Finalizing leaves the session active, so the second call finds it again and still returns
    // true, without sending.
    EXPECT_TRUE(system.finalizeActiveSession());
    EXPECT_TRUE(system.finalizeActiveSession());
    EXPECT_EQ(f.requestsTo(SEND).size(), 1u) << "a finalized session is sent once";
    // Turning off lets go of the active session, which is why the next finalize finds none and
    // returns false.
    system.turnOff();
    {
        BV::Testing::LogCapture capture;
        EXPECT_FALSE(system.finalizeActiveSession());
        EXPECT_EQ(capture.count("Quorpables: no active session to send"), 1u);
    }
    auto again = system.getActiveSession();
    EXPECT_EQ(again->getCurrentPlayerIndex(), 1u) << "made again from the launch data";
    EXPECT_EQ(f.requestsTo(INIT).size(), 1u) << "no second init in the system's life";
}

TEST(QuorpablesSystem, WithoutLaunchDataTheFirstNewSessionSendsInitAndTheUserIsNobody) {
    SessionLens f;
    f.open();
    auto& system = f.system();
    EXPECT_EQ(system.getUserId(), "");
    // Above, getActiveSession sent the init request; here startNewSession does. Whichever call
    // makes the first session sends it.
    auto session = system.startNewSession();
    EXPECT_EQ(session->getUserIds(), (std::vector<std::string>{""}));
    EXPECT_EQ(f.requestsTo(INIT).size(), 1u);
}

TEST(QuorpablesSystem, ASessionThatCannotBeMadeIsNotKeptAndIsTriedAgain) {
    SessionLens f;
    auto launch = twoPlayerLaunch();
    // Five bytes are no valid key length, so the session's constructor throws.
    launch.mutable_quorpable()->mutable_encryption_data()->set_key("short");
    f.open(&launch);
    EXPECT_THROW(f.system().getActiveSession(), BV::Exception);
    // Asking again has to run the constructor again and throw again; a kept half-made session
    // would be returned here instead.
    EXPECT_THROW(f.system().getActiveSession(), BV::Exception);
    // The init request goes out only once a session has been made, so failed attempts must not use
    // it up.
    EXPECT_TRUE(f.requestsTo(INIT).empty());
}

TEST(QuorpablesSystem, TurnOffDropsASessionThatCannotBeEncodedAndTheSceneTurnsOffOn) {
    SessionLens f;
    f.open();
    f.lens.turnOn();
    // Holding this pointer keeps the old session alive, so the comparison at the end can't be
    // misled by a new session at the same address.
    auto session = f.system().getActiveSession();
    session->setShouldAttachToQuor(true);
    // A vec2 cannot be written as text, and this session writes texts, so encoding it at turn-off
    // fails.
    session->getGlobalStore()->put("where", glm::vec2(1.0f, 2.0f));
    BV::Testing::LogCapture capture;
    f.lens.turnOff();
    EXPECT_EQ(capture.count("Trying to get value as string that cannot be converted to string."), 1u);
    EXPECT_TRUE(f.requestsTo(SEND).empty());
    EXPECT_NO_THROW(session->setFocusPointWidth(0.5f)) << "nothing was sent: the session is still open";
    EXPECT_NE(f.system().getActiveSession(), session) << "released all the same";
}

// At turn-off the keyboard is let go of before the finished session goes to the host.
TEST(QuorpablesSystem, TurnOffReleasesTheKeyboardBeforeSendingTheSession) {
    SessionLens f;
    f.open();
    f.lens.turnOn();
    f.lens.run("textInputSystem.requestKeyboard(new TextInputSystem.KeyboardOptions());");
    f.system().getActiveSession()->setShouldAttachToQuor(true);
    // Drops what the keyboard request and the new session recorded, so the list compared below
    // holds only what turning off does.
    f.uri->calls.clear();
    f.lens.turnOff();
    EXPECT_EQ(f.uri->calls, (std::vector<std::string>{"unsubscribe sub-1", SEND}));
}

TEST(QuorpablesSystem, ScriptsPlayTheirTurnThroughTheSession) {
    SessionLens f;
    const auto launch = twoPlayerLaunch();
    f.open(&launch);
    // The array is evaluated from left to right, so finalizeActiveSession has to stay last: the
    // changes before it must be made while the session is still open.
    EXPECT_EQ(f.lens.run("var s = quorpablesSystem.getActiveSession();"
                         "s.setForCurrentPlayer('move', 'e5'); s.shouldAttachToQuor = true;"
                         "s.focusPoint = new vec2(0.25, 0.5);"
                         "return [s.getForPlayer(0, 'move'), s.getForCurrentPlayer('move'),"
                         "  s.getNumberOfPlayers(), s.getCurrentPlayerIndex(), s.isReady(),"
                         "  s.getForPlayerWithDefault(0, 'none', 'd'), s.focusPoint.x,"
                         "  quorpablesSystem.finalizeActiveSession()].join(',');"),
              "e4,e5,2,1,true,d,0.25,true");
    // Player 0 is ann, whose store is frozen for this user. The refused write reaches the script
    // as an exception it can catch.
    EXPECT_EQ(f.lens.run("try { quorpablesSystem.getActiveSession().getPlayerStore(0).putString('move', 'x'); }"
                         "catch (e) { return 'refused'; } return 'put';"),
              "refused");
    ASSERT_EQ(f.requestsTo(SEND).size(), 1u);
    const auto message = SessionLens::decode(f.requestsTo(SEND)[0]->payload);
    // "me" has index 1, so the move the script set is found in the store "1", in text form.
    EXPECT_EQ(message.quorpable().session_data().player_data().at("1").store().at("move"), "e5");
    EXPECT_EQ(message.focus_point_x(), 0.25f);

    SessionLens publicLens;
    // Opened with 100 where SessionLens passes 0, and the global is missing. typeof gives
    // "undefined" for it, where a plain use would throw.
    publicLens.lens.open(nullptr, 100);
    EXPECT_EQ(publicLens.lens.eval("typeof quorpablesSystem"), "undefined");
}
