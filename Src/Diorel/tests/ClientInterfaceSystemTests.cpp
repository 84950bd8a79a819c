/*
 * Drives the system that resolves interface control and action names and passes them to a host
 * delegate, and the script component that forwards to it. A recording delegate turns each host
 * call into one string, and a small fixture wires that delegate through an effect and a lens
 * context into a scene. A test acts through C++ or through a script, then compares the recorded
 * strings with the exact list it expects. The record keeps growing, so tests clear it before the
 * step they measure. Tests drop the fixture's pointer to the delegate to reach the paths where no
 * host is there.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Diorel/Components/Interaction/ClientInterfaceComponent.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

using namespace BV::Diorel;

namespace {
// Encodes each call as text with enum values written as integers, so one vector comparison checks
// the lens id, the arguments, the number of calls and their order.
struct RecordingHost final : BV::ClientInterfaceDelegate {
    void performAction(const std::string& lensId, BV::InterfaceControl control, BV::InterfaceAction action,
                       const BV::ClientInterfaceData& data) override {
        // Only keys that are present are written, header first. An empty text therefore still
        // leaves a trace: showing a hint with two empty strings gives
        // "lens-7:2:3,HeaderId=,DescriptionId=", while a call without text stops at "lens-7:1:3".
        std::string keys;
        for (const auto& key : {BV::ClientInterfaceData::HeaderIdKey(), BV::ClientInterfaceData::DescriptionIdKey()})
            if (data.has(key))
                keys += "," + key + "=" + data.getValue(key).toString();
        calls.push_back(lensId + ":" + std::to_string(static_cast<int>(control)) + ":" +
                        std::to_string(static_cast<int>(action)) + keys);
    }
    bool isInterfaceControlVisible(const std::string& lensId, BV::InterfaceControl control) override {
        calls.push_back("visible?" + lensId + ":" + std::to_string(static_cast<int>(control)));
        // The answer comes from a field that tests can flip, which tells a forwarded answer from a
        // constant one.
        return visible;
    }
    std::array<float, 4> getSystemInterfaceElementRect(BV::SystemInterfaceElement element) override {
        calls.push_back("rect:" + std::to_string(static_cast<int>(element)));
        // The four numbers all differ, so a size query that picks the wrong pair is noticed. The
        // tests expect the size (30, 40), the last two elements.
        return {1, 2, 30, 40};
    }
    void setScreenDimmingEnabled(const std::string& lensId, bool enabled) override {
        // A bool becomes an int here, so the record ends in 0 or 1, not in false or true.
        calls.push_back("dimming:" + lensId + ":" + std::to_string(enabled));
    }
    std::vector<std::string> calls;
    bool visible = true;
};

// A scene of lens "lens-7" whose effect carries the host's delegate.
struct InterfaceLens {
    // The effect is built in the initializer list from delegates(), which reads host. That works
    // only because host is declared before effect and so already exists at that point.
    explicit InterfaceLens(std::string lensId = "lens-7") : effect(delegates()) {
        // The id has to be in place before the scene is built, because the system goes on using
        // the id it was made with.
        effect.lensId = std::move(lensId);
        auto lens = LensContext::create(&effect, "/lenses/7");
        lens->visibility = 0;  // sees the internal bindings
        scene = std::make_unique<Scene>(lens);
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.clientInterface = host;
        return Testing::withAudioProcessor(d);
    }
    Infrastructure::ClientInterfaceSystem& client() {
        return *scene->getSystem<Infrastructure::ClientInterfaceSystem>();
    }
    // Declaration order matters for all three members: host is ready before effect needs it, and
    // scene, declared last, is destroyed first, while the effect whose address its context was
    // given is still alive.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    BV::ComplexEffect effect;
    std::unique_ptr<Scene> scene;
};

// Returns the exception's text, or "no failure" when the action completes, so a missing exception
// shows up as an ordinary string mismatch. Anything thrown that is not a std::exception passes
// through to the test framework.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}
}  // namespace

// Two lifetimes are pinned down here: the lens id is fixed when the system is made, while the
// delegate is looked up again for each use.
TEST(ClientInterfaceSystem, AsksTheLensEffectsDelegateUnlessTheHostInstalledOne) {
    auto effectHost = std::make_shared<RecordingHost>();
    BV::EffectDelegates delegates;
    delegates.clientInterface = effectHost;
    BV::ComplexEffect effect(Testing::withAudioProcessor(delegates));
    effect.lensId = "lens-7";
    Scene scene(LensContext::create(&effect, "/lenses/7"));
    auto& client = *scene.getSystem<Infrastructure::ClientInterfaceSystem>();
    EXPECT_EQ(client.getDelegate(), effectHost);
    // Renaming after the scene exists must not show in the next record, which still begins with
    // "lens-7".
    effect.lensId = "renamed";
    EXPECT_TRUE(client.perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show));
    EXPECT_EQ(effectHost->calls, std::vector<std::string>{"lens-7:1:3"}) << "under the id the system was made with";
    // This drops the last owner. The local delegates struct and the effect are still alive, so the
    // test passes only if neither of them keeps the delegate alive.
    effectHost.reset();
    EXPECT_FALSE(client.perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show))
        << "the delegate is fetched anew and is gone";
    EXPECT_EQ(client.getDelegate(), nullptr);
}

// Checks name lookup in three steps: free letter case with exact spelling, the published constants
// against their numbers, and the same names as seen by scripts.
TEST(ClientInterfaceSystem, NamesResolveInAnyLetterCase) {
    using System = Infrastructure::ClientInterfaceSystem;
    struct Case {
        const char* name;
        int control;
    };
    const Case controls[] = {{"ImagePicker", 1},   {"imagepicker", 1},           {"IMAGEPICKER", 1}, {"iMaGePiCkEr", 1},
                             {"keepboxbutton", 9}, {"LensAttachmentButton", 10}, {"all", 7}};
    for (const auto& c : controls)
        EXPECT_EQ(static_cast<int>(System::getInterfaceControl(c.name)), c.control) << c.name;
    // Only letter case is forgiven. An inner space is not skipped, and an empty name is an error,
    // not a default.
    EXPECT_EQ(failureOf([] { System::getInterfaceControl("Image Picker"); }), "Invalid interface control");
    EXPECT_EQ(failureOf([] { System::getInterfaceControl(""); }), "Invalid interface control");
    EXPECT_EQ(static_cast<int>(System::getInterfaceAction("DisableHighlight")), 1);
    EXPECT_EQ(static_cast<int>(System::getInterfaceAction("HIDE")), 4);
    // The whole name must match: "shows" merely starts with a valid action, and "NavigationBar"
    // further down is only the tail of a valid element.
    EXPECT_EQ(failureOf([] { System::getInterfaceAction("shows"); }), "Invalid interface action");
    EXPECT_EQ(static_cast<int>(System::getSystemInterfaceElement("SoftNavigationBar")), 0);
    EXPECT_EQ(failureOf([] { System::getSystemInterfaceElement("NavigationBar"); }),
              "Invalid system interface element");

    // The names the system publishes are the ones it resolves.
    const std::pair<const std::string*, int> named[] = {{&System::ToggleCameraButton, 0},
                                                        {&System::ImagePicker, 1},
                                                        {&System::Hint, 2},
                                                        {&System::Modal, 3},
                                                        {&System::LinkAvatoonCallToAction, 4},
                                                        {&System::QuorButton, 5},
                                                        {&System::PlayButton, 6},
                                                        {&System::All, 7},
                                                        {&System::ExitFullScreenButton, 8},
                                                        {&System::KeepboxButton, 9},
                                                        {&System::LensAttachmentButton, 10}};
    // The numbers are written out in the table, not taken from the enum, so renumbering an enum
    // value fails here. Scripts can pass these values as plain numbers, which makes them part of
    // the interface.
    for (const auto& [name, control] : named)
        EXPECT_EQ(static_cast<int>(System::getInterfaceControl(*name)), control) << *name;
    const std::pair<const std::string*, int> actions[] = {{&System::EnableHighlight, 0},
                                                          {&System::DisableHighlight, 1},
                                                          {&System::Trigger, 2},
                                                          {&System::Show, 3},
                                                          {&System::Hide, 4}};
    for (const auto& [name, action] : actions)
        EXPECT_EQ(static_cast<int>(System::getInterfaceAction(*name)), action) << *name;
    EXPECT_EQ(static_cast<int>(System::getSystemInterfaceElement(System::SoftNavigationBar)), 0);
    // A scene is needed only from here on; the lookups above are static.
    InterfaceLens lens;
    for (const std::string* scope :
         {&System::ClientInterfaceElement, &System::ClientInterfaceAction, &System::SystemInterfaceElement})
        EXPECT_EQ(Testing::evalScript(*lens.scene, "typeof " + *scope), "object") << *scope;
    // The script's enum object must carry the native number: LensAttachmentButton is 10 on both
    // sides.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "ClientInterfaceElement." + System::LensAttachmentButton), "10");
}

// Covers the name-taking and enum-taking forms of the operations, and expects one host call from
// each.
TEST(ClientInterfaceSystem, EachOperationMakesItsHostCall) {
    InterfaceLens lens;
    auto& client = lens.client();
    struct Case {
        std::function<bool()> call;
        std::string made;
    };
    // The rows include edge cases on purpose: mixed letter case, empty texts that are still sent,
    // and the value 42, which has no name in the tables above. The enum-taking form passes 42 on
    // unchecked, whereas an unknown name would be refused. The lambdas capture client by
    // reference, so they must run while lens is alive.
    const Case cases[] = {
        {[&] { return client.performAction("toggleCAMERAbutton", "Show"); }, "lens-7:0:3"},
        {[&] { return client.showInterfaceControl("Hint", "", ""); }, "lens-7:2:3,HeaderId=,DescriptionId="},
        {[&] { return client.showInterfaceElementWithText(BV::InterfaceControl::Modal, "head", "body"); },
         "lens-7:3:3,HeaderId=head,DescriptionId=body"},
        {[&] { return client.hideInterfaceControl("modal"); }, "lens-7:3:4"},
        {[&] { return client.hideInterfaceElement(BV::InterfaceControl::KeepboxButton); }, "lens-7:9:4"},
        {[&] { return client.isInterfaceControlVisible("PlayButton"); }, "visible?lens-7:6"},
        {[&] { return client.isInterfaceElementVisible(static_cast<BV::InterfaceControl>(42)); }, "visible?lens-7:42"},
        {[&] { return client.setScreenDimmingEnabled(false); }, "dimming:lens-7:0"},
    };
    for (const auto& c : cases) {
        // Without this the record would still hold the calls of earlier rows, and the comparison
        // with a single string would fail from the second row on.
        lens.host->calls.clear();
        EXPECT_TRUE(c.call()) << c.made;
        EXPECT_EQ(lens.host->calls, std::vector<std::string>{c.made});
    }
    // The row above saw true, which a constant could also produce. Flipping the host's answer
    // shows that the result really comes from the host.
    lens.host->visible = false;
    EXPECT_FALSE(client.isInterfaceControlVisible("PlayButton"));

    // A bad control name is reported before the action name, and nothing reaches the host.
    lens.host->calls.clear();
    // Both names are bad, so the message tells which is resolved first. The next line uses a good
    // control name to let the action name fail.
    EXPECT_EQ(failureOf([&] { client.performAction("nothing", "nothing"); }), "Invalid interface control");
    EXPECT_EQ(failureOf([&] { client.performAction("hint", "nothing"); }), "Invalid interface action");
    // Both names must be resolved before the host is called, otherwise a half-valid request could
    // leave a record here.
    EXPECT_TRUE(lens.host->calls.empty());

    // Scripts reach the same calls.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "String(clientInterfaceSystem.performAction('ImagePicker', 'hide'))"),
              "true");
    // A script passes the enum as a number: 9 is KeepboxButton, recorded as "lens-7:9:4" with Hide
    // as 4.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "String(clientInterfaceSystem.hideInterfaceElement(9))"), "true");
    // The record was not cleared between the two scripts, so this also checks their order.
    EXPECT_EQ(lens.host->calls, (std::vector<std::string>{"lens-7:1:4", "lens-7:9:4"}));
}

// The delegate check has to come before name lookup: names that would throw with a host present
// just give false without one.
TEST(ClientInterfaceSystem, WithoutADelegateNothingIsCalledOrLookedUp) {
    InterfaceLens lens;
    auto& client = lens.client();
    // Asked once with the host present, so the different answer after the reset is known to come
    // from its absence.
    EXPECT_EQ(client.getSystemInterfaceElementSize(BV::SystemInterfaceElement::SoftNavigationBar), glm::vec2(30, 40));
    lens.host.reset();
    EXPECT_FALSE(client.performAction("nothing", "nothing"));
    EXPECT_FALSE(client.isInterfaceControlVisible("nothing"));
    EXPECT_FALSE(client.showInterfaceControl("Hint", "a", "b"));
    EXPECT_FALSE(client.setScreenDimmingEnabled(true));
    // With no host the size falls back to (1, 0), not to zero in both directions, and callers must
    // be ready for that.
    EXPECT_EQ(client.getSystemInterfaceElementSize(BV::SystemInterfaceElement::SoftNavigationBar), glm::vec2(1, 0));

    // Without a lens id only the size query reaches the host.
    InterfaceLens anonymous("");
    // This host is alive, so the false answers here come from the empty id alone.
    EXPECT_FALSE(anonymous.client().perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show));
    EXPECT_FALSE(anonymous.client().isInterfaceElementVisible(BV::InterfaceControl::ImagePicker));
    EXPECT_EQ(anonymous.client().getSystemInterfaceElementSize(BV::SystemInterfaceElement::SoftNavigationBar),
              glm::vec2(30, 40));
    // The single entry proves that the two refused operations never reached the host. The size
    // query takes no lens id, so it still goes through.
    EXPECT_EQ(anonymous.host->calls, std::vector<std::string>{"rect:0"});
}

TEST(ClientInterfaceSystem, TurningTheLensOffLetsTheScreenDimOnce) {
    InterfaceLens lens;
    lens.scene->turnOn();
    // Drops whatever turning on recorded, so only the calls made by turning off are compared.
    lens.host->calls.clear();
    lens.scene->turnOff();
    // The trailing 1 means dimming is enabled again. Comparing the whole vector also rules out a
    // second call.
    EXPECT_EQ(lens.host->calls, std::vector<std::string>{"dimming:lens-7:1"});
}

// The check for an empty pointer must come before any setup, as the two queries after the failure
// show: no landmarks and no ready resources.
TEST(ClientInterfaceSystem, AnEmptyExternalImageIsRefusedBeforeAnythingChanges) {
    InterfaceLens lens;
    auto& client = lens.client();
    EXPECT_EQ(failureOf([&] {
                  client.setExternalImage(std::shared_ptr<const BV::ImageObjC>(), {0, 0, 1, 1}, 0);
              }),
              "External image is empty");
    EXPECT_FALSE(client.getExternalImageLandmarks());
    EXPECT_FALSE(client.areResourcesReady()) << "no detector made for nothing";
}

// Lenses written for hosts that needed it still call it: it answers nothing and changes nothing.
TEST(ClientInterfaceSystem, EnablingTheExternalImageApiIsANoOp) {
    InterfaceLens lens;
    EXPECT_EQ(Testing::evalScript(*lens.scene, "clientInterfaceSystem.enableExternalImageApi()"), "undefined");
    EXPECT_TRUE(lens.host->calls.empty());
    EXPECT_FALSE(lens.client().getExternalImageLandmarks());
    EXPECT_FALSE(lens.client().getFaceMeshRequirements());
    EXPECT_FALSE(lens.client().areResourcesReady()) << "no detector made";
}

// The component holds nothing of its own: scripts on a scene object reach the scene's
// system with the same names and answers, and a copy reaches the system of its new scene.
TEST(ClientInterfaceComponent, ForwardsEveryOperationToItsScenesSystem) {
    InterfaceLens lens;
    // The script assigns to an undeclared name, which makes controls a global that the later
    // scripts can use. An ASSERT is used because all of them depend on it.
    ASSERT_EQ(Testing::evalScript(*lens.scene,
                                  "(controls = scene.createSceneObject('controls')"
                                  ".createComponent('Component.ClientInterfaceComponent')).getTypeName()"),
              "Component.ClientInterfaceComponent");
    // An empty made string means that the host must not be called.
    struct Case {
        const char* call;
        const char* answer;
        const char* made;
    };
    // A failure inside a script comes back as text starting with "ERROR: ", so the last row can be
    // compared like the others.
    const Case cases[] = {
        {"controls.showClientInterface('HINT', 'head', 'body')", "true", "lens-7:2:3,HeaderId=head,DescriptionId=body"},
        {"controls.hideClientInterface('modal')", "true", "lens-7:3:4"},
        {"controls.isClientInterfaceActive('PlayButton')", "true", "visible?lens-7:6"},
        {"controls.performAction('ImagePicker', 'hide')", "true", "lens-7:1:4"},
        {"controls.performAction('nothing', 'hide')", "ERROR: Invalid interface control", ""},
    };
    for (const auto& c : cases) {
        lens.host->calls.clear();
        EXPECT_EQ(Testing::evalScript(*lens.scene, c.call), c.answer) << c.call;
        // Testing the first character separates "no call" from "one call": an empty string must
        // become an empty vector, not a vector holding one empty string.
        EXPECT_EQ(lens.host->calls, *c.made ? std::vector<std::string>{c.made} : std::vector<std::string>{}) << c.call;
    }
    lens.host->visible = false;
    EXPECT_EQ(Testing::evalScript(*lens.scene, "controls.isClientInterfaceActive('PlayButton')"), "false");
    lens.host.reset();
    EXPECT_EQ(Testing::evalScript(*lens.scene, "controls.isClientInterfaceActive('PlayButton')"), "false")
        << "no delegate";

    // A second scene with its own host, so a call made through the copy can be told from one that
    // went to the first scene.
    InterfaceLens other;
    auto source = std::make_shared<Components::ClientInterfaceComponent>();
    source->setName("kept");
    // The source belongs to no scene object, yet it can be copied onto one. Only raw pointers are
    // kept here, so the test relies on the scene holding the target and the target holding its
    // copy.
    auto* copied = source->copy(other.scene->addSceneObject("target").get(), nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getName(), "kept");
    // The name is carried over but the uid is not, so the two components stay distinguishable.
    EXPECT_NE(copied->getUid(), source->getUid());
    EXPECT_TRUE(static_cast<Components::ClientInterfaceComponent*>(copied)->hideInterfaceControl("hint"));
    EXPECT_EQ(other.host->calls, std::vector<std::string>{"lens-7:2:4"});

    // A null context is refused with an exception in both directions, even for a component that
    // was never attached.
    EXPECT_EQ(failureOf([&] { source->read(nullptr); }), "NULL == context");
    EXPECT_EQ(failureOf([&] { source->write(nullptr); }), "NULL == context");
    // Type queries also accept the name of a base type, not just the component's own.
    EXPECT_TRUE(source->isOfType("SerializableWithUID"));
    EXPECT_FALSE(source->isOfType("Visual"));
}
