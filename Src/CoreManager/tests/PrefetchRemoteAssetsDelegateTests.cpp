// The prefetch delegate answers from the known assets at once and records the rest.
#include <gtest/gtest.h>

#include "Src/CoreManager/internal/PrefetchRemoteAssetsDelegate.h"

using namespace BV;

// The order of the questions matters: "known" and "blank" are in the table and must leave no
// record, while "B", "A", "B" are recorded as asked, repeats included.
TEST(PrefetchRemoteAssetsDelegate, AnswersKnownAssetsAndRecordsMissingOnesInOrder) {
    PrefetchRemoteAssetsDelegate delegate({{"known", "/assets/known.bin"}, {"blank", ""}});
    auto ask = [&](const std::string& id) {
        RemoteAssetsDelegate::AssetDescriptor descriptor;
        descriptor.id = id;
        descriptor.lensId = "lens";
        // The starting answer is one the delegate would not give, so a callback that never ran
        // cannot pass for a failure with an empty path.
        RemoteAssetsDelegate::DownloadResponse answer{"unset", true};
        int calls = 0;
        delegate.downloadAsset(descriptor, [&](RemoteAssetsDelegate::DownloadResponse&& response) {
            answer = std::move(response);
            ++calls;
        });
        // The callback writes to locals of this lambda, so it has to run before downloadAsset
        // returns.
        EXPECT_EQ(calls, 1) << "answered synchronously, once";
        return answer;
    };
    auto known = ask("known");
    EXPECT_TRUE(known.success);
    EXPECT_EQ(known.path, "/assets/known.bin");
    auto blank = ask("blank");  // known, but with no file: a failure, not a missing asset
    EXPECT_FALSE(blank.success);
    EXPECT_TRUE(blank.path.empty());
    EXPECT_FALSE(ask("B").success);
    ask("A");
    ask("B");
    // Three entries for two distinct ids: the second "B" is not merged with the first.
    ASSERT_EQ(delegate.getMissingAssets().size(), 3u);
    EXPECT_EQ(delegate.getMissingAssets()[0].id, "B");
    EXPECT_EQ(delegate.getMissingAssets()[1].id, "A");
    EXPECT_EQ(delegate.getMissingAssets()[2].lensId, "lens");
    EXPECT_EQ(delegate.uploadAsset("p", "l", "k", "iv", "b", false, RemoteAssetsDelegate::AssetType::Persisted, {}),
              "");
}
