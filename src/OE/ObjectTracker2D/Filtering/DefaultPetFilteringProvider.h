#pragma once
// The fallback filtering of a track built from one "smoothing" section: the
// pet heatmap filler before post-processing, then box-position, box-size,
// landmark and direction averages after it, each from its own sub-section.

#include "src/OE/ObjectTracker2D/Filtering/IFilteringProvider.h"

namespace OE::ObjectTracker2D {

class DefaultPetFilteringProvider : public IFilteringProvider {
public:
    // Exactly one reader; otherwise "Filtering isn't setup" and nothing changes.
    void Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers) override;
};

}  // namespace OE::ObjectTracker2D
