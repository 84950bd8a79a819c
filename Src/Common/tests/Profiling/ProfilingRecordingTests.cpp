// Records, thread contexts and recording buffers of the global profiling engine.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "Src/Common/Profiling/ProfilingContext.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"

namespace BV {
namespace {

using Testing::CapturedEvent;
using Testing::ParsedRecord;

// The engine and the capture outlive a single test, so whatever one test leaves behind would show
// up in the next. Draining before and after the body starts each test with an empty capture. Tests
// record on threads of their own, wait with fence(), and then pick out their records by thread id.
class ProfilingRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture = &Testing::globalCapture();
        engine = &ProfilingEngine::getGlobal();
        drain();
    }
    void TearDown() override {
        // Reads the count again after each call, so teardown goes on until it is zero instead of
        // relying on one call to undo every enable.
        while (engine->enabledFilterCount() > 0)
            engine->disableAllFilters();
        drain();
    }
    // Submits every pending buffer, lets the daemon handle it all and forgets
    // what was captured.
    void drain() {
        if (engine->enabledFilterCount() == 0) {
            engine->enableFilter("FramesCPU");  // makes sure the daemon runs
            engine->disableFilter("FramesCPU");
        }
        // The order matters: sync() submits thread buffers only once flush() has asked for it,
        // fence() then waits for the daemon, and clear() comes last so that a late buffer cannot
        // land in the next test's capture.
        engine->flush();
        engine->sync();
        capture->fence(*engine);
        capture->clear();
    }
    // Runs body on a fresh thread with the given name and waits for its end.
    static void onThread(const char* name, const std::function<void()>& body) {
        std::thread thread([&] {
            // Set before body runs, because the thread name record is written ahead of the
            // thread's first own record. Linux accepts at most 15 characters plus the terminator,
            // so keep names within that.
            pthread_setname_np(pthread_self(), name);
            body();
        });
        thread.join();
    }
    // Keeps capture order and drops other threads' records, so index 0 is normally the thread name
    // record. The check on clean covers the whole capture, not just this thread.
    std::vector<ParsedRecord> recordsOfThread(std::uint32_t threadId) {
        std::vector<ParsedRecord> result;
        bool clean = false;
        for (auto& record : capture->records(&clean))
            if (record.threadId == threadId)
                result.push_back(record);
        EXPECT_TRUE(clean) << "captured buffers hold incomplete records";
        return result;
    }
    // Waits until the daemon has handled everything queued so far.
    bool fence() { return capture->fence(*engine); }

    // The kernel's thread id, which is what records carry; pthread_self() would give an unrelated
    // value.
    static std::uint32_t gettidNow() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

    Testing::Capture* capture = nullptr;
    ProfilingEngine* engine = nullptr;
};

// The context appears with the thread's first record and is gone once onThread() has joined, so
// the count must go up by one and come back.
TEST_F(ProfilingRecordingTest, ThreadNameRecordPrecedesA35ByteScopeRecord) {
    engine->enableFilter("FramesCPU");
    std::uint32_t tid = 0;
    const std::size_t contextsBefore = engine->contextCount();
    onThread("rec-worker", [&] {
        tid = gettidNow();
        engine->startScope(ProfilingFilter::FramesCPU->isEnabled(), "ab", 2);
        EXPECT_EQ(engine->contextCount(), contextsBefore + 1);
    });
    // The thread's exit submitted its buffer and removed its context.
    EXPECT_EQ(engine->contextCount(), contextsBefore);
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    ASSERT_EQ(records.size(), 2u);

    EXPECT_TRUE(records[0].isCommand(0, MarkerCommand::ThreadName));
    ASSERT_EQ(records[0].fields.size(), 2u);
    EXPECT_EQ(records[0].fields[1].text, "rec-worker");

    const ParsedRecord& scope = records[1];
    // 20 header bytes, 8 for the command field (4 type, 4 value) and 7 for the string field (4
    // type, "ab", terminator) make 35.
    EXPECT_EQ(scope.size, 35u);
    EXPECT_EQ(scope.fieldCount, 2u);
    EXPECT_EQ(scope.cpuCore, 0xFFFFFFFFu);
    EXPECT_GT(scope.timeStamp, 0);
    EXPECT_TRUE(scope.isCommand(0, MarkerCommand::Begin));
    EXPECT_EQ(scope.fields[1].type, MarkerField::String);
    EXPECT_EQ(scope.fields[1].text, "ab");
}

