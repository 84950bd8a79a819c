// The scene finds its systems by type: the composition root's bindings enter each built-in
// system under its class, and a type's entry follows the rules of the map.

#include <gtest/gtest.h>

#include <string_view>

#include "Src/Diorel/Core/HeldSceneSystem.h"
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
#include "Src/Diorel/Infrastructure/FileSystem.h"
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

// Compares by address: the system found by name, cast to T, must be the very object that the
// lookup by type returns.
template <typename T>
bool handsOut(const Scene& scene, ISceneSystem& system) {
    // A failed cast gives null. Without the null test below, a wrong class together with an empty
    // map entry would compare null with null and pass.
    T* typed = dynamic_cast<T*>(&system);
    return typed && scene.getSystem<T>() == typed;
}

// A plain record the scene holds is handed out as the record, not its holder.
template <typename T>
bool handsOutHeld(const Scene& scene, ISceneSystem& system) {
    // The named system is the holder here, so the lookup is compared with the record inside it. An
    // empty holder counts as a failure, for otherwise two nulls would match.
    auto* holder = dynamic_cast<HeldSceneSystem<T>*>(&system);
    return holder && holder->get() && scene.getSystem<T>() == holder->get();
}

// A plain function pointer lets instantiations for different classes share one table.
struct SystemCase {
    std::string_view systemName;
    bool (*handsOut)(const Scene&, ISceneSystem&);
};

namespace I = Infrastructure;
// The name must equal what systemName() returns, which may differ from the class name, as with
// DebugRender. Classes that are scene systems themselves use handsOut, and records kept in a
// holder use handsOutHeld; the wrong helper makes the row fail or not compile.
const SystemCase SYSTEM_CASES[] = {
    {"TrackingSystem", &handsOut<I::TrackingSystem>},
    {"PersistentStorageSystem", &handsOut<I::PersistentStorageSystem>},
    {"TextInputSystem", &handsOut<I::TextInputSystem>},
    {"QuorpablesSystem", &handsOut<I::QuorpablesSystem>},
    {"AssetSystem", &handsOutHeld<I::AssetSystem>},
    {"ClientInterfaceSystem", &handsOut<I::ClientInterfaceSystem>},
    {"ParticlesSystem", &handsOut<I::ParticlesSystem>},
    {"FreezeFrameSystem", &handsOut<I::FreezeFrameSystem>},
    {"ExternalEventSystem", &handsOutHeld<I::ExternalEventSystem>},
    {"AudioChainSystem", &handsOut<I::AudioChainSystem>},
    {"AudioSystem", &handsOutHeld<I::AudioSystem>},
    {"AudioSystemDeprecated", &handsOutHeld<I::AudioSystemDeprecated>},
    {"DebugRender", &handsOut<I::DebugRenderSystem>},
    {"FileSystem", &handsOutHeld<I::FileSystem>},
    {"InternalFramesSystem", &handsOutHeld<I::InternalFramesSystem>},
    {"UriSystem", &handsOut<I::UriSystem>},
    {"LocalizationSystem", &handsOut<I::LocalizationSystem>},
    {"UserContextSystem", &handsOut<I::UserContextSystem>},
    {"AnalyticsSystem", &handsOut<I::AnalyticsSystem>},
    {"HintsSystem", &handsOutHeld<I::HintsSystem>},
    {"EmojiSystem", &handsOutHeld<I::EmojiSystem>},
    {"LensDataSystem", &handsOut<I::LensDataSystem>},
    {"DeviceInfoSystem", &handsOut<I::DeviceInfoSystem>},
};

// Scans in the scene's order, skips null entries and returns the first match, or null if no system
// has the name. The result shares ownership, so it adds to the system's use count.
std::shared_ptr<ISceneSystem> systemNamed(const Scene& scene, std::string_view name) {
    for (const auto& system : scene.getSystems())
        if (system && system->systemName() == name)
            return system;
    return nullptr;
}

}  // namespace

TEST(SceneSystemMap, EachGetterHandsOutTheSceneSystemOfItsClass) {
    auto scene = Testing::makeScene();
    for (const auto& entry : SYSTEM_CASES) {
        SCOPED_TRACE(entry.systemName);
        auto system = systemNamed(*scene, entry.systemName);
        // Fatal, because the next line dereferences the system. A missing one therefore ends the
        // loop, and the trace names its row.
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(entry.handsOut(*scene, *system));
    }
}

