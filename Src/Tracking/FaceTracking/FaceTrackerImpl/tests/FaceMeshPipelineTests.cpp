#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

namespace BV::Tracking::Face {
namespace {

// A tracking data folder with both descriptions, and a models folder filled as asked.
struct Folders {
    QuorTesting::TempFolder data;
    QuorTesting::TempFolder models;
    std::string fitted;
    Folders() {
        fitted = data.write("Tracking.xml", "<DependencyGraph/>");
        data.write(FaceMeshTrackingFiles::DESCRIPTION, "<DependencyGraph/>");
    }
    std::string chosen() const { return FaceMeshPipeline::chooseDescription(data.path(), fitted, models.path() + "/"); }
};

TEST(FaceMeshPipeline, TheFaceMeshDescriptionRunsOnlyWithBothNetworksAndNamesAMissingOneOnce) {
    Folders folders;
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    EXPECT_EQ(folders.chosen(), folders.fitted);
    EXPECT_EQ(folders.chosen(), folders.fitted);
    const std::string mesh = folders.models.path() + "/" + FaceMeshTrackingFiles::MESH_NETWORK;
    EXPECT_EQ(capture.count(mesh), 1u) << "the missing network, named once";

    folders.models.write(FaceMeshTrackingFiles::MESH_NETWORK, "network");
    EXPECT_EQ(folders.chosen(), folders.fitted) << "the iris network is missing";
    EXPECT_EQ(capture.count(folders.models.path() + "/" + FaceMeshTrackingFiles::IRIS_NETWORK), 1u);

    folders.models.write(FaceMeshTrackingFiles::IRIS_NETWORK, "network");
    EXPECT_EQ(folders.chosen(), folders.data.path() + "/" + FaceMeshTrackingFiles::DESCRIPTION);
    FaceMeshPipeline::setTrainedLandmarksAllowed(false);
    EXPECT_EQ(folders.chosen(), folders.fitted) << "switched off for the fitted models";
    FaceMeshPipeline::setTrainedLandmarksAllowed(true);
}

TEST(FaceMeshPipeline, TrackingDataWithoutTheFaceMeshDescriptionKeepsTheFittedOne) {
    QuorTesting::TempFolder data, models;
    const std::string fitted = data.write("Tracking.xml", "<DependencyGraph/>");
    EXPECT_EQ(FaceMeshPipeline::chooseDescription(data.path(), fitted, models.path() + "/"), fitted);
}

}  // namespace
}  // namespace BV::Tracking::Face
