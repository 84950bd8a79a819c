#pragma once
// The face model's core resources with a pipeline that only opens sessions from the hint
// faces, under the name the landmark requirement asks for: a tracked face's landmarks are
// the initial shape of its rectangle.

#include <filesystem>
#include <fstream>

#include "testing/facemodel/FaceCoreResources.h"

namespace BV::Tracking::Face::Testing {

constexpr const char* DETECTOR_ONLY = R"(<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="1" TrackingSession.DstShapeId="0" DependencyGraph.Output="FaceLandmarks68"/>
</DependencyGraph>)";

struct PipelineResources {
    PipelineResources() {
        static const bool installed = [] {
            const std::filesystem::path folder =
                std::filesystem::path(BV::Testing::registerFaceCoreResources()) / "TrackingData";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "Tracking.xml") << DETECTOR_ONLY;
            return true;
        }();
        (void)installed;
    }
};

}  // namespace BV::Tracking::Face::Testing
