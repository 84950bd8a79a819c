#pragma once
// The global script object `scene`: how a lens script creates scene objects,
// providers and render targets, reads the host's recording state and camera,
// walks the root objects and reads or replaces the scene's output textures. Its script
// class is bound above the scene core (BuiltIns/ScriptSceneBinding.cpp), with the members
// that make providers and render targets. While a recording of the tracking camera stream
// that it started runs, it asks its scene for the camera image.

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/IUseTracking.h"
#include "Src/Diorel/Scripting/NativeBudget.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
class SceneObject;
namespace Primitives {
class Texture;
}

// A share of the native budget of the scene's lens (Scripting::NativeBudget)
// for one object a script makes: `what` names it in the RangeError raised
// past the budget. Empty for a scene without scripts.
std::shared_ptr<const void> chargeLens(const Scene* scene, std::string_view what, std::size_t textureBytes = 0);

// Room in the budget of the scene's lens for the `objects` objects one call
// makes; none for a scene without scripts.
std::optional<Scripting::NativeBudget::Reservation> reserveForLens(const Scene* scene, std::string_view what,
                                                                   std::size_t objects);

// Makes an object for a script, charged to the lens before it is made.
template <typename Make>
auto makeForLens(const Scene* scene, std::string_view what, std::size_t textureBytes, Make&& make) {
    std::shared_ptr<const void> share = chargeLens(scene, what, textureBytes);
    auto object = std::forward<Make>(make)();
    if (object)
        object->holdBudgetShare(std::move(share));
    return object;
}

// The launch entry points scripts see; the launch-data schema uses the same numbers.
enum class LensEntryPoint : int32_t { LiveCamera = 0, StoryReply, ChatReply, Restart, PreviewCancel, Map };

class ScriptScene : public ScriptObject, public Infrastructure::IUseTracking, public ISceneSystem {
public:
    // The scene outlives the object: it makes and holds it. Registers as a tracking user of the scene.
    explicit ScriptScene(Scene* scene);
    Scene* getScene() const { return scene_; }

    // The camera-image requirement while a recording it started runs, else none.
    uint32_t getTrackingRequirement() const override { return static_cast<uint32_t>(trackingRequirement_); }
    bool wasActiveOnLastFrame() const override { return trackingRequirement_ != 0; }
    // Ask the host's camera to start or stop recording the tracking camera stream (the text
    // is the host's); without a camera delegate nothing changes.
    void startRecordingTrackingCameraStream(const std::string& name);
    void stopRecordingTrackingCameraStream();

    bool isOfType(std::string_view name) const override { return name == "ScriptScene" || name == "ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "ScriptScene"; }

    std::shared_ptr<SceneObject> createSceneObject(const std::string& name);

    bool isRecording() const;
    int32_t getRecordingState() const;
    bool isTranscodingToVideo() const;
    int32_t getLensEntryPoint() const;
    std::string getCameraType() const;

    int32_t getRootObjectsCount() const;
    std::shared_ptr<SceneObject> getRootObject(int32_t index) const;
    void setDebugEnabled(bool enabled);

    std::shared_ptr<Primitives::Texture> getOutputTexture() const;
    void setOutputTexture(const std::shared_ptr<Primitives::Texture>& texture);
    // Scenes of core version 92 and older preview their render output.
    std::shared_ptr<Primitives::Texture> getPreviewTexture() const;
    void setPreviewTexture(const std::shared_ptr<Primitives::Texture>& texture);
    std::shared_ptr<Primitives::Texture> getOverlayTexture() const;
    void setOverlayTexture(const std::shared_ptr<Primitives::Texture>& texture);

private:
    Scene* scene_;
    int32_t trackingRequirement_ = 0;
};

}  // namespace BV::Diorel
