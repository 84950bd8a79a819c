/*
 * Map models are loaded here from a real temporary folder, into which a small synthetic scene is
 * exported as a text map before each fixture test. The tests vary info.json and remove files to
 * reach both the successful kinds and the errors, including the stage at which each error arises.
 * The last test needs no folder: it checks ShuffleObservations on maps built in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/MapLoader.h"
#include "src/OE/Multiview/tests/MapScene.h"
#include "src/OE/NFT/Loader/ModelLoader.h"
#include "src/OE/NFT/Trackers.h"
#include "testing/base/TempFolder.h"

namespace {

namespace NFT = OE::NFT;

// A text map of graf1.png (one keyframe, no stored descriptors) and its description.
class VisionMapModelLoader : public ::testing::Test {
protected:
    void SetUp() override {
        OE::testing::PlaneMap scene(40, 3);
        OE::ExportToTextFormat(scene.map, folder.path());
    }

    // Overwrites info.json at each call, so one test can try several descriptions on the same
    // exported map.
    std::shared_ptr<const NFT::NaturalFeaturesModel> load(const std::string& info) {
        folder.write("info.json", info);
        return NFT::LoadModel(std::make_shared<OE::SystemFileFactory>(folder.path()));
    }

    // Catches only std::runtime_error, the loader's own failures. The JSON library's exceptions do
    // not derive from it and would pass through to the test.
    std::string loadError(const std::string& info) {
        try {
            load(info);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // Not one of the loader's messages, so an unexpected success shows up as a readable
        // mismatch.
        return "loaded";
    }

    QuorTesting::TempFolder folder;
};

TEST_F(VisionMapModelLoader, DescriptorMapIsCompletedAndLinked) {
    const auto loaded = load(R"({"type": "3d_map", "gpsRadius": 12.5, "gpsMinFrames": 3,
        "gps_origin": {"latitude": 37.7749295, "longitude": -122.4194155, "altitude": 16}})");
    const auto* model = dynamic_cast<const NFT::MapDescriptorModel*>(loaded.get());
    ASSERT_NE(model, nullptr);
    // An intensity model is also a MapDescriptorModel, so the cast above would accept both; this
    // one tells them apart.
    EXPECT_EQ(dynamic_cast<const NFT::IntensityMapModel*>(loaded.get()), nullptr);
    EXPECT_EQ(model->featureType, OE::FeatureDescriptorType::ORB_BLURRY);
    EXPECT_EQ(model->gpsRadius, 12.5f);
    EXPECT_EQ(model->gpsMinFrames, 3);
    ASSERT_TRUE(model->gpsOrigin);
    EXPECT_EQ(model->gpsOrigin->latitude, 37.77492904663086);  // read in single precision
    EXPECT_EQ(model->gpsOrigin->longitude, static_cast<double>(-122.4194155f));
    EXPECT_EQ(model->gpsOrigin->altitude, 16.0);
    ASSERT_TRUE(model->map->covisibilityGraph);
    ASSERT_EQ(model->map->keyframes.size(), 1u);

    // The keyframe's measurements got descriptors from its picture.
    int described = 0;
    // Measurements for which no descriptor came back have lost their inlier flag and are passed
    // over.
    for (const OE::Measurement& m : model->map->keyframes[0]->measurements) {
        if (!m.inlier)
            continue;
        ++described;
        EXPECT_EQ(m.keypoint.descriptor.cols, 32);
    }
    EXPECT_GT(described, 100);
}

// The steps build on each other: files removed near the end stay removed, so the checks that need
// a complete folder come first.
TEST_F(VisionMapModelLoader, KindsAndTheirFailures) {
    const auto intensity = load(R"({"type": "3D_intensity_model", "gps_origin": {"latitude": 1, "longitude": 2}})");
    const auto* model = dynamic_cast<const NFT::IntensityMapModel*>(intensity.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->fileFactory->GetBasePath(), folder.path());
    // The graph is built only for kinds without the intensity flag.
    EXPECT_FALSE(model->map->covisibilityGraph);
    EXPECT_FALSE(model->gpsOrigin);  // no altitude: the block is ignored
    EXPECT_EQ(model->gpsRadius, 30.0f);
    EXPECT_EQ(model->gpsMinFrames, 10);

    // A "gps_origin" that is no object fails with the JSON library's type error.
    for (const std::string origin : {"5", R"("north")", "[1, 2, 3]"})
        EXPECT_THROW(load(R"({"type": "3d_map", "gps_origin": )" + origin + "}"), nlohmann::json::type_error) << origin;
    // The exported map holds blurry ORB features. Its descriptors are completed first, and only
    // the comparison with the kind's expected type then fails.
    EXPECT_EQ(loadError(R"({"type": "3d_map_ORBSharp"})"), "Map has the wrong feature type");
    EXPECT_EQ(loadError(R"({"type": "3d_map_BRISK"})"), "Map has the wrong feature type");
    // Without the picture the map itself still imports, so the failure comes from completing the
    // descriptors.
    std::filesystem::remove(folder.file("view000.jpg"));
    EXPECT_EQ(loadError(R"({"type": "3d_map"})"), "Unable to load image for keyframe");
    // A folder whose map does not import is refused before its map is read.
    std::filesystem::remove(folder.file("view000_intrinsic.txt"));
    EXPECT_EQ(loadError(R"({"type": "3d_map"})"), "Could not import map");
}

// Two equal maps shuffled with equal seeds must agree, each list must remain a permutation, and
// successive landmarks must differ.
TEST(VisionObservationShuffle, SeededPermutationsContinuingFromLandmarkToLandmark) {
    const auto makeMap = [] {
        auto map = std::make_unique<OE::Map>();
        for (int l = 0; l < 3; ++l) {
            auto landmark = std::make_unique<OE::Landmark>(Eigen::Vector3d(l, 0, 1), Eigen::Vector3d(0, 0, -1));
            // The x coordinate records the original place, which lets the order be read back after
            // the shuffle.
            for (int o = 0; o < 7; ++o)
                landmark->AddObservation(nullptr, OE::Keypoint(Eigen::Vector2d(o, l), 1.0, 0, 0.0, 2.0));
            map->AddLandmark(std::move(landmark));
        }
        return map;
    };
    const auto order = [](const OE::Landmark& landmark) {
        std::vector<int> xs;
        for (const auto& o : landmark.observations)
            xs.push_back(static_cast<int>(o.keypoint.position.x()));
        return xs;
    };
    auto first = makeMap();
    auto second = makeMap();
    std::mt19937 a(NFT::ModelFiles::SHUFFLE_SEED);
    std::mt19937 b(NFT::ModelFiles::SHUFFLE_SEED);
    NFT::ShuffleObservations(*first, a);
    NFT::ShuffleObservations(*second, b);
    const std::vector<int> identity{0, 1, 2, 3, 4, 5, 6};
    for (std::size_t l = 0; l < 3; ++l) {
        std::vector<int> got = order(*first->landmarks[l]);
        EXPECT_EQ(got, order(*second->landmarks[l]));
        // Sorting must restore 0 to 6, which proves that no observation was lost or doubled.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, identity);
    }
    // A shuffle could leave the order unchanged by chance, but the fixed seed makes the outcome
    // the same at each run.
    EXPECT_NE(order(*first->landmarks[0]), identity);
    // The generator runs on: the second landmark is not shuffled like the first.
    EXPECT_NE(order(*first->landmarks[0]), order(*first->landmarks[1]));
}

}  // namespace
