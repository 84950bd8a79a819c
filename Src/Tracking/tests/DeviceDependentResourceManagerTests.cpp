/*
 * Drives the resource manager through a scripted assets delegate that answers at once, later, or
 * by destroying the callback. A request goes from the manager to the delegate, the returned path
 * is checked and cached, and a batch ends in a single success or failure call, which Outcome
 * records with its thread. The tests fix when a name is asked for again, which thread the answer
 * arrives on and when ready callbacks run. The delegate must be set before any request can
 * succeed.
 */
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/ResourceManager/internal/DeviceDependentResourceManagerImpl.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace BV::Tracking {
namespace {

using Manager = DeviceDependentResourceManager;

// Answers from a table at once, or keeps the callbacks of names marked
// `later` to be answered (or dropped uncalled) by the test.
class FakeDelegate : public RemoteAssetsDelegate {
public:
    enum class Mode { Answer, Later, DropCallback };

    // The mode is looked up with contains first, so that asking does not add an entry to the
    // table. Each call is counted before the mode is applied, so dropped and held requests count
    // too.
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback callback) override {
        std::unique_lock lock(mutex_);
        EXPECT_EQ(descriptor.assetType, AssetType::DeviceDependent);
        ++asked[descriptor.id];
        const Mode mode = modes.contains(descriptor.id) ? modes[descriptor.id] : Mode::Answer;
        if (mode == Mode::Later) {
            held[descriptor.id] = std::move(callback);
            return;
        }
        if (mode == Mode::DropCallback)
            return;  // the callback is destroyed uncalled
        auto path = paths.find(descriptor.id);
        // A name without a table entry is answered with an empty path and no success, which is how
        // the tests make an unknown resource.
        DownloadResponse response{path == paths.end() ? "" : path->second, path != paths.end()};
        // The callback runs code of the manager, which may come back for another download; with
        // the mutex still held that would deadlock.
        lock.unlock();
        callback(std::move(response));
    }
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType, Common::Callable<void(UploadResponse&&)>) override {
        return {};
    }

    // Runs a held callback on the calling thread, reporting success with the given path. The
    // callback is taken out under the lock and called after it is released. The name must have
    // been requested in Later mode, as held.at throws otherwise.
    void answer(const std::string& name, const std::string& path) {
        DownloadCallback callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(held.at(name));
            held.erase(name);
        }
        callback({path, true});
    }

    std::map<std::string, std::string> paths;
    std::map<std::string, Mode> modes;
    std::map<std::string, int> asked;
    std::map<std::string, DownloadCallback> held;

private:
    std::mutex mutex_;
};

// What a batch answered; waits (with a hang guard) for answers from the pool.
struct Outcome {
    // Guards the fields below, which a pool thread may write while the test waits. The callbacks
    // capture this object by address, so it has to outlive the batch's answer.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Manager::Response> response;
    std::optional<Manager::Requests> failed;
    std::exception_ptr error;
    std::thread::id thread;
    int calls = 0;

    Manager::SuccessCallback success() {
        return [this](Manager::Response&& r) {
            std::lock_guard lock(mutex);
            response = std::move(r);
            thread = std::this_thread::get_id();
            ++calls;
            // Notifying under the lock keeps the waiting test from returning, and from destroying
            // this object, before notify_all is done.
            changed.notify_all();
        };
    }
    Manager::FailureCallback failure() {
        return [this](Manager::Requests&& r, std::exception_ptr&& e) {
            std::lock_guard lock(mutex);
            failed = std::move(r);
            error = std::move(e);
            thread = std::this_thread::get_id();
            ++calls;
            changed.notify_all();
        };
    }
    // Returns false when no answer arrives within 30 seconds. The predicate also covers an answer
    // that came before the wait began, whose notification would otherwise be missed.
    bool waitForCall() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls > 0; });
    }
};

class ResourceManagerTest : public ::testing::Test {
protected:
    // The three names cover a file, a folder and a path where nothing exists. The file holds only
    // "{}", so it exists but cannot be opened as an archive.
    void SetUp() override {
        file = folder.write("pipeline.json", "{}");
        delegate->paths = {{"pipeline", file}, {"models", folder.path()}, {"gone", folder.file("nope")}};
    }

    QuorTesting::TempFolder folder;
    std::string file;
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
    Manager manager;
};

// Three requests with two distinct names: the response has three entries in request order, and the
// repeated name shares the first one's download and path.
TEST_F(ResourceManagerTest, AnsweredBatchSucceedsAtOnceWithOneResourcePerRequestInOrder) {
    manager.setRemoteAssetsDelegate(delegate);
    Outcome outcome;
    manager.getResources({{"pipeline"}, {"models"}, {"pipeline"}}, outcome.success(), outcome.failure());
    ASSERT_EQ(outcome.calls, 1);  // before getResources returned
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    ASSERT_TRUE(outcome.response);
    ASSERT_EQ(outcome.response->size(), 3u);
    EXPECT_EQ((*outcome.response)[0].second.path, "lns://" + file + "@@");  // a file in archive form
    EXPECT_EQ((*outcome.response)[1].second.path, folder.path());           // a folder as it is
    EXPECT_EQ((*outcome.response)[2].second.path, (*outcome.response)[0].second.path);
    EXPECT_EQ(delegate->asked["pipeline"], 1);  // one delegate request per name

    Outcome empty;
    // An empty batch has nothing to wait for and succeeds during the call with an empty response.
    manager.getResources({}, empty.success(), empty.failure());
    ASSERT_TRUE(empty.response);
    EXPECT_TRUE(empty.response->empty());
}

