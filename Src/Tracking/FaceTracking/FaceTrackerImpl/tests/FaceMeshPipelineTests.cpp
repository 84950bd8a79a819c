/*
 * Checks which tracking description FaceMeshPipeline picks: the face mesh one beside the tracking
 * data, or the fitted one passed in as the fallback. Each test lays out temporary data and models
 * folders, asks for the choice and compares the returned path. Log captures show that a refused
 * network is named once when the choice is repeated. The refusals cover networks that are missing,
 * damaged or not regular files, and a static switch for trained landmarks can overrule a complete
 * set of files.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "testing/base/TempFolder.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace BV::Tracking::Face {
namespace {

// A one-layer engine network.
std::string tinyNetwork() {
    // The abs layer has no weights to store, so an input shape and this single layer are enough
    // for a network that is accepted.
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
        // The write returns the path of the file, which is what the choice must give back when it
        // falls back.
        fitted = data.write("Tracking.xml", "<DependencyGraph/>");
        data.write(FaceMeshTrackingFiles::DESCRIPTION, "<DependencyGraph/>");
    }
    // The models folder is passed with a trailing slash and the data folder without one; the paths
    // expected in the tests are joined to match.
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
    // The switch is static and outlives this test, so it is turned back on for whatever runs next
    // in the process.
    FaceMeshPipeline::setTrainedLandmarksAllowed(true);
}

// A network whose description reads but whose weights do not: a convolution
// declaring 2x1x3x3 weights that holds four values.
std::string networkWithDamagedWeights() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 1, 4, 4);
    // The declared shape needs 2 x 1 x 3 x 3 = 18 values, so the four given leave it 14 short.
    dnn::testing::makeConv(dnn::testing::addLayer(net, "conv", "conv", {"data"}, {"conv"}), 2, 1, 3,
                           {0.5f, 0.5f, 0.5f, 0.5f}, {});
    return net.SerializeAsString();
}

// What a models folder can hold instead of a network; each is refused without
// blocking or reading it whole, named once with its reason, and the fitted
// description is kept.
struct Hostile {
    const char* name;
    // Gets both the folder and the full path: the system calls need a path, while plain files go
    // through the folder's write.
    std::function<void(const QuorTesting::TempFolder& models, const std::string& path)> make;
    const char* reason;
};

TEST(FaceMeshPipeline, AHostileMeshNetworkFallsBackOnceWithoutBlocking) {
    const Hostile HOSTILE[] = {
        {"a FIFO",
         [](const QuorTesting::TempFolder&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "a FIFO"},
        {"a link to /dev/zero",
         [](const QuorTesting::TempFolder&, const std::string& path) {
             // This device supplies zeros without end, so a reader waiting for the end of the file
             // would never finish.
             ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         },
         "a character device"},
        {"a folder",
         [](const QuorTesting::TempFolder&, const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         "a folder"},
        {"an empty file",
         [](const QuorTesting::TempFolder& models, const std::string&) {
             models.write(FaceMeshTrackingFiles::MESH_NETWORK, "");
         },
         "empty"},
        {"damaged weights",
         [](const QuorTesting::TempFolder& models, const std::string&) {
             models.write(FaceMeshTrackingFiles::MESH_NETWORK, networkWithDamagedWeights());
         },
         "damaged"},
    };
    for (const Hostile& how : HOSTILE) {
        SCOPED_TRACE(how.name);
        Folders folders;
        // A working iris network leaves the mesh network as the one cause of the fallback.
        folders.models.write(FaceMeshTrackingFiles::IRIS_NETWORK, tinyNetwork());
        const std::string mesh = folders.models.path() + "/" + FaceMeshTrackingFiles::MESH_NETWORK;
        how.make(folders.models, mesh);
        Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
        EXPECT_EQ(folders.chosen(), folders.fitted);
        EXPECT_EQ(folders.chosen(), folders.fitted);
        std::vector<std::string> named;
        for (const std::string& line : capture.lines())
            if (line.find("Trained face mesh network " + mesh) != std::string::npos)
                named.push_back(line);
        // The size must be certain before named[0] is read, so a mismatch ends the test here.
        ASSERT_EQ(named.size(), 1u) << "named once";
        EXPECT_NE(named[0].find(how.reason), std::string::npos) << named[0];
    }
}

TEST(FaceMeshPipeline, TrackingDataWithoutTheFaceMeshDescriptionKeepsTheFittedOne) {
    QuorTesting::TempFolder data, models;
    const std::string fitted = data.write("Tracking.xml", "<DependencyGraph/>");
    // The data folder holds only Tracking.xml, so there is no face mesh description to switch to.
    EXPECT_EQ(FaceMeshPipeline::chooseDescription(data.path(), fitted, models.path() + "/"), fitted);
}

}  // namespace
}  // namespace BV::Tracking::Face
