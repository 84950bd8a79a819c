// The static asset prefetch: the face tracker's remote resources asked for
// through a delegate that answers from the host's table only.
#include <gtest/gtest.h>

#include "Src/Common/Experiment.h"
#include "Src/CoreManager/CoreManager.h"

#include <algorithm>

namespace BV {
namespace {

class ClassifierOn : public Experiment::ExperimentProvider {
public:
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        return experiment == "VISTREL_NN_FACE_DETECTION" && parameter == "enable_classifier" ? "true" : "";
    }
};

TEST(PrefetchAssets, ListsOnlyTheFaceTrackersModelsTheHostLacks) {
    // The neural detector's own model only where this process turned its detection on.
    const auto faceModel = [](const RemoteAssetsDelegate::AssetDescriptor& asset) {
        return asset.id == "VISTREL_NN_FACE_DETECTOR_MODEL" || asset.id == "VISTREL_NN_FACE_DETECTOR_CLASSIFIER_MODEL";
    };
    const auto missing = CoreManager::prefetchAssets({}, std::make_shared<ClassifierOn>());
    ASSERT_FALSE(missing.empty());
    for (const auto& asset : missing) {
        EXPECT_TRUE(faceModel(asset)) << asset.id;
        EXPECT_EQ(asset.assetType, RemoteAssetsDelegate::AssetType::DeviceDependent);
    }
}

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
