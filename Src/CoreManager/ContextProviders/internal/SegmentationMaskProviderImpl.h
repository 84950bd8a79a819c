#pragma once
// The state of one segmentation system's mask provider.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"

namespace OE::Segmentation {
struct ModelConfig;
}

namespace BV {

class SegmentationMaskProviderImpl {
public:
    using MaskData = SegmentationMaskProvider::MaskData;
    using SystemParameters = SegmentationMaskProvider::SystemParameters;

    // `parameters` is the system's entry in the segmentation provider's map,
    // which outlives this provider.
    SegmentationMaskProviderImpl(SystemParameters& parameters, std::string systemName)
        : parameters(parameters), systemName(std::move(systemName)) {}

    // The system's masks of this frame (images shared, not copied); registered
    // labels have their image published again.
    void updateMasksMap(const std::map<std::string, MaskData>& masks);
    // The outline of the label's largest region above its binarize threshold, in mask pixels.
    std::vector<glm::ivec2> getLargestContour(const std::string& label) const;
    void setSystemAvailability(bool available) { systemAvailable = available; }
    bool isSystemAvailable() const { return systemAvailable; }
    bool isMaskRegistered(const std::string& label) const { return resourceNames.count(label) != 0; }
    const std::set<std::string>& getSupportedMaskLabels() const;
    double binarizeThreshold(const std::string& label) const;

    std::map<std::string, MaskData> masks;
    std::map<std::string, std::string> resourceNames;
    SystemParameters& parameters;
    std::string systemName;
    bool systemAvailable = false;
    mutable std::shared_ptr<OE::Segmentation::ModelConfig> modelConfig;
};

}  // namespace BV
