#pragma once
// A host's request for one lens.

#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Effects/ComplexEffect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {

struct ComplexEffectDescriptor {
    std::string id;
    std::string path;        // lens folder or "lns://" archive path
    std::string configName;  // empty: "scene.scn"
    std::vector<std::uint8_t> launchDataBytes;
    bool blockingLoad = false;  // the lens is active when the request returns
    // Hosts grant a level explicitly (an overlay lens 25, the watermark 0); none is the least privileged.
    Diorel::Infrastructure::Visibility visibility = Diorel::Infrastructure::VisibilityLevel::DEFAULT;
    bool requiresWatermark = false;
    std::optional<std::uint32_t> randomSeed;
    ApplyOrder applyOrder;
    // Written by the core manager: load before the call returns.
    bool synchronousLoading = false;
};

using ComplexEffectDescriptorPtr = std::shared_ptr<ComplexEffectDescriptor>;
using CompositeComplexEffectDescriptor = std::vector<ComplexEffectDescriptorPtr>;

}  // namespace BV
