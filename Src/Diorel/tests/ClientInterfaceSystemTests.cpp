#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Scene.h"
#include "Src/Effects/ComplexEffect.h"

using namespace BV::Diorel;

namespace {
struct RecordingHost final : BV::ClientInterfaceDelegate {
    void performAction(const std::string& lensId, int control, int action, const BV::ClientInterfaceData&) override {
        calls.push_back(lensId + ":" + std::to_string(control) + ":" + std::to_string(action));
    }
    std::vector<std::string> calls;
};
}  // namespace

TEST(ClientInterfaceSystem, AsksTheLensEffectsDelegateUnlessTheHostInstalledOne) {
    auto effectHost = std::make_shared<RecordingHost>();
    BV::EffectDelegates delegates;
    delegates.clientInterface = effectHost;
    BV::ComplexEffect effect(delegates);
    effect.lensId = "lens-7";
    Scene scene(LensContext::create(&effect, "/lenses/7"));
    auto& client = *scene.getClientInterfaceSystem();
    EXPECT_TRUE(client.perform(1, 3));
    EXPECT_EQ(effectHost->calls, std::vector<std::string>{"lens-7:1:3"}) << "under the lens's id";

    auto own = std::make_shared<RecordingHost>();
    client.setHost(own, "picker");
    EXPECT_TRUE(client.perform(1, 4));
    EXPECT_EQ(own->calls, std::vector<std::string>{"picker:1:4"});
    EXPECT_EQ(effectHost->calls.size(), 1u);
    own.reset();
    effectHost.reset();
    EXPECT_FALSE(client.perform(1, 3)) << "both delegates gone";
}
