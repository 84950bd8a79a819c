// The uniform ring: aligned slices in chunks, a chunk per command buffer, chunks free
// again once their command buffer completed, and values larger than a chunk.

#include "Src/Diorel/Rendering/MtlRenderer/MtlUniformRing.h"
#include "Src/Diorel/Rendering/MtlRenderer/tests/MtlBackendTest.h"
#include "platform/metal/MetalDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using BV::Diorel::Rendering::MtlUniformRing;

class MtlUniformRingTest : public BV::Testing::MtlBackendTest {};

TEST_F(MtlUniformRingTest, SlicesStayUntilTheirCommandBufferCompleted) {
    auto device = Mtl::Device::systemDefault();
    const std::size_t alignment = device->uniformBufferOffsetAlignment();
    // Room for exactly four aligned slices per chunk.
    MtlUniformRing ring(device, 4 * alignment);
    const auto read = [](const MtlUniformRing::Slice& slice) {
        int value = 0;
        std::memcpy(&value, static_cast<const char*>((*slice.buffer)->contents()) + slice.offset, sizeof value);
        return value;
    };
    std::vector<MtlUniformRing::Slice> slices;
    for (int i = 0; i < 6; ++i)
        slices.push_back(ring.write(1, &i, sizeof i));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slices[i].offset % alignment, 0u) << i;
        EXPECT_EQ(read(slices[i]), i) << "no slice overwrote another";
    }
    EXPECT_EQ(slices[4].offset, 0u) << "the fifth slice opens a second chunk";
    EXPECT_EQ(ring.chunkCount(), 2u);

    // Command buffer 2 takes a chunk of its own while 1 may still read its two.
    const int two = 20;
    const auto second = ring.write(2, &two, sizeof two);
    EXPECT_EQ(ring.chunkCount(), 3u);
    EXPECT_EQ(ring.busyChunkCount(), 3u);
    EXPECT_EQ(read(slices[5]), 5);
    EXPECT_NE(ring.serialOf(2), ring.serialOf(3)) << "each command buffer writes under a serial of its own";

    // Once 1 completed its chunks serve the next buffers: no new chunk.
    ring.retire(1);
    EXPECT_EQ(ring.busyChunkCount(), 1u);
    const int four = 40;
    const auto reused = ring.write(4, &four, sizeof four);
    EXPECT_EQ(ring.chunkCount(), 3u);
    EXPECT_EQ(read(reused), 40);
    EXPECT_EQ(read(second), 20) << "the chunk of a buffer still running is left alone";

    // A value larger than a chunk gets a chunk of its size.
    std::vector<int> large(4 * alignment / sizeof(int) + 1, 7);
    const auto big = ring.write(4, large.data(), large.size() * sizeof(int));
    EXPECT_EQ(big.offset, 0u);
    EXPECT_GE((*big.buffer)->length(), large.size() * sizeof(int));
    EXPECT_EQ(
        std::memcmp(static_cast<const char*>((*big.buffer)->contents()), large.data(), large.size() * sizeof(int)), 0);
}

}  // namespace
