#pragma once
// Makes the context providers of the tracking results by the request name each
// answers to; the one maker of a user-data provider.

#include <memory>
#include <string>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"

namespace BV {

class ContextProviderFactory {
public:
    // For "objectdetection", "opticalflow", "scenerecognition", "segmentation" and
    // "userdata", as written or in any case; none for another name.
    static std::unique_ptr<ContextProviderBase> create(const std::string& requestName);
};

}  // namespace BV