// The thread name is written only by a context's first reservation. If that happens while no
// filter is on, the chance is spent: "ignored" leaves nothing, and "kept" later arrives without a
// name record before it.
TEST_F(ProfilingRecordingTest, FirstReservationWhileOffNeverRecordsTheThreadName) {
    std::promise<void> reservedWhileOff, filterOn;
    std::uint32_t tid = 0;
    std::thread thread([&] {
        tid = gettidNow();
        profileMarkerString(true, {"ignored", 7});
        reservedWhileOff.set_value();
        filterOn.get_future().wait();
        profileMarkerString(true, {"kept", 4});
    });
    // The two promises force the sequence: first marker with the filter off, then enabling, then
    // the second marker on the same thread and thus in the same context.
    reservedWhileOff.get_future().wait();
    engine->enableFilter("FramesCPU");
    filterOn.set_value();
    thread.join();
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].fields.size(), 1u);
    EXPECT_EQ(records[0].fields[0].text, "kept");
}

TEST_F(ProfilingRecordingTest, GivenTimeStampIsStoredUnchanged) {
    engine->enableFilter("FramesCPU");
    std::uint32_t tid = 0;
    onThread("stamp", [&] {
        tid = gettidNow();
        // One field and 2 string bytes, "x" plus its terminator; the type tag is not part of the
        // size passed. The third argument replaces the clock reading.
        ProfilingMarker marker(1, 2, 123456789);
        ASSERT_TRUE(marker);
        marker.writeString("x", 1);
    });
    ASSERT_TRUE(fence());
    EXPECT_EQ(recordsOfThread(tid).back().timeStamp, 123456789);
}

TEST_F(ProfilingRecordingTest, RecordThatDoesNotFitSubmitsTheBufferAndStartsAFreshOne) {
    engine->enableFilter("FramesCPU");
    std::uint32_t tid = 0;
    const std::string big(100000, 'x');
    // Header 20, type tag 4, text 100000 and terminator 1 make 100025 bytes. Two of these fit in a
    // block beside the thread name, a third does not.
    const std::uint32_t bigRecord = 20 + 4 + static_cast<std::uint32_t>(big.size()) + 1;
    onThread("fill", [&] {
        tid = gettidNow();
        profileMarkerString(true, {big.c_str(), big.size()});
        profileMarkerString(true, {big.c_str(), big.size()});
        const std::uint32_t usedBefore = threadLocalProfilingContext->buffer.used;
        EXPECT_GT(usedBefore, 2 * bigRecord);  // thread name + two markers
        profileMarkerString(true, {big.c_str(), big.size()});
        // Exactly one record in use shows that the third marker went into an empty buffer and that
        // the thread name was not written again.
        EXPECT_EQ(threadLocalProfilingContext->buffer.used, bigRecord);
    });
    ASSERT_TRUE(fence());
    // The first event is the full buffer handed over by the third marker, the second is the
    // remainder submitted at thread exit.
    auto events = capture->realEvents();
    ASSERT_GE(events.size(), 2u);
    std::vector<ParsedRecord> first, second;
    ASSERT_TRUE(Testing::parseRecords(events[0].bytes, first));
    ASSERT_TRUE(Testing::parseRecords(events[1].bytes, second));
    EXPECT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].size, bigRecord);
}

// A record that could never fit must be refused without touching the current buffer, so "warm"
// stays in place and the used count does not move.
TEST_F(ProfilingRecordingTest, RecordsLargerThanABlockAreSkippedAndABlockSizedOneFits) {
    engine->enableFilter("FramesCPU");
    onThread("big", [&] {
        const std::string tooBig(RecordingBufferLimits::CAPACITY, 'y');
        profileMarkerString(true, {"warm", 4});
        const std::uint32_t used = threadLocalProfilingContext->buffer.used;
        {
            ProfilingMarker marker(1, tooBig.size() + 1);
            EXPECT_FALSE(marker);
        }
        profileMarkerString(true, {tooBig.c_str(), tooBig.size()});
        EXPECT_EQ(threadLocalProfilingContext->buffer.used, used);
        // Field counts and sizes whose sum passes 4 GiB must not wrap to a small size.
        ProfilingMarker wrapping(0, std::size_t{0xFFFFFFFFu} - 10);
        EXPECT_FALSE(wrapping);

        // Leaves room for header, type tag and terminator, so the record fills a block to its last
        // byte. It cannot share the block with "warm" and therefore starts a fresh one. The text
        // is cut by its length, as no terminator stands at that position.
        const std::size_t exact = RecordingBufferLimits::CAPACITY - 20 - 4 - 1;
        profileMarkerString(true, {tooBig.c_str(), exact});
        EXPECT_EQ(threadLocalProfilingContext->buffer.used, RecordingBufferLimits::CAPACITY);
    });
}