TEST_F(ResourceManagerTest, FailuresReportTheFailedRequestsAndAreAskedForAgain) {
    Testing::LogCapture log;
    Outcome noDelegate;
    // Without a delegate both requests fail together in one callback, with one log line for the
    // batch rather than one per name.
    manager.getResources({{"pipeline"}, {"models"}}, noDelegate.success(), noDelegate.failure());
    ASSERT_EQ(noDelegate.calls, 1);
    EXPECT_EQ(noDelegate.failed->size(), 2u);
    EXPECT_EQ(noDelegate.error, nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[DeviceDependentResourceManager] Delegate not set"});

    manager.setRemoteAssetsDelegate(delegate);
    log.clear();
    Outcome outcome;
    // "unknown" is answered without success, "gone" with a path that does not exist.
    manager.getResources({{"pipeline"}, {"unknown"}, {"gone"}}, outcome.success(), outcome.failure());
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.response);
    // One bad name fails the whole batch. The failure lists only the bad requests, so "pipeline"
    // is absent although its answer was good.
    EXPECT_EQ(*outcome.failed, (Manager::Requests{{"unknown"}, {"gone"}}));
    // A missing or invalid path is an ordinary failure; the error is set only when a request ended
    // in an exception.
    EXPECT_EQ(outcome.error, nullptr);
    const std::string gone = folder.file("nope");
    // The order shows two passes: each answer is logged as the delegate gives it, and the paths
    // are judged only after the three answers are in.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[DeviceDependentResourceManager] Received path for pipeline:" + file,
                               "[DeviceDependentResourceManager] Received path for unknown:",
                               "[DeviceDependentResourceManager] Received path for gone:" + gone,
                               "[DeviceDependentResourceManager] Received empty path for unknown",
                               "[DeviceDependentResourceManager] Invalid path for gone : " + gone,
                           }));

    manager.getResources({{"unknown"}}, nullptr, nullptr);  // empty callbacks are never called
    // One request from the failed batch and one from this call: a failure is not kept as an
    // answer.
    EXPECT_EQ(delegate->asked["unknown"], 2);
    EXPECT_EQ(delegate->asked["pipeline"], 1);  // successes stay cached
}

// Destroying the callback uncalled breaks the promise behind it, so the waiting side gets a
// std::future_error instead of hanging. The batch must turn that into one failure call that
// carries the exception.
TEST_F(ResourceManagerTest, ACallbackDroppedUncalledFailsTheBatchOnceAndIsAskedForAgain) {
    manager.setRemoteAssetsDelegate(delegate);
    delegate->modes["pipeline"] = FakeDelegate::Mode::DropCallback;
    Outcome broken;
    manager.getResources({{"pipeline"}}, broken.success(), broken.failure());
    ASSERT_EQ(broken.calls, 1);
    ASSERT_NE(broken.error, nullptr);
    EXPECT_THROW(std::rethrow_exception(broken.error), std::future_error);

    // The entry completed with the failure: the next batch asks again and succeeds.
    delegate->modes.erase("pipeline");
    Outcome retried;
    manager.getResources({{"pipeline"}}, retried.success(), retried.failure());
    ASSERT_EQ(retried.calls, 1);
    ASSERT_TRUE(retried.response);
    EXPECT_EQ(delegate->asked["pipeline"], 2);

    // A single lookup hands the stored error on, once, and asks again the next time.
    delegate->modes["models"] = FakeDelegate::Mode::DropCallback;
    // A single lookup has no failure callback, so the broken promise comes out as an exception
    // from the call itself.
    EXPECT_THROW(manager.tryGetResource({"models"}), std::future_error);
    delegate->modes.erase("models");
    const std::optional<Resource> models = manager.tryGetResource({"models"});
    ASSERT_TRUE(models);
    EXPECT_EQ(models->path, folder.path());
    EXPECT_EQ(delegate->asked["models"], 2);
}

