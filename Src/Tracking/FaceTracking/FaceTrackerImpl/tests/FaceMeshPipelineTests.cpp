#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "testing/base/TempFolder.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

namespace BV::Tracking::Face {
namespace {

// A one-layer engine network.
std::string tinyNetwork() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 1, 2, 2);
    dnn::testing::addLayer(net, "out", "abs", {"data"}, {"out"});
    return net.SerializeAsString();
}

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

TEST(FaceMeshPipeline, TheFaceMeshDescriptionRunsOnlyWithBothNetworksAndNamesAMissingOrDamagedOneOnce) {
    Folders folders;
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    EXPECT_EQ(folders.chosen(), folders.fitted);
    EXPECT_EQ(folders.chosen(), folders.fitted);
    const std::string mesh = folders.models.path() + "/" + FaceMeshTrackingFiles::MESH_NETWORK;
    EXPECT_EQ(capture.count(mesh), 1u) << "the missing network, named once";

    folders.models.write(FaceMeshTrackingFiles::MESH_NETWORK, tinyNetwork());
    EXPECT_EQ(folders.chosen(), folders.fitted) << "the iris network is missing";
    const std::string iris = folders.models.path() + "/" + FaceMeshTrackingFiles::IRIS_NETWORK;
    EXPECT_EQ(capture.count(iris), 1u);

    folders.models.write(FaceMeshTrackingFiles::IRIS_NETWORK, "not a network");
    capture.clear();
    EXPECT_EQ(folders.chosen(), folders.fitted) << "the iris network is damaged";
    EXPECT_EQ(capture.count("damaged"), 1u);

    folders.models.write(FaceMeshTrackingFiles::IRIS_NETWORK, tinyNetwork());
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
