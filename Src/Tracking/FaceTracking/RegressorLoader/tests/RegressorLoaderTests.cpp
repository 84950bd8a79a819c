/*
 * Checks the loader against real files in two temporary folders, and the cache against pools with
 * a single worker. The fixture replaces the file-open hook with a counting one, so a test can tell
 * a read from a cached answer. The cache tests hold the worker back with promises, which fixes the
 * order of events without any sleeping.
 */
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/Pipeline/PipelineRegistration.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Tracking/FaceTracking/RegressorLoader/RegressorLoader.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace BV {
namespace {

// Atomic because a load may run on a pool worker as well as on the test's thread.
std::atomic<int> opens{0};

// Counts the package's file opens and fails those of files named "throws".
std::FILE* countingOpen(const char* path, const char* mode) {
    // Throws before the count goes up, so refused opens are not counted.
    if (std::string_view(path).find("throws") != std::string_view::npos)
        throw std::runtime_error(std::string("refused ") + path);
    ++opens;
    return std::fopen(path, mode);
}

// The smallest useful mesh: one triangle in one part, whose separators 0 and 3 enclose its three
// indices.
Object storedObject() {
    MeshTopologyBuilder builder;
    builder.meshFaces() = {0, 1, 2};
    builder.partNames() = {String("face")};
    builder.partFacesSeparators() = {0, 3};
    return builder.build();
}

class RegressorLoaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        registerPipelineClasses();
        // The hook is one static for the whole process, so the old one is kept for TearDown to put
        // back.
        previousOpen_ = IO::FileStream::fileOpenReadFunction;
        IO::FileStream::fileOpenReadFunction = &countingOpen;
        opens = 0;
        // Both folders get a face.bin under different parents, which lets a test tell the
        // replacing file from the bundled one.
        ASSERT_TRUE(ObjectHelper::serializeObjectToFile(storedObject(), String(resources_.file("reg/face.bin"))));
        ASSERT_TRUE(ObjectHelper::serializeObjectToFile(storedObject(), String(downloads_.file("pack/face.bin"))));
        resources_.write("reg/garbage.bin", "not an object");
        loader_.setBundledResources({resources_.path(), nullptr});
    }
    void TearDown() override { IO::FileStream::fileOpenReadFunction = previousOpen_; }

    Object load(const std::string& path) const { return loader_.loadResourceFromFile(String(path)); }

    QuorTesting::TempFolder resources_;
    QuorTesting::TempFolder downloads_;
    // A cache of its own per test: loaded files stay cached for the cache's life.
    std::shared_ptr<ObjectCache> cache_ = std::make_shared<ObjectCache>(
        Object(None{}), Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default));
    // Must stay declared after cache_, since members are initialised in the order of their
    // declaration.
    RegressorLoader loader_{cache_};
    std::FILE* (*previousOpen_)(const char*, const char*) = nullptr;
};

TEST_F(RegressorLoaderFiles, BundledPathIsReadOnceForEveryLoaderOfTheCache) {
    const Object first = load("reg/face.bin");
    ASSERT_FALSE(first.isNone());
    EXPECT_EQ(first.classInfo(), typeid(MeshTopology));
    RegressorLoader other(cache_);
    other.setBundledResources({resources_.path(), nullptr});
    const Object again = other.loadResourceFromFile(String("reg/face.bin"));
    // Compares identity: a second read of the file would give an equal but different object.
    EXPECT_TRUE(again.isSameObject(first));
    EXPECT_EQ(opens.load(), 1);
}

TEST_F(RegressorLoaderFiles, DeviceDependentEntryReplacesThePathAndLetsItsAccessorGo) {
    // Any accessor stands for an opened archive.
    auto pinned = std::make_shared<int>(0);
    RegressorLoader::DeviceDependentResources resources;
    // The aliasing constructor shares the count of pinned but stores a made-up non-null address.
    // The count is 2 until the loader resets the accessor.
    resources["reg/face.bin"] = {downloads_.file("pack"),
                                 std::shared_ptr<ResourceAccessor>(pinned, reinterpret_cast<ResourceAccessor*>(1))};
    loader_.setDeviceDependentResources(std::move(resources));
    EXPECT_TRUE(resources.empty());
    const Object object = load("reg/face.bin");
    ASSERT_FALSE(object.isNone());
    const Tracking::Resource* entry = loader_.findDeviceDependentResource("reg/face.bin");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->accessor, nullptr);
    EXPECT_EQ(entry->path, downloads_.file("pack"));
    // Back to 1, so neither the map nor the finished load still holds the accessor.
    EXPECT_EQ(pinned.use_count(), 1);
    // The bundled file of the same name is another file and another object.
    RegressorLoader bundledOnly(cache_);
    // Same cache and same relative path, but another full path and so another cache key, which
    // explains the second open below.
    bundledOnly.setBundledResources({resources_.path(), nullptr});
    const Object bundled = bundledOnly.loadResourceFromFile(String("reg/face.bin"));
    ASSERT_FALSE(bundled.isNone());
    EXPECT_FALSE(bundled.isSameObject(object));
    EXPECT_EQ(opens.load(), 2);
}