// The shared handles keep the system alive with the scene's own ownership, not a copy of it.
TEST(SceneSystemMap, SharedHandlesShareTheScenesOwnership) {
    auto scene = Testing::makeScene();
    auto manager = systemNamed(*scene, "ResourceManager");
    auto drawing = systemNamed(*scene, "DrawingSystem2D");
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(scene->getResourceManager().get(), dynamic_cast<Resources::ResourceManager*>(manager.get()));
    // Equal counts point to a shared control block. A handle with a control block of its own would
    // count its own copies alone.
    EXPECT_EQ(scene->getResourceManager().use_count(), manager.use_count());
    auto handle = scene->getSharedSystem<I::IDrawingSystem2D>();
    // Goes down to the concrete class first and then up to the interface, as the interface part
    // may lie at another address than the ISceneSystem part.
    EXPECT_EQ(handle.get(), static_cast<I::IDrawingSystem2D*>(dynamic_cast<I::DrawingSystem2D*>(drawing.get())));
    EXPECT_EQ(handle.use_count(), drawing.use_count());
    // The assets find the lens file table through their own interface.
    ASSERT_NE(scene->getSystem<I::FileSystem>(), nullptr);
    // Both lookups must reach one object. The check above rules out a missing file system, with
    // which two nulls would compare equal.
    EXPECT_EQ(scene->getSystem<Primitives::ILensFiles>(),
              static_cast<Primitives::ILensFiles*>(scene->getSystem<I::FileSystem>()));
}

namespace {
// Keeps a view of the name, not a copy, so the characters must outlive the system; the test passes
// literals.
struct NamedSystem : ISceneSystem {
    explicit NamedSystem(std::string_view name) : name(name) {}
    std::string_view systemName() const override { return name; }
    std::string_view name;
};
// A scene system that is not a NamedSystem, for the bindings to pass over.
struct OtherSystem : ISceneSystem {
    std::string_view systemName() const override { return "other"; }
};
// Declared only: a type is looked up without its definition.
struct NeverDefined;
}  // namespace

// The first of a type holds an entry bound while the systems are made, the last one bound once
// they are all made; a system of another class is not entered, and a gone one is not found.
TEST(SceneSystemMap, EntriesKeepTheFirstOrTheLastAndEmptyWhenTheSystemGoes) {
    SceneSystemMap map;
    auto first = std::make_shared<NamedSystem>("first");
    auto second = std::make_shared<NamedSystem>("second");
    std::shared_ptr<ISceneSystem> other = std::make_shared<OtherSystem>();
    const auto whileMade = SceneSystemBinding::whileBeingMade<NamedSystem>();
    // The first argument is the type to look up, the second the class a system must have to be
    // entered.
    const auto onceMade = SceneSystemBinding::onceMade<ISceneSystem, NamedSystem>();
    EXPECT_TRUE(whileMade.whileMaking);
    EXPECT_FALSE(onceMade.whileMaking);
    // Both bindings enter "first", pass over "other", and then meet "second": the while-making
    // entry stays with "first", the once-made entry moves on to "second". The list's own copies of
    // the pointers are gone after the loop, so they don't keep "first" alive below.
    for (const auto& system : {std::shared_ptr<ISceneSystem>(first), other, std::shared_ptr<ISceneSystem>(second)}) {
        whileMade.enter(map, system);
        onceMade.enter(map, system);
    }
    EXPECT_EQ(map.find<NamedSystem>(), first.get());
    EXPECT_EQ(map.find<ISceneSystem>(), second.get());
    // The system was offered, but neither binding enters it under its own class.
    EXPECT_EQ(map.find<OtherSystem>(), nullptr);
    EXPECT_EQ(map.find<NeverDefined>(), nullptr);

    auto shared = map.findShared<NamedSystem>();
    EXPECT_EQ(shared.get(), first.get());
    EXPECT_EQ(shared.use_count(), first.use_count());
    // Both owners have to let go before the entry can empty: this handle keeps the system alive
    // just as "first" does.
    shared.reset();
    first.reset();
    // The map takes no share in ownership, so the entry turns up empty without having been
    // removed.
    EXPECT_EQ(map.find<NamedSystem>(), nullptr);
    EXPECT_EQ(map.findShared<NamedSystem>(), nullptr);
}
