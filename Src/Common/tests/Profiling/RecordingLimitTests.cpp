#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Src/Common/Profiling/ProfilingContext.h"
#include "Src/Common/Profiling/ProfilingEngine.h"

using namespace BV;

// Without a daemon recycling blocks, submitted blocks pile up on the recording
// queue: each full block is queued and a new one allocated, and no record is dropped.
TEST(ProfilingBuffers, RecordingGrowsByABlockPerQueuedBufferAndDropsNothing) {
    constexpr int RECORDS = 8;
    constexpr std::uint32_t LARGE = RecordingBufferLimits::CAPACITY / 2 + 1;  // one per block
    ProfilingEngine engine;
    std::vector<bool> written;
    std::thread thread([&] {
        ProfilingContext::current().engine = &engine;  // its last block goes to the queue at thread exit
        for (int i = 0; i < RECORDS; ++i) {
            std::byte* at = engine.getMarkerAndAdvanceBuffer(LARGE);
            written.push_back(at != nullptr);
            if (at)
                ProfilingContext::current().lock.unlock();  // what a finished record does
        }
    });
    thread.join();
    ASSERT_EQ(written, std::vector<bool>(RECORDS, true));
    // Every block is on the queue, holding its one record.
    for (int i = 0; i < RECORDS; ++i) {
        RecordingBuffer queued = engine.popRecordingBuffer();
        EXPECT_EQ(queued.used, LARGE) << i;
        engine.addBufferToFreeList(queued);
    }
}
