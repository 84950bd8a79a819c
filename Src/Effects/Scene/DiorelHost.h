#pragma once
// Owns one lens scene and runs it: creates the scene for the lens context,
// loads it from its scene file, waits for its resources, turns it on and off,
// and once per frame feeds it the camera picture, advances its clock, updates
// it, fills its render targets and hands back its output textures.

#include "Src/Common/Geometry/Size.h"
#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultipleTextureOutput.h"

#include <glm/mat3x3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
class GLTimer;
class ImageProcessingConfig;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class LensContext;
class Scene;
namespace Rendering {
class FlatCapture;
struct FlatSceneRes;
class IRenderer;
}  // namespace Rendering
namespace Serialization {
class IDeserializationContext;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

struct LightEstimate;

// The back-end textures over the engine textures one of the scene's outputs drew into
// lately; a scene may draw into two in turn.
struct KeptOutputTextures {
    std::shared_ptr<Graphics::INativeTexture> textures[2];
    unsigned next = 0;
};

class DiorelHost {
public:
    enum class State : std::uint8_t { Created = 0, Preloading = 1, Ready = 2, On = 3, Running = 4, Off = 5 };

    // Fails with "lensContext cannot be nullptr".
    explicit DiorelHost(const std::shared_ptr<LensContext>& lensContext);
    virtual ~DiorelHost();

    void setScene(const std::shared_ptr<Scene>& scene);
    void loadEmpty();
    // Reads the scene file (binary or flat form by its header) and starts loading its resources.
    void loadFile(const std::string& fileName);
    void read(Serialization::IDeserializationContext* context);
    // Asks every loading participant to start, and to finish when the lens waits for its resources.
    void preload();
    bool checkIfResourcesLoaded();
    // Whether nothing the scene loads is still loading; ends the preloading measures as it finds.
    bool allLoaded();
    // Registers the scene's touch input with its touch system while the scene is on.
    void turnOn(const Size<std::uint32_t>& inputSize, const TrackingData* trackingData);
    void turnOff();
    std::uint32_t getTrackingRequirement() const;
    void updateTrackingParameters(TrackingParameters& parameters) const;
    // Every pass the lens asked for, with the same input; the last pass's output.
    MultipleTextureOutput apply(const EffectInput& input, const TrackingData* trackingData);
    // One pass; its end (a counted pass, the frame's measure and counter, the released output
    // targets) comes also when it throws.
    MultipleTextureOutput applyInternal(const EffectInput& input, const TrackingData* trackingData);
    // The frame `input` would give, drawn by the renderer's warm-up (every visual, also those
    // switched off, into scratch targets): the scene is not updated, its clock and render
    // frame stay, no script runs and its targets keep their texels. Only while it is on.
    void warmUpDraws(const EffectInput& input);
    // The scene's cameras follow the device camera of the configuration.
    void updateCamerasParameters(const Size<std::uint32_t>& inputSize, const ImageProcessingConfig& config);
    // The frame's camera and background textures for the scene, turned by `orientation`;
    // lenses exported before version 128 see the background as their camera texture.
    void setupCameraAndBackgroundTextures(const EffectInput& input, const glm::mat3& orientation) const;

    const std::shared_ptr<Scene>& getScene() const { return scene_; }
    State getState() const { return state_; }
    std::int32_t getFrameCounter() const { return frameCounter_; }
    // The lens context's renderer; not owned.
    Rendering::IRenderer* getRenderer() const { return renderer_; }

    // Scene recording and playback are not offered by this host: the capture only reports
    // whether it records, and the four controls leave everything as it is.
    bool isRecording() const;
    void startRecording() {}
    // Leaves `data` as it is; false: nothing was recorded.
    bool stopRecording(std::vector<std::uint8_t>& data) {
        (void)data;
        return false;
    }
    void startPlayback(const std::uint8_t* data, std::size_t size, std::size_t frameCount) {
        (void)data, (void)size, (void)frameCount;
    }
    void stopPlayback() {}

    // A GPU timer for the host's frames, deleted with the host. The slot starts empty and
    // the host puts no queries of its own into a timer it is given.
    void setTimer(std::unique_ptr<GLTimer> timer);
    GLTimer* getTimer() const { return timer_.get(); }

    // Width over height for the scene's cameras; none for an empty size, whose
    // aspect is not a number the cameras can use.
    static std::optional<float> cameraAspect(const Size<int>& resolution);

private:
    void setUpRenderTargets(const EffectInput& input, const Size<int>& resolution);
    // Captures the updated scene and draws it with the lens context's renderer.
    void renderScene(const Size<int>& resolution);
    // The overlay output starts from the input's overlay picture (through a proxy of its
    // input texture), or from transparent black when the input has none.
    void setUpOverlayInput(const EffectInput& input);
    // Providers drawing into a caller's texture let it go once the frame is done, and
    // proxies showing the frame's overlay picture let it go.
    void releaseOutputTargets();
    void requireState(bool allowed) const;

    std::shared_ptr<LensContext> lensContext_;
    std::shared_ptr<Scene> scene_;
    std::unique_ptr<Rendering::FlatSceneRes> flatResources_;
    std::unique_ptr<Rendering::FlatCapture> capture_;
    // The render, preview and overlay outputs' textures: each frame's new wrappers take
    // them again while the targets stay the same.
    KeptOutputTextures outputTextures_[3];
    // The frame view's light estimate, kept so its harmonics keep their storage.
    std::unique_ptr<LightEstimate> frameLight_;
    std::int32_t frameCounter_ = 0;
    Rendering::IRenderer* renderer_ = nullptr;
    // The frame's overlay picture as the overlay output's proxy shows it; empty between frames.
    std::shared_ptr<Graphics::INativeTexture> overlayInput_;
    State state_ = State::Created;
    std::unique_ptr<GLTimer> timer_;
};

}  // namespace BV::Diorel::Infrastructure
