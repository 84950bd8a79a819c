/*
 * Adapts the object-detection provider to the interface that components use. Calls pass straight
 * through, except that the frame update first takes the tracking data out of the frame. The
 * install function registers a maker, and the services it makes hold their provider by value, so
 * settings and objects are not shared between them.
 */
#include "Src/CoreManager/ContextProviders/ObjectDetectionService.h"

#include <memory>

#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"
#include "Src/Diorel/Infrastructure/IObjectDetectionService.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"

namespace BV {

namespace {
class ObjectDetectionServiceImpl final : public Diorel::Infrastructure::IObjectDetectionService {
public:
    void setModelDataPath(const std::string& path) override { provider_.setModelDataPath(path); }
    void setObjectDetectionModelType(const std::string& name) override { provider_.setObjectDetectionModelType(name); }
    void enableRequirement(const std::string& request) override { provider_.enableRequirement(request); }
    void disableRequirement(const std::string& request) override { provider_.disableRequirement(request); }
    uint32_t getTrackingRequirements() const override { return provider_.getTrackingRequirements(); }
    void updateTrackingParameters(TrackingParameters& parameters) const override {
        provider_.updateTrackingParameters(parameters);
    }
    void updateContext(const Diorel::Infrastructure::ITrackingFrame* frame) override {
        // No frame becomes null data, which the provider treats as nothing detected and clears its
        // objects.
        provider_.updateContext(frame ? frame->getTrackingData() : nullptr);
    }
    std::vector<std::shared_ptr<Diorel::Primitives::DetectedObject>> getDetectedObjects() const override {
        return provider_.getDetectedObjects();
    }
    bool isObjectDetectionSupported() const override { return provider_.isObjectDetectionSupported(); }
    void clear() override { provider_.clear(); }

private:
    ObjectDetectionProvider provider_;
};
}  // namespace

void installObjectDetectionService() {
    // The lambda captures nothing and builds a new service at each call, so the maker can outlive
    // this function.
    Diorel::Infrastructure::registerObjectDetectionServiceMaker(
        [] { return std::make_unique<ObjectDetectionServiceImpl>(); });
}

}  // namespace BV