// Both writers stay alive while the main thread sweeps, so the data buffers seen here come from
// sync() and not from thread exit.
TEST_F(ProfilingRecordingTest, SyncSubmitsOnlyAfterFlushAndQueuesOneFlushAfterTheBuffers) {
    engine->enableFilter("FramesCPU");
    std::promise<void> recorded[2], release;
    std::shared_future<void> released = release.get_future().share();
    std::uint32_t tids[2] = {};
    bool hasFreshBuffer[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop variable moves on while the thread is
        // running. The id is stored before the promise is set, which lets the main thread read it
        // without a join.
        threads.emplace_back([&, i] {
            tids[i] = gettidNow();
            profileMarkerString(true, {"work", 4});
            recorded[i].set_value();
            released.wait();
            // Checked after the sweep: the thread must have been given an empty block in exchange,
            // not left without one.
            hasFreshBuffer[i] =
                threadLocalProfilingContext->buffer.hasData() && threadLocalProfilingContext->buffer.used == 0;
        });
    }
    for (auto& promise : recorded)
        promise.get_future().wait();

    engine->sync();
    engine->sync();
    ASSERT_TRUE(fence());
    EXPECT_TRUE(capture->realEvents().empty()) << "sync without flush submitted something";
    capture->clear();

    engine->flush();
    engine->sync();
    ASSERT_TRUE(fence());
    auto events = capture->realEvents();
    // One data buffer per writer, then a single Flush behind them, so whoever handles the Flush
    // has already received all the data it covers.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, RecordingBufferKind::Data);
    EXPECT_EQ(events[1].kind, RecordingBufferKind::Data);
    EXPECT_EQ(events[2].kind, RecordingBufferKind::Flush);
    for (auto tid : tids)
        EXPECT_EQ(recordsOfThread(tid).size(), 2u);  // thread name and marker

    release.set_value();
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(hasFreshBuffer[0]);
    EXPECT_TRUE(hasFreshBuffer[1]);
}

// Disabling the last enabled filter ends the session, and the next sync() closes it without an
// explicit flush(). Only the last two events are checked, since others may come before them.
TEST_F(ProfilingRecordingTest, EndSessionThenSyncQueuesFlushThenClose) {
    engine->enableFilter("FramesCPU");
    engine->disableFilter("FramesCPU");
    engine->sync();
    ASSERT_TRUE(fence());
    auto events = capture->realEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].kind, RecordingBufferKind::Flush);
    EXPECT_EQ(events.back().kind, RecordingBufferKind::Close);
}

TEST_F(ProfilingRecordingTest, SweepWaitsForARecordBeingWritten) {
    engine->enableFilter("FramesCPU");
    std::promise<void> reserved, finish;
    std::uint32_t tid = 0;
    std::thread writer([&] {
        tid = gettidNow();
        profileMarkerString(true, {"first", 5});
        // The reservation covers "complete" plus its terminator, 9 bytes. From here until the
        // string is written the buffer holds an unfinished record.
        ProfilingMarker marker(1, 9);
        ASSERT_TRUE(marker);
        reserved.set_value();
        finish.get_future().wait();
        marker.writeString("complete", 8);
    });
    reserved.get_future().wait();
    // The async policy is needed: a deferred task would not run at all, and wait_for() would then
    // report deferred instead of timeout.
    auto sweep = std::async(std::launch::async, [&] {
        engine->flush();
        engine->sync();
    });
    // The sweep must not take the buffer while the record is half written.
    EXPECT_EQ(sweep.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    finish.set_value();
    sweep.get();
    writer.join();
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].fields[0].text, "complete");
}

TEST_F(ProfilingRecordingTest, ConcurrentSweepsOnlySeeCompleteRecords) {
    engine->enableFilter("FramesCPU");
    std::atomic<bool> stop{false};
    std::uint32_t tid = 0;
    std::atomic<int> written{0};
    std::thread writer([&] {
        tid = gettidNow();
        // Writes at least 1000 records even if the sweeps finish early, and stops at 200000 if
        // they are slow, which bounds the memory captured.
        while (written < 1000 || (!stop.load() && written < 200000)) {
            profileMarkerString(true, {"payload-text-0123456789", 23});
            ++written;
        }
    });
    // Holds the sweeps back until the writer has a context and a buffer, so that they really
    // compete with it.
    while (written == 0)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        engine->flush();
        engine->sync();
    }
    stop = true;
    // Sweeps and the writer raced; every record must still be whole.
    writer.join();
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    // The extra one is the thread name record. An exact match means that no sweep lost or doubled
    // a record.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(written.load()) + 1);
    for (std::size_t i = 1; i < records.size(); ++i)
        ASSERT_EQ(records[i].fields[0].text, "payload-text-0123456789");
}

