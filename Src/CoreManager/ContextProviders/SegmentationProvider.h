#pragma once
// The segmentation systems a lens runs, by name: their settings merged into
// each frame's tracking request, and each frame's masks handed to the
// systems' mask providers.

#include <map>
#include <memory>
#include <string>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"
#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"

namespace BV {

class SegmentationProviderImpl;

class SegmentationProvider : public ContextProviderBase {
public:
    SegmentationProvider();
    ~SegmentationProvider() override;

    void updateContext(const TrackingData* data) override;
    // Writes this provider's systems into the request's map by name, copying
    // a map that others share first.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "segmentation" 0x20020.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    bool isSegmentationSupported() const;
    // `modelPath` is the model's configuration file (".json") or its folder.
    // A name registered before keeps its provider and path.
    SegmentationMaskProvider* registerSystem(const std::string& name, const std::string& modelPath);
    // Throws "N\A" for a name that is not registered.
    SegmentationMaskProvider* getMaskProvider(const std::string& name) const;
    void unregisterSystem(const std::string& name);
    bool isSystemMaskRegistered(const std::string& name, const std::string& label) const;
    void clear();

private:
    std::unique_ptr<SegmentationProviderImpl> impl_;
};

}  // namespace BV
