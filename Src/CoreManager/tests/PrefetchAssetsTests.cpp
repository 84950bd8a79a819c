// The static asset prefetch: the trackers' remote resources asked for
// through a delegate that answers from the host's table only.
#include <gtest/gtest.h>

#include "Src/CoreManager/CoreManager.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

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

}  // namespace
}  // namespace BV
