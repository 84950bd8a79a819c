/*
 * Turns a list of labels and their settings into what mask reads need: a settings table and a
 * chain of post-processing steps per label. A model must have been loaded by Init first, otherwise
 * the call does nothing. Its last step marks the system as registered, which lets it become
 * available.
 */
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

using namespace SegmentationConstants;

void System::Impl::RegisterMaskLabelWithParams(const std::vector<std::string>& labels,
                                               const std::vector<MaskParams>& params) {
    if (state.load() < STATE_LOADED)
        return;
    if (!params.empty() && params.size() < labels.size() && Logger::isLevelEnabled(LogLevel::WARNING))
        Logger::log(LogLevel::WARNING, SOURCE, "RegisterMaskLabelWithParams", __LINE__,
                    formatToString("[VARORA] Segmentation System: %d labels without parameters take the defaults\n",
                                   static_cast<int>(labels.size() - params.size())));
    std::map<std::string, MaskParams> table;
    globalParams.guidedFilterUsed = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& label = labels[i];
        // Settings pair with labels by position: with three labels and one entry, the second and
        // third label get a default MaskParams.
        const MaskParams p = i < params.size() ? params[i] : MaskParams{};
        table.emplace(label, p);
        if (p.guidedFilterEnabled)
            globalParams.guidedFilterUsed = true;
        // PostProcess runs the steps in the order they are pushed here, each on the result of the
        // one before.
        std::list<std::unique_ptr<seg::Postprocessor>> chain;
        if (p.pruneSmallComponentEnabled)
            chain.push_back(std::make_unique<seg::SegmentPruner>(p.smallComponentRatio));
        // A label with the guided filter gets no feathering step, even when feathering is enabled
        // for it.
        if (p.featheringEnabled && !p.guidedFilterEnabled)
            chain.push_back(std::make_unique<seg::BorderFeather>(p.featherKSize, p.featherSharpness));
        if (p.largestComponentOnlyEnabled)
            chain.push_back(std::make_unique<seg::LargestSegmentHoleFiller>());
        if (!p.softMaskEnabled && label == "sky" && p.skyHoleFillingEnabled)
            chain.push_back(std::make_unique<seg::SkyHoleFiller>());
        maskPostProcessors[label] = std::move(chain);
    }
    std::lock_guard guard(mutex);
    maskParams = std::move(table);
    // Set before the call below, which finds the system available only in a state past
    // STATE_LOADED.
    state = STATE_REGISTERED;
    UpdateSystemAvailability();
}

}  // namespace OE::Segmentation
