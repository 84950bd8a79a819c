#pragma once
// The lens whose configuration is a scene file: the engine drives it as a
// ComplexEffect and it forwards to its scene host.

#include "Src/Common/Any.h"
#include "Src/Effects/ComplexEffect.h"

#include <memory>
#include <unordered_map>
#include <vector>
#include <string>

namespace BV {
class HintsManager;
class TouchInputHandler;
}  // namespace BV

namespace BV::Diorel {
class LensContext;
namespace Rendering {
class IRenderer;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

class DiorelHost;
class LensInfo;

class DiorelComplexEffect : public ComplexEffect {
public:
    // Reads the lens information, makes the touch manager, the host with its lens context
    // and scene, and takes over the scene's storage. Throws what reading "lensinfo.json" throws.
    explicit DiorelComplexEffect(const ComplexEffectInitialData& data);
    ~DiorelComplexEffect() override;

    std::uint32_t getTrackingRequirment() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    bool hasAudioInput() override;
    // Effect parameters set on the scene's audio chain, or audio level / keyword analysis.
    bool hasAudioEffects() override;
    // Entering and leaving a recording reaches the scene's audio chain (its players' sound).
    void setRecordingState(std::uint8_t state) override;
    bool checkIfResourcesLoaded() override;
    Scene* getDiorelScene() const override;
    std::int32_t getDeviceClass() const override;
    // The scene configuration's choice; false before a scene is there.
    bool isDirtyOnlyRenderingEnabled() const override;
    // The host's warm-up frame, once the scene is on; nothing before.
    void warmUpDraws(const EffectInput& input) override;
    // The lens context's back end: 0 OpenGL, 1 the second back end. Fails with
    // "host should not be null" without a host.
    std::int32_t getGraphicsApi() const override;
    // Read from the lens folder when the effect is made.
    const LensInfo* getLensInfo() const override { return lensInfo_.get(); }
    // What the host's lens-API binding delegate made for this lens; empty without one.
    const std::shared_ptr<LensApiBinder>& getLensApiBinding() const { return lensApiBinding_; }
    LensApiBinder* getLensApiBinder() const override { return lensApiBinding_.get(); }
    // A lens that declares the second back end gets a lens context on it.
    bool getMetalSupported() const override;

    const std::shared_ptr<LensContext>& getLensContext();
    // Hands the scene the lens's hints manager (made here over the hints delegate) and its touch manager.
    void configureScene(Scene* scene);
    // A new scene of the lens context, configured as above; the host keeps its own.
    std::shared_ptr<Scene> createScene();
    // The host's answer to the scene's lens data request, on the processing thread.
    void setLensData(const std::unordered_map<std::string, Any>& data) override;
    DiorelHost* getHost() const { return host_.get(); }
    // The host's renderer; null without a host.
    Rendering::IRenderer* getRenderer() const;
    // The scene's audio chain hears that a recording starts or stops.
    void onRecordingStarted();
    void onRecordingStopped();

protected:
    void didInitialize() override;
    void didTurnOn(const Size<std::uint32_t>& size, const TrackingData* trackingData) override;
    void didTurnOff() override;
    MultipleTextureOutput applyInternal(const EffectInput& input, TrackingData* trackingData) override;

private:
    // The scene's persistent storage and client interface systems become the lens's own.
    void installSceneServices();
    // Asks the host's binding factory, when there is one, for this lens's binder.
    void bindLensApi();

    std::unique_ptr<DiorelHost> host_;
    // The lens's context (its folder, visibility and graphics API), made when first asked for.
    std::shared_ptr<LensContext> lensContext_;
    // The lens's one current hint, kept across its scenes and told to the host's hints delegate.
    std::shared_ptr<HintsManager> hintsManager_;
    // Read from the lens's "lensinfo.json" when the effect is made, before its lens context.
    std::unique_ptr<LensInfo> lensInfo_;
    // It may hold on to the scene and its script engine: it goes before the host.
    std::shared_ptr<LensApiBinder> lensApiBinding_;
    bool resourcesLoaded_ = false;
    std::int32_t appliedFrames_ = 0;
    std::string rootPath_;
    std::string scenePath_;
};

}  // namespace BV::Diorel::Infrastructure
