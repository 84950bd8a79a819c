/*
 * Adapts the engine's segmentation provider to the service interface that scenes use, by
 * forwarding each call to a provider it owns. The installed maker builds a new service on every
 * call, so systems registered through one service are unknown to another.
 * installSegmentationService has to run before a scene can get its service from this maker.
 */
#include "Src/CoreManager/ContextProviders/SegmentationService.h"

#include <memory>

#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"
#include "Src/Diorel/Infrastructure/ISegmentationService.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"

namespace BV {

namespace {
class SegmentationServiceImpl final : public Diorel::Infrastructure::ISegmentationService {
public:
    SegmentationMaskProvider* registerSystem(const std::string& name, const std::string& modelPath) override {
        return provider_.registerSystem(name, modelPath);
    }
    void unregisterSystem(const std::string& name) override { provider_.unregisterSystem(name); }
    void updateTrackingParameters(TrackingParameters& parameters) const override {
        provider_.updateTrackingParameters(parameters);
    }
    void updateContext(const Diorel::Infrastructure::ITrackingFrame* frame) override {
        // A null frame is passed on as null data, which the provider ignores, so its masks and
        // availability stay.
        provider_.updateContext(frame ? frame->getTrackingData() : nullptr);
    }

private:
    SegmentationProvider provider_;
};
}  // namespace

void installSegmentationService() {
    Diorel::Infrastructure::registerSegmentationServiceMaker(
        [] { return std::make_shared<SegmentationServiceImpl>(); });
}

}  // namespace BV
