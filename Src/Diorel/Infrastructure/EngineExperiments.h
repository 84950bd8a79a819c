#pragma once
// Typed answers read from the engine's experiment provider (the scene-framework
// context's, DiorelContext::getExperimentProvider) for the scene framework: framebuffer
// fetch on this graphics processor, the scene host's lens loading strategy and the 3D
// photo settings. The scene-framework context owns one of each; without a provider every
// reader gives its default.

#include <cstdint>
#include <memory>
#include <mutex>

#include "Src/Common/Experiment.h"
#include "Src/Diorel/Core/IEngineExperiments.h"

namespace BV::Diorel::Experiments {

class FramebufferFetchWhitelistExperiment {
public:
    // True lets framebuffer fetch on without the device lists; nothing sets it.
    bool whitelistCurrentGPU() const { return allowed_; }
    void internalWhitelistCurrentGPU() {}

private:
    bool allowed_ = false;
};

class LensLoadingStrategyExperiment {
public:
    static constexpr const char* NAME = "VISTREL_LENS_LOADING_STRATEGY_EXPERIMENT";
    static constexpr Experiment::Parameter SELECTED_STRATEGY{"selected_strategy", ""};

    // How the scene host loads a lens.
    enum Strategy : std::int32_t {
        // Preload, and the lens is loaded when nothing is loading any more.
        PRELOAD_AND_WAIT = 0,
        // "StartPreloadAndRender": preload, but the lens counts as loaded at once.
        PRELOAD_AND_RENDER = 1,
        // "NoPreload": no preloading pass, and the lens counts as loaded at once.
        NO_PRELOAD = 2,
    };

    // Reads `context`'s provider (none: the defaults).
    explicit LensLoadingStrategyExperiment(const DiorelContext* context) : context_(context) {}

    // Read from the provider on the first call (once, whatever the threads); every call
    // answers that value.
    std::int32_t getStrategy();

private:
    const DiorelContext* context_;
    std::once_flag once_;
    std::int32_t strategy_ = PRELOAD_AND_WAIT;
};

class DozorIdovozExperiments {
public:
    static constexpr const char* NAME = "VISTREL_IOS_MAGIC_MOMENT";
    static constexpr Experiment::Parameter TorsionParameter{"torsionParameter", "20"};
    static constexpr Experiment::Parameter CameraPathModeParameter{"cameraPathMode", "linear"};
    static constexpr Experiment::Parameter MeshExperimentParameter{"meshExperiment", "none"};

    explicit DozorIdovozExperiments(const DiorelContext* context) : context_(context) {}

    enum class DozorIdovozCameraPathMode : std::int32_t { Linear = 0, Circular = 1 };
    enum class DozorIdovozMeshExperiment : std::int32_t { None = 0, ShapePreserving = 1 };

    // Each is read anew on every call. A torsion text that is no number, or whose number
    // does not fit, gives the default (logged).
    std::int32_t getTorsionParameter() const;
    DozorIdovozCameraPathMode getCameraPathMode() const;
    DozorIdovozMeshExperiment getMeshExperiment() const;

private:
    const DiorelContext* context_;
};

// The three readers of `context`, each made on first use (the maker the scene systems install
// into the context's library).
std::unique_ptr<IEngineExperiments> makeEngineExperimentReaders(const DiorelContext* context);

}  // namespace BV::Diorel::Experiments