TEST_F(ProfilingRecordingTest, ScopeOfADisallowedFilterRecordsNothing) {
    engine->enableFilter("FramesCPU");
    std::uint32_t tid = 0;
    onThread("gated", [&] {
        tid = gettidNow();
        { BV_PROFILE_SCOPE(ProfilingFilter::DetailedGPU); }
        { BV_PROFILE_SCOPE(ProfilingFilter::FramesCPU); }
    });
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    ASSERT_EQ(records.size(), 3u);  // thread name, Begin, End of the FramesCPU scope
    EXPECT_TRUE(records[1].isCommand(0, MarkerCommand::Begin));
    EXPECT_TRUE(records[2].isCommand(0, MarkerCommand::End));
    // The scope's text contains the enclosing function's name, and GoogleTest builds the test name
    // into that; a search avoids depending on the rest of the signature.
    EXPECT_NE(records[1].fields[1].text.find("ScopeOfADisallowedFilterRecordsNothing"), std::string::npos);

    // Recording nothing, a disabled scope still stamps its start time.
    ProfilingMarkerScope off(false, "off");
    EXPECT_EQ(off.startTime(), 0);
    off.begin();
    EXPECT_GT(off.startTime(), 0);
}

// Scopes close in reverse order, so records 1 to 4 are load begin, decode begin, decode end, load
// end.
TEST_F(ProfilingRecordingTest, AsyncScopesRecordIdsAndStatsSessions) {
    engine->enableFilter("FramesCPU");
    std::uint32_t tid = 0;
    std::int64_t first = 0, second = 0;
    onThread("async", [&] {
        tid = gettidNow();
        first = engine->startScopeAsync(true, "load", 4);
        second = engine->startScopeAsyncWithStats(true, "decode", 6, 77);
        engine->endScopeAsyncWithStats(true, "decode", 6, second, 77);
        engine->endScopeAsync(true, "load", 4, first);
    });
    // Ids are odd and go up in steps of two, for example 5 and then 7.
    EXPECT_EQ(second, first + 2);
    EXPECT_EQ(first % 2, 1);
    ASSERT_TRUE(fence());
    auto records = recordsOfThread(tid);
    ASSERT_EQ(records.size(), 5u);
    const ParsedRecord& begin = records[1];
    // Header 20, four type tags 16, the AsyncId command 4, then 17 for the id (8), the Begin
    // command (4) and "load" with terminator (5): 57 in total.
    EXPECT_EQ(begin.size, 20u + 4 * 4 + 4 + 17);
    EXPECT_TRUE(begin.isCommand(0, MarkerCommand::AsyncId));
    EXPECT_EQ(begin.fields[1].value, first);
    EXPECT_TRUE(begin.isCommand(2, MarkerCommand::Begin));
    const ParsedRecord& withStats = records[2];
    ASSERT_EQ(withStats.fields.size(), 6u);
    // The stats pair sits between the async id and the boundary, which moves Begin or End from
    // field 2 to field 4.
    EXPECT_TRUE(withStats.isCommand(2, MarkerCommand::StatsId));
    EXPECT_EQ(withStats.fields[3].value, 77);
    EXPECT_EQ(withStats.fields[5].text, "decode");
    EXPECT_TRUE(records[3].isCommand(4, MarkerCommand::End));
    EXPECT_TRUE(records[4].isCommand(2, MarkerCommand::End));
    EXPECT_EQ(records[4].fields[1].value, first);
}

TEST_F(ProfilingRecordingTest, FlushMarkerIsWrittenOnlyWhenNativeCpuIsOn) {
    // NativeCPU is not allowed in this program, so flush records nothing.
    engine->enableAllFilters();
    std::uint32_t tid = 0;
    onThread("flusher", [&] {
        tid = gettidNow();
        // Gives the thread a context first, so a flush marker would have somewhere to go and would
        // show up as a third record.
        profileMarkerString(true, {"m", 1});
        engine->flush();
    });
    ASSERT_TRUE(fence());
    EXPECT_EQ(recordsOfThread(tid).size(), 2u);
}

}  // namespace
}  // namespace BV
