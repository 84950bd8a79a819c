/*
 * Turns the provider's experiment texts into typed values, falling back to a default for a text it
 * does not recognise. A reader is built when first asked for and keeps only the context pointer,
 * so the provider is looked up at the time of reading. The loading strategy is then frozen after
 * its first read, while the 3D photo settings follow the provider on every call.
 */
#include "Src/Diorel/Infrastructure/EngineExperiments.h"

#include <stdexcept>
#include <string>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"

namespace BV::Diorel::Experiments {

namespace {
// A null context counts as one without a provider, so the readers need a single null test.
const Experiment::ExperimentProvider* providerOf(const DiorelContext* context) {
    return context ? context->getExperimentProvider() : nullptr;
}

// Owns the readers, so a returned reference stays valid as long as this object does. The creation
// on first use is not locked; only the strategy's own read is.
class EngineExperimentsImpl final : public IEngineExperiments {
public:
    // The context is borrowed and handed on to the readers, so it must outlive them all.
    explicit EngineExperimentsImpl(const DiorelContext* context) : context_(context) {}

    FramebufferFetchWhitelistExperiment& getFramebufferFetchWhitelistExperiment() override {
        if (!framebufferFetchWhitelist_)
            framebufferFetchWhitelist_ = std::make_unique<FramebufferFetchWhitelistExperiment>();
        return *framebufferFetchWhitelist_;
    }
    LensLoadingStrategyExperiment& getLensLoadingStrategyExperiment() override {
        if (!lensLoadingStrategy_)
            lensLoadingStrategy_ = std::make_unique<LensLoadingStrategyExperiment>(context_);
        return *lensLoadingStrategy_;
    }
    DozorIdovozExperiments& getDozorIdovozExperiments() override {
        if (!dozorIdovoz_)
            dozorIdovoz_ = std::make_unique<DozorIdovozExperiments>(context_);
        return *dozorIdovoz_;
    }
    bool whitelistCurrentGPU() override { return getFramebufferFetchWhitelistExperiment().whitelistCurrentGPU(); }

private:
    const DiorelContext* context_;
    std::unique_ptr<FramebufferFetchWhitelistExperiment> framebufferFetchWhitelist_;
    std::unique_ptr<LensLoadingStrategyExperiment> lensLoadingStrategy_;
    std::unique_ptr<DozorIdovozExperiments> dozorIdovoz_;
};
}  // namespace

std::unique_ptr<IEngineExperiments> makeEngineExperimentReaders(const DiorelContext* context) {
    return std::make_unique<EngineExperimentsImpl>(context);
}

std::int32_t LensLoadingStrategyExperiment::getStrategy() {
    // A first call without a provider also uses up the flag: the strategy then stays
    // PRELOAD_AND_WAIT even if a provider appears later.
    std::call_once(once_, [&] {
        const auto* provider = providerOf(context_);
        if (!provider)
            return;
        // The default is an empty text, which matches neither name below, so a missing or unknown
        // value leaves PRELOAD_AND_WAIT in place.
        const std::string text = Experiment::getStringOrDefault(provider, NAME, SELECTED_STRATEGY);
        if (text == "StartPreloadAndRender")
            strategy_ = PRELOAD_AND_RENDER;
        else if (text == "NoPreload")
            strategy_ = NO_PRELOAD;
    });
    return strategy_;
}

std::int32_t DozorIdovozExperiments::getTorsionParameter() const {
    const auto* provider = providerOf(context_);
    const std::string text = Experiment::getStringOrDefault(provider, NAME, TorsionParameter);
    try {
        // Throws invalid_argument for "abc" and out_of_range for "3000000000"; both derive from
        // logic_error, so the one handler turns either into 20.
        return std::stoi(text);
    } catch (const std::logic_error&) {
        BV_LOG_WARNING("3D photo experiment: torsion \"%s\" is no 32-bit number; %s is used\n", text.c_str(),
                       TorsionParameter.defaultValue);
        // Cannot throw, since the default is the constant "20".
        return std::stoi(TorsionParameter.defaultValue);
    }
}

DozorIdovozExperiments::DozorIdovozCameraPathMode DozorIdovozExperiments::getCameraPathMode() const {
    const auto* provider = providerOf(context_);
    // The match is exact and case-sensitive: "Circular" gives Linear, like any other text.
    return Experiment::getStringOrDefault(provider, NAME, CameraPathModeParameter) == "circular"
               ? DozorIdovozCameraPathMode::Circular
               : DozorIdovozCameraPathMode::Linear;
}

DozorIdovozExperiments::DozorIdovozMeshExperiment DozorIdovozExperiments::getMeshExperiment() const {
    const auto* provider = providerOf(context_);
    return Experiment::getStringOrDefault(provider, NAME, MeshExperimentParameter) == "shapepreserving"
               ? DozorIdovozMeshExperiment::ShapePreserving
               : DozorIdovozMeshExperiment::None;
}

}  // namespace BV::Diorel::Experiments
