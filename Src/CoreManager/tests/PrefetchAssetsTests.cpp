// The static asset prefetch: the trackers' remote resources asked for
// through a delegate that answers from the host's table only.
#include <gtest/gtest.h>

#include "Src/Common/Experiment.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

#include <algorithm>

namespace BV {
namespace {

TEST(PrefetchAssets, ListsTheTrackersResourcesTheHostLacksInRequestOrder) {
    Tracking::registerRemoteTrackingResource({"prefetch-test-face-pipeline"});
    Tracking::registerRemoteTrackingResource({"prefetch-test-segmentation-model"});
    Tracking::registerRemoteTrackingResource({"prefetch-test-face-pipeline"});  // once only

    auto missing = CoreManager::prefetchAssets({{"prefetch-test-face-pipeline", "/assets/face"}}, nullptr);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].id, "prefetch-test-segmentation-model");
    EXPECT_EQ(missing[0].assetType, RemoteAssetsDelegate::AssetType::DeviceDependent);

    missing = CoreManager::prefetchAssets({}, nullptr);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].id, "prefetch-test-face-pipeline");
    EXPECT_EQ(missing[1].id, "prefetch-test-segmentation-model");

    EXPECT_TRUE(CoreManager::prefetchAssets(
                    {{"prefetch-test-face-pipeline", "/a"}, {"prefetch-test-segmentation-model", "/b"}}, nullptr)
                    .empty());
}

class ClassifierOn : public Experiment::ExperimentProvider {
public:
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        return experiment == "VISTREL_NN_FACE_DETECTION" && parameter == "enable_classifier" ? "true" : "";
    }
};

TEST(PrefetchAssets, AsksForTheFaceTrackersModelsUnderTheGivenExperiments) {
    const auto asksForClassifier = [](const std::vector<RemoteAssetsDelegate::AssetDescriptor>& missing) {
        return std::any_of(missing.begin(), missing.end(),
                           [](const auto& asset) { return asset.id == "VISTREL_NN_FACE_DETECTOR_CLASSIFIER_MODEL"; });
    };
    EXPECT_TRUE(asksForClassifier(CoreManager::prefetchAssets({}, std::make_shared<ClassifierOn>())));
    EXPECT_FALSE(asksForClassifier(CoreManager::prefetchAssets({}, nullptr)));
    EXPECT_FALSE(asksForClassifier(CoreManager::prefetchAssets(
        {{"VISTREL_NN_FACE_DETECTOR_CLASSIFIER_MODEL", "/assets/classifier"}}, std::make_shared<ClassifierOn>())));
}

}  // namespace
}  // namespace BV
