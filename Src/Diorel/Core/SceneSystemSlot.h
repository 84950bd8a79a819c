#pragma once
// The scene's typed handles on systems whose classes live above the scene core: one slot
// per getter of Scene, filled from the system that the composition root's slot table
// names for it.

#include <cstddef>
#include <cstdint>

namespace BV::Diorel {

enum class SceneSystemSlot : uint8_t {
    // Bound once every system is made; the last system of the type holds the slot.
    Tracking,
    PersistentStorage,
    TextInput,
    Quorpables,
    Asset,
    ClientInterface,
    Particles,
    FreezeFrame,
    ExternalEvent,
    AudioChain,
    Audio,
    AudioDeprecated,
    DebugRender,
    ResourceManager,
    UserInfo,
    SceneIntelligence,
    Multiplayer,
    HapticFeedback,
    Location,
    Weather,
    // Bound as each system is made, so that later systems find the earlier ones; the
    // first system of the type holds the slot.
    File,
    InternalFrames,
    Uri,
    Localization,
    UserContext,
    Analytics,
    Hints,
    Emoji,
    LensData,
    DeviceInfo,
    Drawing,
};

inline constexpr std::size_t SCENE_SYSTEM_SLOT_COUNT = 31;
inline constexpr SceneSystemSlot FIRST_SLOT_BOUND_WHILE_MAKING = SceneSystemSlot::File;
static_assert(static_cast<std::size_t>(SceneSystemSlot::Drawing) + 1 == SCENE_SYSTEM_SLOT_COUNT);

}  // namespace BV::Diorel
