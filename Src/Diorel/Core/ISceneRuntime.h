#pragma once
// What the scene core needs of the classes above it, beyond its systems' own steps
// (ISceneSystem.h): the types its systems are found by, the touch components' rectangles,
// the render targets and textures, the camera picture's provider, the graphics service, the resource
// figures, the script globals those classes publish and the back ends' shared GPU
// resources. The composition root (Src/Diorel/BuiltIns) implements it and hands it to the
// scene framework's context in one call (DiorelContext::initialise) before any scene is made;
// a scene made without one fails at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Src/Diorel/Core/SceneSystemMap.h"

namespace BV::Diorel {
class ISceneSystem;
class Resolver;
class Scene;
class ScriptObject;
namespace Infrastructure {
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

class ISceneRuntime {
public:
    virtual ~ISceneRuntime() = default;

    // The types the built-in systems are found by (SceneSystemMap.h).
    virtual const std::vector<SceneSystemBinding>& systemBindings() const = 0;

    // The touch components take this frame's touches and add their rectangles to the promise.
    virtual void updateTouchComponents(const Scene& scene, Input::TouchDataProvider& touches,
                                       std::vector<Input::TouchHandlingEntry>& promise) const = 0;

    // Whether the texture is drawn by a camera (a render target's texture).
    virtual bool isRenderTargetTexture(const Primitives::Texture& texture) const = 0;
    // The object as a texture, null when it is none; and back, as the scene file refers to it.
    virtual std::shared_ptr<Primitives::Texture> asTexture(
        const std::shared_ptr<Serialization::SerializableWithUID>& object) const = 0;
    virtual std::shared_ptr<Serialization::SerializableWithUID> textureAsObject(
        const std::shared_ptr<Primitives::Texture>& texture) const = 0;
    // Lets go of the input textures the scene's render targets hold, before the objects go.
    virtual void releaseRenderTargetInputs(Scene& scene) const = 0;
    virtual std::shared_ptr<Resources::CameraTextureProvider> makeCameraTextureProvider(Scene& scene) const = 0;
    // The back end's graphics service for the scene; null when there is none.
    virtual std::shared_ptr<Rendering::IGraphics> makeGraphics(Scene& scene) const = 0;
    // Texture and mesh memory and the shadow cameras.
    virtual void measureResources(const Scene& scene, Profiling::SceneStatistics& statistics) const = 0;

    // The launch parameters the persistent storage system keeps (the global script object
    // "launchParams"); null from a system that keeps none.
    virtual std::shared_ptr<ScriptObject> launchParams(ISceneSystem& storage) const = 0;
    // The global script object "debugRenderSystem"; null when absent.
    virtual std::shared_ptr<ScriptObject> debugRender(Scene& scene) const = 0;
    // Script functions of the scene bound after its global objects.
    virtual void bindSceneFunctions(Scene& scene, Scripting::Binder& binder) const = 0;

    // The back ends' shared resources: made with a resolver or none; given one later.
    virtual std::shared_ptr<Infrastructure::SharedResources> makeSharedResources(
        std::shared_ptr<Resolver> resolver) const = 0;
    virtual bool hasResolver(const Infrastructure::SharedResources& resources) const = 0;
    virtual void adoptResolver(Infrastructure::SharedResources& resources,
                               std::shared_ptr<Resolver> resolver) const = 0;
    virtual void clearCaches(Infrastructure::SharedResources& resources) const = 0;
    // Makes the resources the process-wide current ones until `leaveResources`; throws when
    // others are current.
    virtual void enterResources(Infrastructure::SharedResources& resources) const = 0;
    virtual void leaveResources() const = 0;
    // When the scene framework's context is made: render contexts made from then on ask the
    // framework's framebuffer-fetch blacklist.
    virtual void contextMade() const = 0;
};

}  // namespace BV::Diorel
