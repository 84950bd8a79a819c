#pragma once
// The state of one object-detection provider: the lens's detector settings and the
// objects of the last frame, shared with its tracking data.

#include <memory>
#include <vector>

#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"

namespace BV {

class ObjectDetectionProviderImpl {
public:
    TrackingParameters::ObjectDetectorParams parameters;
    std::vector<std::shared_ptr<ObjectDetectionProvider::Object>> objects;
};

}  // namespace BV
