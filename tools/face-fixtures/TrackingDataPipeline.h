#pragma once
// Compiles the pipeline description of a tracking data folder with its model files
// read from that folder, as the face tracker compiles it for its 0x1 requirement.

#include <string>
#include <vector>

#include "Src/BrevantTracking/Processing/PipelineCompiler.h"

namespace QuorFaceFixtures {

// Empty when the description cannot be read or does not compile; `error` then says why.
BV::CompiledPipeline compileTrackingData(const std::string& folder, std::string* error = nullptr,
                                         const std::vector<std::string>& results = {"FaceLandmarks68", "EyeLandmarks"});

}  // namespace QuorFaceFixtures
