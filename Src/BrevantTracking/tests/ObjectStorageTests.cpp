// The objects' field blocks and value tables come back to their recyclers: a
// frame's objects, made with values and dropped again, allocate nothing once
// warm, and a record past the recycled sizes still gets a block of its own.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Data/internal/RecycledBlocks.h"
#include "Src/BrevantTracking/tests/TestClasses.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;
using BV::Testing::DerivedSample;
using BV::Testing::Sample;

std::vector<AttachedProperty> properties(int count) {
    static std::deque<std::string> names;  // descriptors keep the name texts
    std::vector<AttachedProperty> made;
    for (int i = 0; i < count; ++i) {
        names.push_back("Stored" + std::to_string(names.size()));
        made.push_back(Detail::makeAttachedProperty<Sample, int>(names.back().c_str(), PropertyFlags::ORDINARY, 0));
    }
    return made;
}

// A frame's worth: objects of a base and a derived class, their tables grown
// past a few values, dropped at the end (fewer values than their own
// recycler keeps).
void frame(const std::vector<AttachedProperty>& values) {
    std::array<Sample, 4> samples;
    std::array<DerivedSample, 8> derived;
    for (Sample& sample : samples)
        for (std::size_t i = 0; i < values.size(); ++i)
            Detail::writeValue(sample, values[i], static_cast<int>(i));
    for (DerivedSample& d : derived)
        Detail::writeValue(d, values[0], 1);
    EXPECT_EQ(Detail::readValue<int>(samples[3], values.back()), static_cast<int>(values.size() - 1));
}

TEST(ObjectStorage, AFramesObjectsAllocateNothingOnceWarm) {
    const std::vector<AttachedProperty> values = properties(12);
    frame(values);
    EXPECT_EQ(QuorTesting::allocationsOf([&] { frame(values); }), 0u);
}

TEST(ObjectStorage, BlocksPastTheRecycledSizesComeFromTheHeap) {
    namespace Blocks = Detail::RecycledBlocks;
    EXPECT_EQ(Blocks::capacityFor(1), Blocks::SMALLEST_BYTES);
    EXPECT_EQ(Blocks::capacityFor(72), 128u);
    EXPECT_EQ(Blocks::capacityFor(Blocks::LARGEST_BYTES), Blocks::LARGEST_BYTES);
    EXPECT_EQ(Blocks::capacityFor(Blocks::LARGEST_BYTES + 1), Blocks::LARGEST_BYTES + Blocks::ALIGN);
    const std::size_t large = Blocks::LARGEST_BYTES * 3;
    void* block = Blocks::take(large);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % Blocks::ALIGN, 0u);
    std::memset(block, 1, large);
    Blocks::give(block, Blocks::capacityFor(large));
    // Given back and taken again: the same block, no allocation.
    void* small = Blocks::take(100);
    Blocks::give(small, Blocks::capacityFor(100));
    QuorTesting::AllocationCounter counter;
    EXPECT_EQ(Blocks::take(100), small);
    EXPECT_EQ(counter.allocations(), 0u);
    Blocks::give(small, Blocks::capacityFor(100));
}

}  // namespace
