#include <gtest/gtest.h>

#include <thread>

#include "Src/Common/Profiling/ProfilingContext.h"
#include "Src/Common/Profiling/ProfilingEngine.h"

using namespace BV;

// Without a daemon recycling blocks, submitted blocks pile up: past the limit records are
// dropped instead of allocating more.
TEST(ProfilingBuffers, RecordingStopsAtTheBlockLimitInsteadOfGrowing) {
    ProfilingEngine engine;
    engine.setBlockLimit(2);
    std::vector<bool> written;
    std::thread thread([&] {
        constexpr std::uint32_t LARGE = RecordingBufferLimits::CAPACITY / 2 + 1;  // one per block
        for (int i = 0; i < 4; ++i) {
            std::byte* at = engine.getMarkerAndAdvanceBuffer(LARGE);
            written.push_back(at != nullptr);
            if (at)
                ProfilingContext::current().lock.unlock();  // what a finished record does
        }
    });
    thread.join();
    EXPECT_EQ(written, (std::vector<bool>{true, true, false, false}));

    RecordingBuffer control = engine.getBufferFromFreeList();
    EXPECT_TRUE(control.hasData()) << "control requests still get their block";
    engine.addBufferToFreeList(control);
}
