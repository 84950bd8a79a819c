// The bounded least-recently-used cache with plain values: recency, overwriting, eviction and values made on demand.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Src/OpenGL/LRUCache.h"
#include "testing/engine/LogCapture.h"

namespace {

using TextCache = BV::Diorel::Infrastructure::Cache<std::string, int, std::hash<std::string>>;

std::string thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(Cache, EvictsTheLeastRecentlyUsedKeyOfAFullCache) {
    TextCache cache(240);
    for (int i = 0; i < 240; ++i)
        cache.putInternal("id" + std::to_string(i), int(i));
    EXPECT_EQ(cache.get("id0"), 0);  // used: spared
    cache.putInternal("id240", 240);
    EXPECT_EQ(cache.size(), 240u);
    EXPECT_TRUE(cache.contains("id0"));
    EXPECT_FALSE(cache.contains("id1"));
    EXPECT_TRUE(cache.contains("id240"));
    // contains is no access: id2 is still the oldest.
    EXPECT_TRUE(cache.contains("id2"));
    cache.putInternal("id241", 241);
    EXPECT_FALSE(cache.contains("id2"));

    TextCache single(1);
    single.putInternal("a", 1);
    single.putInternal("b", 2);
    EXPECT_FALSE(single.contains("a"));
    EXPECT_EQ(single.get("b"), 2);
}

// An access guard holds one node of the recency list: dropped uninstalled, it records nothing.
TEST(Cache, AnAccessGuardDroppedUninstalledLeavesTheRecencyAsItWas) {
    TextCache cache(2);
    cache.putInternal("a", 1);
    cache.putInternal("b", 2);
    cache.updateKeyAccess("a").reset();
    cache.putInternal("c", 3);
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(Cache, OverwritingReplacesAndRefreshesOrRefuses) {
    TextCache cache(2);
    cache.putInternal("a", 1);
    cache.putInternal("b", 2);
    BV::Testing::LogCapture log;
    const auto entry = cache.putInternal("a", 10);
    EXPECT_EQ(entry->second.value, 10);
    EXPECT_EQ(log.count("[Diorel Cache] cache value already exists!, Overwriting"), 1u);
    EXPECT_EQ(cache.size(), 2u);
    cache.putInternal("c", 3);  // "a" was refreshed: "b" goes
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));

    TextCache strict(4, true);
    strict.putInternal("a", 1);
    EXPECT_EQ(thrownBy([&] { strict.putInternal("a", 2); }), "[Diorel Cache] cache value already exists!");
    EXPECT_EQ(strict.get("a"), 1);
}

// A miss stores what create() makes; the template's own create makes an empty value, and an
// empty value is never stored.
TEST(Cache, MissesStoreWhatCreateMakesUnlessItIsEmpty) {
    TextCache plain(4);
    EXPECT_EQ(plain.get("missing"), 0);
    EXPECT_EQ(plain.size(), 0u);

    struct Lengths final : TextCache {
        using TextCache::TextCache;
        int made = 0;

    protected:
        int create(const std::string& key) override {
            ++made;
            return static_cast<int>(key.size());
        }
    };
    Lengths lengths(4);
    EXPECT_EQ(lengths.get("four"), 4);
    EXPECT_EQ(lengths.get("four"), 4);
    EXPECT_EQ(lengths.made, 1);
    EXPECT_TRUE(lengths.contains("four"));
    EXPECT_EQ(lengths.get(""), 0);
    EXPECT_FALSE(lengths.contains(""));

    using Texts = BV::Diorel::Infrastructure::Cache<int, std::shared_ptr<const std::string>, std::hash<int>>;
    Texts texts(4, true);
    EXPECT_EQ(texts.get(1), nullptr);
    EXPECT_EQ(texts.size(), 0u);
    texts.putInternal(1, std::make_shared<const std::string>("one"));
    EXPECT_EQ(*texts.get(1), "one") << "a put after a miss is no duplicate";
}

}  // namespace