// Covers both ways to meet a slow delegate: a single lookup returns empty and can be repeated,
// while a batch calls back once its answers are in.
TEST_F(ResourceManagerTest, LaterAnswersResolveOnTheWorkerPoolAndSingleLookupsNeverWait) {
    manager.setRemoteAssetsDelegate(delegate);
    delegate->modes["pipeline"] = FakeDelegate::Mode::Later;
    delegate->modes["models"] = FakeDelegate::Mode::Later;

    EXPECT_FALSE(manager.tryGetResource({"models"}));  // fires the request without waiting
    EXPECT_EQ(delegate->asked["models"], 1);
    delegate->answer("models", folder.path());
    // The answer was delivered on this thread before the lookup, so the second call finds the
    // resource ready and needs no further request.
    auto models = manager.tryGetResource({"models"});
    ASSERT_TRUE(models);
    EXPECT_EQ(models->path, folder.path());

    Outcome outcome;
    manager.getResources({{"pipeline"}}, outcome.success(), outcome.failure());
    EXPECT_EQ(outcome.calls, 0);
    delegate->answer("pipeline", file);
    // The wait is needed because the answer only makes the batch ready; its callback runs on
    // another thread, as the last check confirms.
    ASSERT_TRUE(outcome.waitForCall());
    ASSERT_TRUE(outcome.response);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
}

// A name is asked for once, through the shared delegate, and stays loading until the
// delegate answers; without a delegate nothing is asked.
TEST_F(ResourceManagerTest, TheImplementationAsksForANameOnceAndReportsItsStatus) {
    using Status = Manager::Impl::LoadStatus;
    auto impl = std::make_shared<Manager::Impl>();
    // With no delegate the name is not marked as loading, which lets the later call with a
    // delegate still send the request.
    EXPECT_EQ(impl->tryLoadResourceAndGetStatus({"models"}), Status::NotLoaded);
    impl->setRemoteAssetsDelegate(delegate);
    delegate->modes["models"] = FakeDelegate::Mode::Later;
    EXPECT_EQ(impl->tryLoadResourceAndGetStatus({"models"}), Status::Loading);
    EXPECT_EQ(impl->tryLoadResourceAndGetStatus({"models"}), Status::Loading);
    EXPECT_EQ(delegate->asked["models"], 1);
    delegate->answer("models", folder.path());
    EXPECT_EQ(impl->tryLoadResourceAndGetStatus({"models"}), Status::Loaded);

    // The delegate answers before this call returns, so the status query finds the entry complete
    // and sends no second request.
    impl->fireResourceRequest({"pipeline"}, delegate);  // answered during the call
    EXPECT_EQ(impl->tryLoadResourceAndGetStatus({"pipeline"}), Status::Loaded);
    EXPECT_EQ(delegate->asked["pipeline"], 1);
}

// A callback added before there is a delegate waits for one; added afterwards, it runs inside the
// add call. Setting the delegate again runs neither a second time.
TEST_F(ResourceManagerTest, ReadyCallbacksRunOnceWhenALiveDelegateIsSet) {
    int early = 0;
    int late = 0;
    manager.addOnReadyCallback([&](Manager& m) {
        EXPECT_EQ(&m, &manager);
        ++early;
    });
    // The only owner is a temporary that dies at the end of this statement, so the weak pointer is
    // already expired when it is handed over.
    std::weak_ptr<RemoteAssetsDelegate> expired = std::make_shared<FakeDelegate>();
    manager.setRemoteAssetsDelegate(expired);
    EXPECT_EQ(early, 0);  // an expired delegate makes nothing ready
    manager.setRemoteAssetsDelegate(delegate);
    EXPECT_EQ(early, 1);
    manager.addOnReadyCallback([&](Manager&) { ++late; });
    EXPECT_EQ(late, 1);
    manager.setRemoteAssetsDelegate(delegate);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}

// A ready callback may add another: the one running is not run again, and the added
// one runs inside the call that adds it.
TEST_F(ResourceManagerTest, AReadyCallbackThatAddsAnotherRunsOnceAndTheAddedOneAtOnce) {
    std::vector<std::string> ran;
    manager.addOnReadyCallback([&](Manager& m) {
        ran.push_back("first");
        m.addOnReadyCallback([&](Manager&) { ran.push_back("added"); });
        ran.push_back("first, after adding");
    });
    manager.addOnReadyCallback([&](Manager&) { ran.push_back("second"); });
    manager.setRemoteAssetsDelegate(delegate);
    // "second" was registered before "added" but runs after it: the nested callback finishes
    // inside the first one, and then the remaining list goes on.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "added", "first, after adding", "second"}));
    manager.setRemoteAssetsDelegate(delegate);
    EXPECT_EQ(ran.size(), 4u);
}

// True means the path can be read, not that an accessor exists: a folder gives true with a null
// accessor, while an archive path that cannot be opened gives false and one log line.
TEST_F(ResourceManagerTest, AnAccessorThatCannotBeOpenedIsLoggedAndAnsweredFalse) {
    Resource plain{folder.path(), nullptr};
    EXPECT_TRUE(plain.tryAcquireAccessor());
    EXPECT_EQ(plain.accessor, nullptr) << "a folder is read as it is";

    Resource broken{"lns://" + file + "@@", nullptr};  // not an archive
    Testing::LogCapture capture;
    EXPECT_FALSE(broken.tryAcquireAccessor());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Failed to acquire accessor for " + broken.path + "\n"});
}

}  // namespace
}  // namespace BV::Tracking
