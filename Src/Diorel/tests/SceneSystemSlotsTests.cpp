// The scene's typed system getters answer from slots the composition root's slot table
// binds: each must hand out the system of its own class that the scene made.

#include <gtest/gtest.h>

#include <string_view>

#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"
#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Primitives/FileSystem.h"
#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"
#include "Src/Diorel/Infrastructure/TextInputSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

namespace {

using BV::Diorel::ISceneSystem;

// The getter is a template argument typed as a member of ISceneServices that returns T*. Pairing a
// class with the getter of another class therefore fails to compile; what remains to check at run
// time is which object comes back.
template <typename T, T* (ISceneServices::*get)() const>
bool handsOut(const Scene& scene, ISceneSystem& system) {
    T* typed = dynamic_cast<T*>(&system);
    // The null test keeps a failed cast and an unbound slot from passing as two equal nulls. The
    // parentheses are needed because a call binds tighter than the member pointer operator.
    return typed && (scene.*get)() == typed;
}

// Holds the system's name and one instantiation of the helper; all instantiations have the same
// signature and so fit one array.
struct SlotCase {
    std::string_view systemName;
    bool (*handsOut)(const Scene&, ISceneSystem&);
};

namespace I = Infrastructure;
// Each row ties a name, a class and a getter together. The name is matched exactly against
// systemName(), so DebugRender stands for DebugRenderSystem. A new getter that returns a plain
// pointer to its class can be covered by one more row.
const SlotCase SLOT_CASES[] = {
    {"TrackingSystem", &handsOut<I::TrackingSystem, &Scene::getTrackingSystem>},
    {"PersistentStorageSystem", &handsOut<I::PersistentStorageSystem, &Scene::getPersistentStorageSystem>},
    {"TextInputSystem", &handsOut<I::TextInputSystem, &Scene::getTextInputSystem>},
    {"QuorpablesSystem", &handsOut<I::QuorpablesSystem, &Scene::getQuorpablesSystem>},
    {"AssetSystem", &handsOut<I::AssetSystem, &Scene::getAssetSystem>},
    {"ClientInterfaceSystem", &handsOut<I::ClientInterfaceSystem, &Scene::getClientInterfaceSystem>},
    {"ParticlesSystem", &handsOut<I::ParticlesSystem, &Scene::getParticlesSystem>},
    {"FreezeFrameSystem", &handsOut<I::FreezeFrameSystem, &Scene::getFreezeFrameSystem>},
    {"ExternalEventSystem", &handsOut<I::ExternalEventSystem, &Scene::getExternalEventSystem>},
    {"AudioChainSystem", &handsOut<I::AudioChainSystem, &Scene::getAudioChainSystem>},
    {"AudioSystem", &handsOut<I::AudioSystem, &Scene::getAudioSystem>},
    {"AudioSystemDeprecated", &handsOut<I::AudioSystemDeprecated, &Scene::getAudioSystemDeprecated>},
    {"DebugRender", &handsOut<I::DebugRenderSystem, &Scene::getDebugRenderSystem>},
    {"FileSystem", &handsOut<I::FileSystem, &Scene::getFileSystem>},
    {"InternalFramesSystem", &handsOut<I::InternalFramesSystem, &Scene::getInternalFramesSystem>},
    {"UriSystem", &handsOut<I::UriSystem, &Scene::getUriSystem>},
    {"LocalizationSystem", &handsOut<I::LocalizationSystem, &Scene::getLocalizationSystem>},
    {"UserContextSystem", &handsOut<I::UserContextSystem, &Scene::getUserContextSystem>},
    {"AnalyticsSystem", &handsOut<I::AnalyticsSystem, &Scene::getAnalyticsSystem>},
    {"HintsSystem", &handsOut<I::HintsSystem, &Scene::getHintsSystem>},
    {"EmojiSystem", &handsOut<I::EmojiSystem, &Scene::getEmojiSystem>},
    {"LensDataSystem", &handsOut<I::LensDataSystem, &Scene::getLensDataSystem>},
    {"DeviceInfoSystem", &handsOut<I::DeviceInfoSystem, &Scene::getDeviceInfoSystem>},
};

// Finds the system without going through the getters, which gives the test an independent object
// to compare with. Null entries are passed over, the first match wins, and an unknown name yields
// null.
std::shared_ptr<ISceneSystem> systemNamed(const Scene& scene, std::string_view name) {
    for (const auto& system : scene.getSystems())
        if (system && system->systemName() == name)
            return system;
    return nullptr;
}

}  // namespace

TEST(SceneSystemSlots, EachGetterHandsOutTheSceneSystemOfItsClass) {
    auto scene = Testing::makeScene();
    for (const auto& slot : SLOT_CASES) {
        // Adds the row's name to failure messages, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE(slot.systemName);
        auto system = systemNamed(*scene, slot.systemName);
        // Stops the test here, as the system is dereferenced next; the rows after a missing one
        // are not run.
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(slot.handsOut(*scene, *system));
    }
}

// The shared handles keep the system alive with the scene's own ownership, not a copy of it.
TEST(SceneSystemSlots, SharedHandlesShareTheScenesOwnership) {
    auto scene = Testing::makeScene();
    // These two systems aren't in the table: their getters return shared pointers, which the
    // helper's signature doesn't accept.
    auto manager = systemNamed(*scene, "ResourceManager");
    auto drawing = systemNamed(*scene, "DrawingSystem2D");
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(drawing, nullptr);
    // The manager was found as an ISceneSystem, so it is cast to its class before the addresses
    // are compared.
    EXPECT_EQ(scene->getResourceManager().get(), dynamic_cast<Resources::ResourceManager*>(manager.get()));
    // Same object and same count: the getter's pointer must belong to the ownership group of the
    // scene's list. A second group around the same object would have its own count and would
    // delete the system twice.
    EXPECT_EQ(scene->getResourceManager().use_count(), manager.use_count());
    // Kept in a variable so that the handle is alive, and counted, in both checks below.
    auto handle = scene->getDrawingSystem();
    // The getter returns the interface, whose address within the object can differ from that of
    // the ISceneSystem base. Converting through the concrete class makes the addresses comparable.
    EXPECT_EQ(handle.get(), static_cast<I::IDrawingSystem2D*>(dynamic_cast<I::DrawingSystem2D*>(drawing.get())));
    EXPECT_EQ(handle.use_count(), drawing.use_count());
}
