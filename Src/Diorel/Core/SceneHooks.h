#pragma once
// What the scene core asks of the classes above it: the typed system slots, the steps of a
// frame and of turning on and off that systems above it take part in, the render outputs'
// check against render targets, the camera picture's provider, the graphics service, the
// resource figures, the script globals those systems publish and the back ends' shared GPU
// resources. The composition root (Src/Diorel/BuiltIns) installs them whole before any
// context or scene is made; until then each is empty and the scene goes without.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Src/Diorel/Core/SceneSystemSlot.h"

namespace BV {
struct TrackingParameters;
}

namespace BV::Diorel {
class Resolver;
class Scene;
class ScriptObject;
namespace Infrastructure {
class ISceneSystem;
class SharedResources;
}  // namespace Infrastructure
namespace Input {
class TouchDataProvider;
struct TouchHandlingEntry;
}  // namespace Input
namespace Primitives {
class Texture;
}
namespace Profiling {
struct SceneStatistics;
}
namespace Rendering {
class IGraphics;
}
namespace Resources {
class CameraTextureProvider;
}
namespace Scripting {
class Binder;
}
namespace Serialization {
class SerializableWithUID;
}

// The system's typed pointer for the slot (converted from the class that slot holds), null
// when the system is of another class.
struct SceneSystemSlotBinding {
    SceneSystemSlot slot;
    void* (*typed)(Infrastructure::ISceneSystem& system);
};

struct SceneHooks {
    const std::vector<SceneSystemSlotBinding>& (*systemSlots)() = nullptr;

    // Once a frame, before the components update: the tracking data's consumers.
    void (*updateTrackingConsumers)(Scene& scene) = nullptr;
    // Before the components turn on: the persistent storage.
    void (*turningOn)(Scene& scene) = nullptr;
    // Before the lifecycle turns the components off: the freeze frame, whose error the
    // scene raises once they are off.
    void (*turningOff)(Scene& scene) = nullptr;
    // Once the components are off and the event callbacks ran: text input, sessions,
    // storage, asset callbacks and the client interface.
    void (*turnedOff)(Scene& scene) = nullptr;
    uint32_t (*trackingRequirements)(const Scene& scene) = nullptr;
    void (*updateTrackingParameters)(const Scene& scene, TrackingParameters& parameters) = nullptr;
    // The touch components take this frame's touches and add their rectangles to the promise.
    void (*updateTouchComponents)(const Scene& scene, Input::TouchDataProvider& touches,
                                  std::vector<Input::TouchHandlingEntry>& promise) = nullptr;

    // Whether the texture is drawn by a camera (a render target's texture).
    bool (*isRenderTargetTexture)(const Primitives::Texture& texture) = nullptr;
    // The object as a texture, null when it is none; and back, as the scene file refers to it.
    std::shared_ptr<Primitives::Texture> (*asTexture)(
        const std::shared_ptr<Serialization::SerializableWithUID>& object) = nullptr;
    std::shared_ptr<Serialization::SerializableWithUID> (*textureAsObject)(
        const std::shared_ptr<Primitives::Texture>& texture) = nullptr;
    // Lets go of the input textures the scene's render targets hold, before the objects go.
    void (*releaseRenderTargetInputs)(Scene& scene) = nullptr;
    std::shared_ptr<Resources::CameraTextureProvider> (*makeCameraTextureProvider)(Scene& scene) = nullptr;
    // The back end's graphics service for the scene; null when there is none.
    std::shared_ptr<Rendering::IGraphics> (*makeGraphics)(Scene& scene) = nullptr;
    // Texture and mesh memory and the shadow cameras.
    void (*measureResources)(const Scene& scene, Profiling::SceneStatistics& statistics) = nullptr;

    // The global script objects "launchParams" and "debugRenderSystem"; null when absent.
    std::shared_ptr<ScriptObject> (*launchParams)(Scene& scene) = nullptr;
    std::shared_ptr<ScriptObject> (*debugRender)(Scene& scene) = nullptr;
    // Script functions of the scene bound after its global objects.
    void (*bindSceneFunctions)(Scene& scene, Scripting::Binder& binder) = nullptr;

    // The back ends' shared resources: made with a resolver or none; given one later.
    std::shared_ptr<Infrastructure::SharedResources> (*makeSharedResources)(std::shared_ptr<Resolver> resolver) =
        nullptr;
    bool (*hasResolver)(const Infrastructure::SharedResources& resources) = nullptr;
    void (*adoptResolver)(Infrastructure::SharedResources& resources, std::shared_ptr<Resolver> resolver) = nullptr;
    void (*clearCaches)(Infrastructure::SharedResources& resources) = nullptr;
    // Makes the resources the process-wide current ones until `leaveResources`; throws when
    // others are current.
    void (*enterResources)(Infrastructure::SharedResources& resources) = nullptr;
    void (*leaveResources)() = nullptr;
    // When the scene framework's context is made: render contexts made from then on ask the
    // framework's framebuffer-fetch blacklist.
    void (*contextMade)() = nullptr;
};

// Static installers only.
void plugSceneHooks(const SceneHooks& hooks);
const SceneHooks& sceneHooks();

}  // namespace BV::Diorel
