// Filters, running modes, buffers and stats readers of a private engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingStatsMetrics.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "testing/base/TempFolder.h"

namespace BV {
namespace {

using Type = ProfilingEngineBackendType;

constexpr std::uint32_t bits(Type type) { return static_cast<std::uint32_t>(type); }

TEST(ProfilingFilters, TableOrderNamesAndBounds) {
    const char* names[] = {"FramesCPU",
                           "FramesGPU",
                           "FramebuffersGPU",
                           "DetailedGPU",
                           "NativeCPU",
                           "FrontEndCPU",
                           "RegressionMonitoring",
                           "ProductionPerformanceCPU",
                           "ProductionPerformanceGPU",
                           "Developer",
                           "LensPerformanceTool"};
    // Matched to the names by index. Five filters are allowed here, a number that the
    // enableAllFilters test relies on.
    const bool allowed[] = {true, true, false, false, false, false, true, true, true, false, false};
    ASSERT_EQ(ProfilingEngine::getFilterCount(), 11);
    for (int i = 0; i < 11; ++i) {
        ASSERT_NE(ProfilingEngine::getFilter(i), nullptr);
        EXPECT_STREQ(ProfilingEngine::getFilter(i)->name, names[i]);
        EXPECT_EQ(ProfilingEngine::getFilter(i)->allowed, allowed[i]);
    }
    // An index just past either end gives null instead of reading outside the table.
    EXPECT_EQ(ProfilingEngine::getFilter(11), nullptr);
    EXPECT_EQ(ProfilingEngine::getFilter(-1), nullptr);
    // Compares pointers: the table must hand out the very filter objects that the named constants
    // point to.
    EXPECT_EQ(ProfilingEngine::getFilter(0), ProfilingFilter::FramesCPU);
    EXPECT_EQ(ProfilingEngine::getFilter(10), ProfilingFilter::LensPerformanceTool);
}

TEST(ProfilingFilters, EnablesNestDisallowedAndUnknownNamesAreIgnored) {
    ProfilingEngine engine;
    // Three requests that must change nothing: a filter that is not allowed, an unknown name and a
    // null name.
    engine.enableFilter("DetailedGPU");
    engine.enableFilter("NoSuchFilter");
    engine.enableFilter(nullptr);
    EXPECT_EQ(engine.enabledFilterCount(), 0);
    EXPECT_FALSE(ProfilingFilter::DetailedGPU->isEnabled());

    engine.enableFilter("FramesCPU");
    // Enables are counted, so two of them need two disables. The first disable below leaves the
    // filter on.
    engine.enableFilter("FramesCPU");
    EXPECT_EQ(engine.enabledFilterCount(), 2);
    engine.disableFilter("FramesCPU");
    EXPECT_TRUE(ProfilingFilter::FramesCPU->isEnabled());
    engine.disableFilter("FramesCPU");
    EXPECT_FALSE(ProfilingFilter::FramesCPU->isEnabled());
    engine.disableFilter("FramesCPU");  // not enabled: ignored
    EXPECT_EQ(engine.enabledFilterCount(), 0);
    // The count lives in the process-wide filter object, not in the engine. A test that leaves it
    // above zero would change what later tests see.
    EXPECT_EQ(ProfilingFilter::FramesCPU->enableCount.load(), 0);
}

TEST(ProfilingFilters, AllFiltersEnableEveryAllowedOneOnce) {
    ProfilingEngine engine;
    engine.enableFilter("FramesGPU");
    engine.enableAllFilters();
    // enabledFilterCount adds up enables, not distinct filters: 5 + 1 = 6, with FramesGPU counted
    // twice.
    EXPECT_EQ(engine.enabledFilterCount(), 6);  // five allowed filters plus the earlier enable
    EXPECT_EQ(ProfilingFilter::FramesGPU->enableCount.load(), 2);
    EXPECT_FALSE(ProfilingFilter::NativeCPU->isEnabled());
    // Takes one enable from each allowed filter: 6 - 5 = 1, so FramesGPU stays on through its
    // earlier enable.
    engine.disableAllFilters();
    EXPECT_EQ(engine.enabledFilterCount(), 1);
    EXPECT_TRUE(ProfilingFilter::FramesGPU->isEnabled());
    EXPECT_FALSE(ProfilingFilter::FramesCPU->isEnabled());
    engine.disableAllFilters();
    // The call before this one removed the last enable; this one finds nothing left and must not
    // push the count below zero.
    engine.disableAllFilters();
    EXPECT_EQ(engine.enabledFilterCount(), 0);
}

TEST(ProfilingRunningModes, UseCountsDecideTheBits) {
    ProfilingEngine engine;
    // A new engine starts with one use of File. The add makes it two, so it takes two removals
    // before the bit goes.
    EXPECT_EQ(engine.getRunningMode(), bits(Type::File));
    engine.addRunningMode(Type::File);
    engine.removeRunningMode(Type::File);
    EXPECT_EQ(engine.getRunningMode(), bits(Type::File));
    engine.removeRunningMode(Type::File);
    EXPECT_EQ(engine.getRunningMode(), 0u);
    // Removing a mode that has no uses left is ignored.
    engine.removeRunningMode(Type::File);
    engine.addRunningMode(Type::StatsOnly);
    EXPECT_EQ(engine.getRunningMode(), bits(Type::StatsOnly));
    engine.addRunningMode(Type::Systrace);
    // Clears every mode whatever its use count, and a single add afterwards is enough to set a bit
    // again.
    engine.clearRunningModes();
    EXPECT_EQ(engine.getRunningMode(), 0u);
    engine.addRunningMode(Type::Systrace);
    EXPECT_EQ(engine.getRunningMode(), bits(Type::Systrace));
}

TEST(ProfilingRunningModes, UnknownValueRaisesOutOfRange) {
    ProfilingEngine engine;
    // Adding and removing must both reject a value that names no mode, with an exception of the
    // same type and text.
    for (auto change : {&ProfilingEngine::addRunningMode, &ProfilingEngine::removeRunningMode}) {
        try {
            (engine.*change)(static_cast<Type>(3));
            ADD_FAILURE() << "no error for value 3";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
        }
    }
    // The failed calls must leave the starting mode as it was.
    EXPECT_EQ(engine.getRunningMode(), bits(Type::File));
}

// Notes begin and end calls in order, so a test can compare the whole sequence at once.
class RecordingProfiler : public Profiler {
public:
    std::vector<std::string> calls;

protected:
    void beginProfileImpl(const std::string& name) override { calls.push_back("begin " + name); }
    void endProfileImpl() override { calls.push_back("end"); }
};

TEST(ProfilingScopes, SystraceAndNativeHooksFollowTheMask) {
    ProfilingEngine engine;
    auto profiler = std::make_shared<RecordingProfiler>();
    std::vector<std::string> native;
    engine.setSystraceProfiler(profiler);
    engine.registerNativeSectionHooks([&](const char* name) { native.push_back(name); },
                                      [&] { native.push_back("end"); });
    engine.startScope(true, "off", 3);  // mask is File only
    engine.addRunningMode(Type::Systrace);
    engine.startScope(true, "outer", 5);
    engine.startScope(false, "disabled", 8);
    // Switched on between start and end on purpose. Each call looks at the mask of that moment, so
    // the native hooks see an end without a begin, while Systrace gets the full pair.
    engine.addRunningMode(Type::NativeTrace);
    engine.endScope(true, "outer", 5);
    EXPECT_EQ(profiler->calls, (std::vector<std::string>{"begin outer", "end"}));
    EXPECT_EQ(native, (std::vector<std::string>{"end"}));
    EXPECT_EQ(engine.getSystraceProfiler(), profiler);
}

TEST(ProfilingScopes, AsyncIdsAreOddAndDrawnOnlyWhenUsed) {
    ProfilingEngine engine;
    engine.clearRunningModes();
    // 0 means that nothing was started: no mode is on here, and two lines further down the scope
    // itself is disabled. Neither case uses up an id.
    EXPECT_EQ(engine.startScopeAsync(true, "a", 1), 0);
    engine.addRunningMode(Type::Systrace);
    EXPECT_EQ(engine.startScopeAsync(false, "a", 1), 0);
    EXPECT_EQ(engine.startScopeAsync(true, "a", 1), 1);
    // Ids go up in steps of two, 1, 3, 5, and both start methods draw from the same sequence.
    EXPECT_EQ(engine.startScopeAsyncWithStats(true, "a", 1, 5), 3);
    engine.endScopeAsync(true, "a", 1, 1);  // draws nothing
    EXPECT_EQ(engine.startScopeAsync(true, "a", 1), 5);
}

TEST(ProfilingScopes, RecordingThreadBoundToAPrivateEngineDrawsIdsOneAndThree) {
    Testing::Capture capture;  // outlives the engine's daemon
    ProfilingEngine engine;
    engine.registerDaemonFactory([&] { return std::make_unique<Testing::CapturingDaemon>(capture); });
    engine.enableFilter("FramesCPU");
    std::int64_t ids[2] = {};
    std::thread thread([&] {
        // Binds this thread to the private engine, so its ids start from 1 here whatever other
        // engines have handed out.
        engine.enableProfilingOnThread();
        ids[0] = engine.startScopeAsync(true, "job", 3);
        ids[1] = engine.startScopeAsync(true, "job", 3);
    });
    thread.join();
    // The thread's end took its context out of the engine it recorded into.
    EXPECT_EQ(engine.contextCount(), 0u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    // Buffers reach the daemon on its own time, so the test waits for one with data before it
    // parses.
    ASSERT_TRUE(capture.waitForKind(RecordingBufferKind::Data));
    bool clean = false;
    auto records = capture.records(&clean);
    EXPECT_TRUE(clean);
    ASSERT_EQ(records.size(), 3u);
    // One record comes ahead of the two scope starts, so index 2 is the second "job", and its
    // second field holds the id 3.
    EXPECT_EQ(records[2].fields[1].value, 3);
    engine.disableFilter("FramesCPU");
}

TEST(ProfilingBuffers, FreeListRecyclesBlocksWithUsedAndKindCleared) {
    ProfilingEngine engine;
    RecordingBuffer fresh = engine.getBufferFromFreeList();
    ASSERT_TRUE(fresh.hasData());
    EXPECT_EQ(fresh.capacity, RecordingBufferLimits::CAPACITY);
    EXPECT_EQ(fresh.used, 0u);
    EXPECT_EQ(fresh.kind, 0u);
    // Dirties the block before handing it back, so the zeros checked below can only come from
    // recycling.
    fresh.used = 100;
    fresh.kind = 6;
    engine.addBufferToFreeList(fresh);
    RecordingBuffer again = engine.getBufferFromFreeList();
    EXPECT_EQ(again.data, fresh.data);
    EXPECT_EQ(again.used, 0u);
    EXPECT_EQ(again.kind, 0u);
    RecordingBuffer other = engine.getBufferFromFreeList();  // list empty: a new block
    EXPECT_NE(other.data, fresh.data);
    // "fresh" and "again" are handles to the same block, so only one of them goes back; returning
    // both would put the block on the list twice.
    engine.addBufferToFreeList(again);
    engine.addBufferToFreeList(other);
}

TEST(ProfilingBuffers, SwapBufferTable) {
    struct Case {
        bool hasData, submit, wantNext;
        bool queued, resultHasData, resultIsSameBlock;
    };
    // With data, submit queues the block and a wanted next one is a different block. Without
    // submit, the same block is emptied and reused, or goes to the free list if no next one is
    // wanted. With no data nothing is queued, and wantNext alone decides whether a block comes
    // back.
    const Case cases[] = {
        {true, true, true, true, true, false},     {true, true, false, true, false, false},
        {true, false, true, false, true, true},    {true, false, false, false, false, false},
        {false, true, true, false, true, false},   {false, false, true, false, true, false},
        {false, true, false, false, false, false}, {false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "data " << c.hasData << " submit " << c.submit << " next " << c.wantNext);
        // A new engine for each row, so the queue and the free list start empty and no block from
        // an earlier row can turn up.
        ProfilingEngine engine;
        RecordingBuffer buffer;
        if (c.hasData) {
            buffer = engine.getBufferFromFreeList();
            // A mark to look for: a queued block must still show 40, while a returned block must
            // show 0.
            buffer.used = 40;
        }
        RecordingBuffer result = engine.swapBuffer(buffer, c.wantNext, c.submit);
        EXPECT_EQ(result.hasData(), c.resultHasData);
        if (c.resultHasData) {
            EXPECT_EQ(result.used, 0u);
            EXPECT_EQ(result.data == buffer.data, c.resultIsSameBlock);
        }
        if (c.queued) {
            RecordingBuffer queued = engine.popRecordingBuffer();
            EXPECT_EQ(queued.data, buffer.data);
            EXPECT_EQ(queued.used, 40u);
        }
        if (c.hasData && !c.submit && !c.wantNext) {
            // The block went back to the free list.
            RecordingBuffer reused = engine.getBufferFromFreeList();
            EXPECT_EQ(reused.data, buffer.data);
            engine.addBufferToFreeList(reused);
        }
        if (result.hasData())
            engine.addBufferToFreeList(result);
        // Popping took the block off the queue, so it is handed back to the engine here by its
        // original handle.
        if (c.queued)
            engine.addBufferToFreeList(buffer);
    }
}

TEST(ThreadSafeQueue, PopWaitsForAPush) {
    ThreadSafe::Queue<int> queue;
    EXPECT_FALSE(queue.tryPop().has_value());
    auto popped = std::async(std::launch::async, [&] { return queue.pop(); });
    // The timeout is the expected result. A slow start of the other thread gives the same answer,
    // so load on the machine cannot make this line fail.
    EXPECT_EQ(popped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.push(7);
    // The waiting pop must get 7 and the next one 8: values leave in the order they came.
    queue.push(8);
    EXPECT_EQ(popped.get(), 7);
    EXPECT_EQ(queue.pop(), 8);
}

// Counts the engine's calls and collects the bytes it is given. The calls come from the engine's
// side while the test thread looks on, hence the atomics and the mutex. The name is kept as a
// pointer, so the caller's text must outlive the reader; null makes a reader without a name.
class NamedReader : public IProfilingStatsReader {
public:
    explicit NamedReader(const char* name) : name_(name) {}
    const char* getName() const override { return name_; }
    void removedFromEngine() override { ++removed; }
    void beginSession() override { ++begun; }
    void process(const std::byte* records, std::uint32_t used) override {
        std::lock_guard guard(mutex);
        bytes.insert(bytes.end(), records, records + used);
    }
    void endSession() override { ++ended; }

    std::atomic<int> removed{0}, begun{0}, ended{0};
    std::mutex mutex;
    std::vector<std::byte> bytes;

private:
    const char* name_;
};

// Gives each test an engine whose daemon is already running, since that is what answers requests
// to add or remove readers. The folder is declared before the engine and is therefore destroyed
// after it, so session files have a place for as long as the engine lives.
class ProfilingStatsReaders : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setOutputPath(folder.path() + "/");  // its session files, not the root folder's
        engine.enableFilter("FramesCPU");           // starts the daemon
    }
    // Also gives back the enable counted in the shared filter object.
    void TearDown() override { engine.disableFilter("FramesCPU"); }
    static bool ready(std::future<bool>& future) {
        // The limit turns a daemon that never answers into a failed test instead of an endless
        // wait in get().
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    QuorTesting::TempFolder folder;
    ProfilingEngine engine;
};

TEST_F(ProfilingStatsReaders, SecondReaderWithTheSameNameIsRefused) {
    NamedReader first("stats"), second("stats");
    auto added = engine.registerStatsReader(&first);
    auto refused = engine.registerStatsReader(&second);
    ASSERT_TRUE(ready(added) && ready(refused));
    EXPECT_TRUE(added.get());
    EXPECT_FALSE(refused.get());
    // The refused reader must not have replaced the first one.
    EXPECT_EQ(engine.findStatsReaderByName("stats"), &first);
    EXPECT_EQ(engine.findStatsReaderByName("other"), nullptr);
}

// An engine made with a built-in reader registers it once its daemon runs; a plain engine
// leaves the process-wide metrics to the process-wide engine.
TEST_F(ProfilingStatsReaders, AnEngineRegistersOnlyTheBuiltInReaderItWasMadeWith) {
    // Declared before the engine that holds its address, so it is still there when that engine is
    // destroyed.
    NamedReader builtIn("built-in");
    ProfilingEngine withReader(&builtIn);
    withReader.enableFilter("FramesCPU");
    NamedReader later("later");
    auto behind = withReader.registerStatsReader(&later);  // handled after the built-in one
    ASSERT_TRUE(ready(behind) && behind.get());
    EXPECT_EQ(withReader.findStatsReaderByName("built-in"), &builtIn);
    withReader.disableFilter("FramesCPU");

    auto probe = engine.registerStatsReader(&later);
    // The answer proves that this engine's daemon is already handling requests. The metrics reader
    // is therefore really absent and not just late.
    ASSERT_TRUE(ready(probe) && probe.get());
    EXPECT_EQ(engine.findStatsReaderByName(ProfilingStatsMetrics::NAME), nullptr);
}

TEST_F(ProfilingStatsReaders, RemoveYieldsTrueOnceAndTellsTheReader) {
    NamedReader reader("removable");
    auto added = engine.registerStatsReader(&reader);
    ASSERT_TRUE(ready(added) && added.get());
    // All three requests are sent before any answer is read. They are handled in order, so the
    // second removal of the same name finds nothing.
    auto unknown = engine.removeStatsReader("unknown");
    auto removed = engine.removeStatsReader("removable");
    auto again = engine.removeStatsReader("removable");
    ASSERT_TRUE(ready(unknown) && ready(removed) && ready(again));
    EXPECT_FALSE(unknown.get());
    EXPECT_TRUE(removed.get());
    EXPECT_FALSE(again.get());
    // Only the successful removal notifies the reader, and it does so once.
    EXPECT_EQ(reader.removed.load(), 1);
    EXPECT_EQ(engine.findStatsReaderByName("removable"), nullptr);
}

TEST_F(ProfilingStatsReaders, InvalidRequestsAnswerFalseAtOnce) {
    NamedReader unnamed(nullptr);
    // A name as long as a whole recording buffer cannot travel in one together with the rest of a
    // request.
    const std::string hugeName(RecordingBufferLimits::CAPACITY, 'n');
    std::future<bool> answers[] = {engine.registerStatsReader(nullptr), engine.registerStatsReader(&unnamed),
                                   engine.removeStatsReader(nullptr), engine.removeStatsReader(hugeName.c_str())};
    for (auto& answer : answers) {
        // A wait of zero seconds passes only if the answer was ready on return, without a round
        // trip through the daemon.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_FALSE(answer.get());
    }
}

TEST_F(ProfilingStatsReaders, RuntimeReportFramesTheSessionAndFeedsRecords) {
    NamedReader reader("report");
    auto added = engine.registerStatsReader(&reader);
    ASSERT_TRUE(ready(added) && added.get());
    std::thread thread([&] {
        engine.enableProfilingOnThread();
        engine.beginRuntimeReport();
        engine.startScope(true, "measured", 8);
        engine.endScope(true, "measured", 8);
        engine.endRuntimeReport();
        // A reader joining later is not told about a session that has ended.
    });
    thread.join();
    // The removal is queued behind the thread's records, so its answer means the reader has
    // received them all and its bytes can be read without the lock.
    auto removed = engine.removeStatsReader("report");
    ASSERT_TRUE(ready(removed) && removed.get());
    EXPECT_EQ(reader.begun.load(), 1);
    EXPECT_EQ(reader.ended.load(), 1);
    std::vector<Testing::ParsedRecord> records;
    ASSERT_TRUE(Testing::parseRecords(reader.bytes, records));
    ASSERT_EQ(records.size(), 3u);
    // Index 0 is a record written ahead of the scope; the scope's start and end follow it.
    EXPECT_EQ(records[1].fields[1].text, "measured");
}

TEST_F(ProfilingStatsReaders, ReadersReceiveRecordsOnlyWhileARuntimeReportRuns) {
    NamedReader reader("only-in-report");
    auto added = engine.registerStatsReader(&reader);
    ASSERT_TRUE(ready(added) && added.get());
    auto scope = [&](const char* name) {
        engine.startScope(true, name, std::strlen(name));
        engine.endScope(true, name, std::strlen(name));
    };
    std::thread thread([&] {
        engine.enableProfilingOnThread();
        scope("before");
        // Hands over the buffer holding "before" now. Left in the buffer, it would go out together
        // with the records of the report.
        engine.flush();
        engine.sync();  // queued ahead of the report
        engine.beginRuntimeReport();
        scope("measured");
        engine.endRuntimeReport();
        scope("after");
        // Hands in what the thread still holds, so "after" has really been sent when the test
        // checks that the reader did not get it.
        engine.threadProfilingFinished();
    });
    thread.join();
    // Waits until the daemon has worked through everything queued, so a wrongly delivered "after"
    // would already be in the reader.
    engine.sync();
    auto removed = engine.removeStatsReader("only-in-report");
    ASSERT_TRUE(ready(removed) && removed.get());
    std::vector<Testing::ParsedRecord> records;
    ASSERT_TRUE(Testing::parseRecords(reader.bytes, records));
    // Gathers the texts of all fields, so the checks do not depend on a record's position or
    // layout.
    std::vector<std::string> texts;
    for (const auto& record : records)
        for (const auto& field : record.fields)
            if (!field.text.empty())
                texts.push_back(field.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "measured"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "before"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "after"), texts.end());
}

TEST(ProfilingEngineLifetime, PendingRequestsOfAnEngineThatNeverRanAreReleased) {
    NamedReader reader("never");
    // Lives outside the block so that it can be asked after the engine is gone.
    std::future<bool> pending;
    {
        ProfilingEngine engine;
        pending = engine.registerStatsReader(&reader);
        RecordingBuffer data = engine.getBufferFromFreeList();
        data.used = 8;
        // Leaves a filled block in the queue as well, so destruction has to deal with data that
        // nobody fetched along with the open request.
        engine.pushRecordingBuffer(data);
    }
    // The daemon never ran: the request is abandoned, not leaked.
    EXPECT_THROW(pending.get(), std::future_error);
}

TEST(ProfilingEngineLifetime, DestructionDetachesThreadsStillBoundToTheEngine) {
    auto engine = std::make_unique<ProfilingEngine>();
    // The two promises fix the order: the thread binds, the engine is destroyed, and only then
    // does the thread look at its context. Without them the check could run too early or the
    // engine could vanish during binding.
    std::promise<void> bound, destroyed;
    bool fellBack = false;
    std::thread thread([&] {
        engine->enableProfilingOnThread();
        bound.set_value();
        destroyed.get_future().wait();
        // The context is thread-local, so the check has to run on the bound thread; the main
        // thread would see its own. Both the engine pointer and the buffer must be gone, as the
        // block belonged to the destroyed engine.
        fellBack = threadLocalProfilingContext->engine == nullptr && !threadLocalProfilingContext->buffer.hasData();
    });
    bound.get_future().wait();
    engine.reset();
    destroyed.set_value();
    // Joining before reading fellBack makes the thread's write visible here, so a plain bool is
    // enough.
    thread.join();
    EXPECT_TRUE(fellBack);
}

}  // namespace
}  // namespace BV
