#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"
#include "Src/BrevantTracking/ComputationGraph/tests/TestHelpers.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "testing/allocation/AllocationCounter.h"

namespace BV::CG {
namespace {

using Testing::bytes;
using Testing::floats;
using Testing::hex;

TEST(TensorSizes, SizeInBytesByCodeAndDimensions) {
    struct Case {
        std::vector<int> dims;
        std::uint32_t code;
        std::int64_t size;
    };
    Case const cases[] = {
        {{}, 0x18, 4},
        {{2, 3}, 0x18, 24},
        {{2, 3}, 0x28, 48},
        {{2, 3}, 0x19, 48},
        {{5}, TypeCodes::VOID, 0},
        {{5}, TypeCodes::UNKNOWN, 0},
        {{0, 7}, 0x18, 0},
        {{3}, 0x13, 0},
        {{-1, 3}, 0x18, -1},
        {{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 0x18, -1},
        {{1 << 30, 1 << 30, 4}, 0x18, -1},
        {{65536, 65536}, 0x18, std::int64_t{1} << 34},
        {{2, 3}, 0x118, 24},  // bits 8 and up play no part in the size
    };
    for (Case const& c : cases)
        EXPECT_EQ(AnyTensor(c.dims, c.code).sizeInBytes(), c.size) << c.code;
    EXPECT_EQ(typeName(0x18), "float32_t");
    EXPECT_EQ(typeName(0x28), "Point<float32_t>");
    EXPECT_EQ(typeName(0), "void");
    EXPECT_EQ(typeName(TypeCodes::UNKNOWN), "");
}

TEST(TensorStorage, CopiesAliasUntilReallocatedAndCloneOwnsItsBytes) {
    AnyTensor a = floats({2}, {1, 2});
    AnyTensor b = a;
    b.dataAs<float>()[0] = 7;
    EXPECT_EQ(a.dataAs<float>()[0], 7);
    b.allocateStorage();
    b.dataAs<float>()[0] = 9;
    EXPECT_EQ(a.dataAs<float>()[0], 7);

    float borrowed[2] = {3, 4};
    AnyTensor view({2}, TypeCodes::FLOAT);
    view.setData(borrowed);
    AnyTensor owned = view.clone();
    borrowed[0] = 0;
    EXPECT_EQ(owned.dataAs<float>()[0], 3);

    float const values[3] = {1, 2, 3};
    AnyTensor copied({3}, values);
    EXPECT_EQ(copied.typeCode(), TypeCodes::FLOAT);
    EXPECT_NE(copied.data(), static_cast<void const*>(values));
    EXPECT_EQ(copied.dataAs<float>()[2], 3);

    AnyTensor shared = owned;
    shared.resetStorage();
    EXPECT_EQ(shared.data(), nullptr);
    EXPECT_EQ(owned.dataAs<float>()[1], 4);
}

// Storage is 16-byte aligned in whole 16-byte units; tensors up to 16 KB made and dropped
// every run take recycled blocks (storage, dimension list, owner) and no heap once warm.
TEST(TensorStorage, AlignedWholeUnitsRecycledOnceWarm) {
    struct Case {
        int floats;
        bool recycled;
    };
    Case const cases[] = {{0, true}, {1, true}, {17, true}, {4096, true}, {4097, false}};
    for (Case const& c : cases) {
        auto make = [&c] {
            AnyTensor tensor({c.floats}, TypeCodes::FLOAT);
            tensor.allocateStorage();
            // The whole last unit is the tensor's: the sanitizer sees a write past it.
            std::size_t bytes = (static_cast<std::size_t>(c.floats) * sizeof(float) + 15) / 16 * 16;
            std::memset(tensor.data(), 0, bytes);
            return reinterpret_cast<std::uintptr_t>(tensor.data()) % 16;
        };
        EXPECT_EQ(make(), 0u) << c.floats;
        QuorTesting::AllocationCounter allocations;
        for (int i = 0; i < 4; ++i)
            make();
        EXPECT_EQ(allocations.allocations() == 0, c.recycled) << c.floats;
    }
}

TEST(TensorRecords, ByteExactAndRoundTrip) {
    struct Case {
        AnyTensor tensor;
        char const* expected;
    };
    Case const cases[] = {
        {AnyTensor({}, 0x18), "18 00 00"},
        {floats({}, {1.0f}), "18 00 01 00 00 80 3F"},
        {AnyTensor({3, BV::dynamic_size}, TypeCodes::VOID), "00 02 03 FF FF FF FF FF FF FF FF FF 01"},
        {AnyTensor(TypeCodes::UNKNOWN), "FF FF FF FF 0F 00 00"},
    };
    for (Case const& c : cases) {
        IO::MemoryStream out;
        serialize(out, c.tensor);
        EXPECT_EQ(hex(out), c.expected);
        out.rewind();
        AnyTensor back;
        ASSERT_TRUE(deserialize(out, back)) << c.expected;
        EXPECT_EQ(back.typeCode(), c.tensor.typeCode());
        EXPECT_EQ(back.dimensions(), c.tensor.dimensions());
        EXPECT_EQ(back.data() != nullptr, c.tensor.data() != nullptr);
        if (c.tensor.data()) {
            EXPECT_EQ(std::memcmp(back.data(), c.tensor.data(), c.tensor.sizeInBytes()), 0);
        }
    }
}

// A type code is kept as its low 32 bits, and a record may list any number of dimensions.
TEST(TensorRecords, WideCodesAndManyDimensionsAreRead) {
    std::vector<unsigned char> wide = bytes("FF FF FF FF FF 01 00 00");
    IO::MemoryStream in(wide.data(), static_cast<int>(wide.size()));
    AnyTensor tensor;
    ASSERT_TRUE(deserialize(in, tensor));
    EXPECT_EQ(tensor.typeCode(), TypeCodes::UNKNOWN);

    // A code whose low 32 bits are zero is a tensor without elements, as its writer wrote
    // it: no data flag follows, so the next record's first byte stays unread.
    std::vector<unsigned char> noElements = bytes("80 80 80 80 10 00 2A");
    IO::MemoryStream voidIn(noElements.data(), static_cast<int>(noElements.size()));
    AnyTensor none;
    ASSERT_TRUE(deserialize(voidIn, none));
    EXPECT_EQ(none.typeCode(), TypeCodes::VOID);
    EXPECT_EQ(voidIn.position(), 6);

    AnyTensor many(std::vector<int>(65, 1), TypeCodes::VOID);
    IO::MemoryStream out;
    serialize(out, many);
    out.rewind();
    AnyTensor back;
    ASSERT_TRUE(deserialize(out, back));
    EXPECT_EQ(back.dimensions(), many.dimensions());
}

TEST(TensorRecords, RefusesShortAndImpossibleRecords) {
    char const* const bad[] = {
        "18 00 01 00 00 80",                          // data cut short
        "18 01",                                      // dimension missing
        "18 00",                                      // flag missing
        "18 01 FF FF FF FF FF FF FF FF FF 01 01",     // data with an unknown extent
        "18 02 FF FF FF FF 07 FF FF FF FF 07 01 00",  // 2^62 bytes claimed
        "80 80 80 80 80 80 80 80 80 80 80 01",        // varint longer than ten bytes
        "00 FF FF FF FF FF FF FF FF 7F 01 02",        // far more dimensions than the record holds
    };
    for (char const* text : bad) {
        std::vector<unsigned char> record = bytes(text);
        IO::MemoryStream in(record.data(), static_cast<int>(record.size()));
        AnyTensor tensor;
        EXPECT_FALSE(deserialize(in, tensor)) << text;
    }
}

}  // namespace
}  // namespace BV::CG
