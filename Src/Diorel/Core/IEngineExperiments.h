#pragma once
// The engine experiment readers a scene-framework context owns (DiorelContext's getters).
// Their classes belong to the scene systems' library above, which installs their maker at
// start-up; the context makes them on first use and fails, naming that library, when nobody
// installed it.

#include <memory>

namespace BV::Diorel {
class DiorelContext;
}

namespace BV::Diorel::Experiments {

class FramebufferFetchWhitelistExperiment;
class LensLoadingStrategyExperiment;
class DozorIdovozExperiments;

class IEngineExperiments {
public:
    virtual ~IEngineExperiments() = default;
    // Each made on first use.
    virtual FramebufferFetchWhitelistExperiment& getFramebufferFetchWhitelistExperiment() = 0;
    virtual LensLoadingStrategyExperiment& getLensLoadingStrategyExperiment() = 0;
    virtual DozorIdovozExperiments& getDozorIdovozExperiments() = 0;
    // The framebuffer-fetch reader's answer, for the deny-list beside the context.
    virtual bool whitelistCurrentGPU() = 0;
};

// The readers of `context` (their experiment provider is the context's).
using EngineExperimentsMaker = std::unique_ptr<IEngineExperiments> (*)(const DiorelContext* context);
// Static registration only; the maker replaces the one installed before.
void registerEngineExperimentsMaker(EngineExperimentsMaker maker);
std::unique_ptr<IEngineExperiments> makeEngineExperiments(const DiorelContext* context);

}  // namespace BV::Diorel::Experiments
