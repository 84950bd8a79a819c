// Session and host-control events over a multi-user session that waits for one asset and
// the lens effect's client interface manager (the recording events run through the facade,
// in CoreManagerTests).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ClientInterfaceManager.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/HostEvents.h"
#include "Src/Common/CryptographyDelegate.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Events::ClientInterfacePlayButtonTriggerEvent;

namespace {

// The launched session waits for the asset "id-a", which the test adds and takes away;
// the host keeps its download for the test to fail.
// A key of its own that is not empty must have the session's key size.
struct WaitingSession {
    explicit WaitingSession(const std::string& key = "") : lens(delegates()) {
        Testing::registerTestTypes();
        Testing::cacheFolders();
        velmo::lenses::LaunchData launch;
        auto& session = *launch.mutable_quorpable();
        (*(*session.mutable_session_data()->mutable_player_data())["quorpable.dynamicasset"].mutable_store())["a"] =
            "id-a";
        (*session.mutable_encryption_data()->mutable_iv_store())["id-a"] = std::string(16, 'i');
        if (!key.empty())
            session.mutable_encryption_data()->set_key(key);
        scene = &lens.open(&launch);
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.cryptography = crypto;
        d.remoteAssets = remote;
        return d;
    }
    void setReady(bool ready) {
        auto& assets = *scene->getSystem<Infrastructure::AssetSystem>();
        if (ready)
            assets.setAsset("id-a", std::make_shared<Primitives::ScriptAsset>(
                                        scene, std::make_shared<Resources::TextScriptProvider>(scene)));
        else
            assets.removeAsset("id-a");
    }
    void failDownload() {
        remote->answer(0, false, "");
        lens.runCallbacks();
    }

    std::shared_ptr<BV::CryptographyDelegate> crypto = std::make_shared<BV::CryptographyDelegate>();
    std::shared_ptr<Testing::FakeRemoteAssets> remote = std::make_shared<Testing::FakeRemoteAssets>();
    Testing::StoreLens lens;
    Scene* scene = nullptr;
};

struct HostFrames {
    WaitingSession session;
    Scene* scene = session.scene;
    int fired = 0;

    template <typename Event>
    std::shared_ptr<Event> make(const std::string& type) {
        auto event = std::dynamic_pointer_cast<Event>(scene->getEventManager()->createEvent(type, BV::uid()));
        bind(*event);
        return event;
    }
    void bind(Events::SceneEvent& event) {
        auto callback = std::make_shared<Events::EventCallback>();
        callback->target = Events::EventCallback::Native([this](std::weak_ptr<Events::IEventParameters>) { ++fired; });
        event.bind(callback);
    }
    bool check(Events::SceneEvent& event) {
        const int before = fired;
        event.update();
        return fired != before;
    }
    // The host reports an action on one of its controls to the lens effect.
    void report(BV::InterfaceControl control, BV::InterfaceAction action) {
        session.lens.effect().getClientInterfaceManager()->handleClientInterfaceAction(control, action);
    }
    void press() { report(BV::InterfaceControl::PlayButton, BV::InterfaceAction::Trigger); }
};

}  // namespace

TEST(HostEvents, SessionReadyFiresOnEachBecomingReadyAndFailureFiresOnce) {
    HostFrames h;
    auto ready = h.make<Events::QuorpablesSessionReadyEvent>("QuorpablesSessionReadyEvent");
    EXPECT_FALSE(h.check(*ready)) << "the session made on the first frame waits for its asset";
    std::vector<bool> fired;
    for (bool state : {false, true, true, false, true})
        h.session.setReady(state), fired.push_back(h.check(*ready));
    EXPECT_EQ(fired, (std::vector<bool>{false, true, false, false, true}));

    double now = 100.0;
    auto failedLate = h.make<Events::QuorpablesSessionInitFailedEvent>("QuorpablesSessionInitFailedEvent");
    failedLate->setClock([&now] { return now; });
    failedLate->setTimeoutSeconds(30.0f);
    h.session.setReady(false);
    EXPECT_FALSE(h.check(*failedLate)) << "the timeout counts from the first update";
    now += 30.0;
    EXPECT_FALSE(h.check(*failedLate)) << "strictly more than the timeout";
    now += 0.5;
    EXPECT_TRUE(h.check(*failedLate));
    now += 100.0;
    EXPECT_FALSE(h.check(*failedLate)) << "once in its life";

    auto failedNow = h.make<Events::QuorpablesSessionInitFailedEvent>("QuorpablesSessionInitFailedEvent");
    failedNow->setClock([&now] { return now; });
    h.session.failDownload();
    EXPECT_TRUE(h.check(*failedNow)) << "a failed start fires whatever the timeout";
}

// Launch data whose session cannot be made: the session events never throw; the failure is
// logged and the session asked for again at the next update.
TEST(HostEvents, ASessionThatCannotBeMadeIsLoggedAndAskedForAgain) {
    WaitingSession bad("short");
    for (const char* type : {"QuorpablesSessionReadyEvent", "QuorpablesSessionInitFailedEvent"}) {
        auto event = bad.scene->getEventManager()->createEvent(type, BV::uid());
        BV::Testing::LogCapture log;
        EXPECT_NO_THROW(event->update()) << type;
        EXPECT_NO_THROW(event->update()) << type;
        EXPECT_EQ(log.count("Quorpables: no session: Invalid key size : 5"), 2u) << type;
    }

    // The failure event takes the session before it looks whether it has fired: a copy of
    // one that fired still asks, in the scene it was copied into.
    HostFrames h;
    auto failed = h.make<Events::QuorpablesSessionInitFailedEvent>("QuorpablesSessionInitFailedEvent");
    EXPECT_FALSE(h.check(*failed)) << "the session is made and starts its download";
    h.session.failDownload();
    ASSERT_TRUE(h.check(*failed));
    Serialization::ReferenceSerializationContext into(bad.scene, false);
    std::shared_ptr<Events::SceneEvent> copy(failed->copy(nullptr, &into));
    h.bind(*copy);
    BV::Testing::LogCapture log;
    EXPECT_FALSE(h.check(*copy)) << "a copy fires no more than its source";
    EXPECT_EQ(log.count("Quorpables: no session: Invalid key size : 5"), 1u);
}

TEST(HostEvents, ThePlayButtonFiresOncePerUpdateAndAgainAfterTheLensTurnsBackOn) {
    HostFrames h;
    auto play = h.make<ClientInterfacePlayButtonTriggerEvent>("ClientInterfacePlayButtonTriggerEvent");
    EXPECT_FALSE(h.check(*play));
    h.press();
    h.press();
    EXPECT_TRUE(h.check(*play)) << "two presses between updates fire once";
    EXPECT_FALSE(h.check(*play));
    h.report(BV::InterfaceControl::PlayButton, BV::InterfaceAction::DisableHighlight);
    EXPECT_FALSE(h.check(*play)) << "another action of the control";

    play->turnOff();
    h.press();
    EXPECT_FALSE(h.check(*play)) << "not while the lens is off";
    play->turnOn();
    h.press();
    EXPECT_TRUE(h.check(*play)) << "the handler is registered again when the lens turns on";

    std::shared_ptr<Events::SceneEvent> copy(play->copy(nullptr, nullptr));
    h.bind(*copy);
    h.press();
    EXPECT_TRUE(h.check(*play));
    EXPECT_TRUE(h.check(*copy)) << "a copy has its own handler";
    copy.reset();
    h.press();  // the manager still holds the handler of the copy that went
    EXPECT_TRUE(h.check(*play));
}