TEST_F(RegressorLoaderFiles, KeysWithoutAFolderAreRefused) {
    RegressorLoader::DeviceDependentResources resources;
    // The loader appends the key from its first slash on to the resource's path, and a bare file
    // name has no such part.
    resources["face.bin"] = {downloads_.path(), nullptr};
    EXPECT_THROW(loader_.setDeviceDependentResources(std::move(resources)), Exception);
    EXPECT_EQ(loader_.findDeviceDependentResource("face.bin"), nullptr);
}

TEST_F(RegressorLoaderFiles, FailuresReportNoneOrRethrowForEveryLaterRequest) {
    {
        Testing::LogCapture log;
        // This file exists but holds no object, while the next one cannot be opened. Both end as
        // none with one log line each.
        EXPECT_TRUE(load("reg/garbage.bin").isNone());
        EXPECT_TRUE(load("reg/missing.bin").isNone());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[RegressorLoader] Failed to get regressor for path reg/garbage.bin, full path: " +
                                resources_.path() + "/reg/garbage.bin");
    }
    Testing::LogCapture log;
    // The second attempt finds the failed load still pending and gets its stored exception again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            load("reg/throws.bin");
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "refused " + resources_.path() + "/reg/throws.bin");
        }
    }
    // The exception passes the loader's log call, so a refused read leaves no such line.
    EXPECT_EQ(log.count("Failed to get regressor"), 0u);
}

TEST(ObjectCache, NonWaitingLookupsSeeEmptyUntilLoadedThenTheValue) {
    auto pool = Threading::ThreadPool::createThreadPool(1, "ObjectCacheTest", Threading::ThreadPriority::Default, {});
    Cache<int, std::string> cache(-1, pool);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    cache.startLoading("a", [released] {
        released.wait();
        return 7;
    });
    cache.startLoading("a", [] { return 8; });  // already loading: ignored
    EXPECT_EQ(cache.get("a", false), -1);
    // An unknown key gives the same -1 as one still loading; the caller cannot tell them apart.
    EXPECT_EQ(cache.get("b", false), -1);
    // Has to come before the waiting get, which would otherwise block forever on the held load,
    // whether a worker or the waiter itself runs it.
    release.set_value();
    EXPECT_EQ(cache.get("a", true), 7);
    // The waiting get left the entry pending. This call finds its future ready and moves the value
    // to the loaded ones, where the next startLoading sees it.
    EXPECT_EQ(cache.get("a", false), 7);
    cache.startLoading("a", [] { return 9; });  // loaded: ignored
    EXPECT_EQ(cache.get("a", false), 7);
}

// The pool's only worker is busy (as when it is the waiter itself): the waiter
// runs its load rather than waiting for a worker forever.
TEST(ObjectCache, WaiterRunsALoadThePoolHasNotStarted) {
    auto pool = Threading::ThreadPool::createThreadPool(1, "ObjectCacheTest", Threading::ThreadPriority::Default, {});
    Cache<int, std::string> cache(-1, pool);
    // The worker holds what it touches: the test may end before it wakes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto busy = std::make_shared<std::promise<void>>();
    std::future<void> busyNow = busy->get_future();
    pool->runAsync([busy, released] {
        busy->set_value();
        released.wait();
    });
    // Makes sure the worker is taken; otherwise it could pick up "a" first and the waiter would
    // have nothing to run.
    busyNow.wait();
    cache.startLoading("a", [] { return 5; });
    EXPECT_EQ(cache.get("a", true), 5);
    // The return type is spelled out because a lambda that only throws would return void, which
    // does not fit a loader of int.
    cache.startLoading("b", []() -> int { throw std::invalid_argument("bad"); });
    // The waiter runs the load itself; the packaged task stores the exception and the future
    // rethrows it.
    EXPECT_THROW(cache.get("b", true), std::invalid_argument);
    EXPECT_THROW(cache.get("b", false), std::invalid_argument);
    EXPECT_THROW(cache.get("b", false), std::invalid_argument) << "a failed load stays pending";
    // Frees the worker. Loads still queued for it were claimed by the waiter, so running them does
    // nothing.
    release.set_value();
}

TEST(ObjectCache, SharedCacheLivesWhileHeld) {
    auto first = sharedObjectCache();
    EXPECT_EQ(sharedObjectCache(), first);
    // A weak pointer observes the cache without holding it, so the reset below drops the last
    // reference.
    std::weak_ptr<ObjectCache> watched = first;
    first.reset();
    EXPECT_TRUE(watched.expired()) << "the process does not keep it alive by itself";
    EXPECT_NE(sharedObjectCache(), nullptr);
}

}  // namespace
}  // namespace BV
