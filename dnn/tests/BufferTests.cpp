/*
 * Exercises Buffer and Dimensions on small arrays whose contents can be checked by eye. The main
 * concern is ownership: when a buffer borrows the caller's memory, when it copies, and when a
 * resize moves it to storage of its own. Other tests cover the layout conversions, the expansion
 * of codebook indices and the refusal of sizes that are negative or too large.
 */
#include "dnn/Buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace dnn {
namespace {

std::vector<float> floats(const Buffer& b) {
    return std::vector<float>(b.as<float>(), b.as<float>() + b.elementCount());
}

TEST(BufferTest, EveryTypeHasItsElementSizeAndRankZeroStillOwnsSpareBytes) {
    const struct {
        DataType type;
        std::int64_t bytes;
    } cases[] = {
        {DataType::HALF, 12}, {DataType::FLOAT, 24}, {DataType::INT, 24}, {DataType::UINT8, 6}, {DataType::UINT16, 12}};
    for (const auto& c : cases) {
        Buffer b(Dimensions{2, 3}, c.type);
        EXPECT_EQ(b.byteSize(), c.bytes);
        EXPECT_TRUE(b.ownsData);
    }
    // No dimensions count as zero elements, yet the data pointer is not null, so code that takes
    // the address needs no special case.
    Buffer empty(Dimensions{}, DataType::FLOAT);
    EXPECT_EQ(empty.elementCount(), 0);
    EXPECT_NE(empty.data, nullptr);
}

// Sizes from a model may be hostile: their product is answered as far past any
// storage limit, with its sign, and never overflows.
TEST(BufferTest, ElementCountsOfHugeSizesStayPastTheLimitWithoutOverflowing) {
    constexpr std::int64_t LIMIT = std::int64_t{1} << 40;
    // The true product is near 2^93 and fits no 64-bit integer, so only its side of the limit is
    // tested, not a value.
    EXPECT_GT((dnn::Dimensions{2147483647, 2147483647, 2147483647}.elementCount()), LIMIT);
    EXPECT_LT((dnn::Dimensions{-1342177281, 2147483647, 2147483647}.elementCount()), -LIMIT);
    EXPECT_EQ((dnn::Dimensions{1024, 1024, 4}.elementCount()), 4194304);
}

TEST(BufferTest, WrappingBorrowsWithoutCopyAndCopyingDetaches) {
    std::vector<float> memory = {1, 2, 3, 4};
    {
        Buffer borrowed(Dimensions{4}, memory.data(), false);
        EXPECT_FALSE(borrowed.ownsData);
        EXPECT_EQ(borrowed.as<float>(), memory.data());
        Buffer copied(Dimensions{4}, memory.data(), true);
        // The write separates the two kinds: the borrowing buffer now sees 9, the copy keeps 1.
        memory[0] = 9;
        EXPECT_EQ(copied.as<float>()[0], 1);
        Buffer assigned;
        // Assignment copies the elements even from a borrowing buffer. It takes the 9 written
        // before it and misses the 8 written after.
        assigned = borrowed;
        memory[1] = 8;
        EXPECT_EQ(floats(assigned), (std::vector<float>{9, 2, 3, 4}));
        EXPECT_TRUE(assigned.ownsData);
    }
    EXPECT_EQ(memory, (std::vector<float>{9, 8, 3, 4}));  // the borrowed memory outlived its buffers untouched

    int ints[2] = {1, 2};
    unsigned char bytes[2] = {1, 2};
    EXPECT_EQ(Buffer(Dimensions{2}, ints, false).dataType, DataType::INT);
    EXPECT_EQ(Buffer(Dimensions{2}, bytes, false).maxValue, 255.0f);
}

TEST(BufferTest, ResizeKeepsStorageOfEqualByteSizeAndReallocatesOtherwise) {
    std::vector<float> memory(6, 1.0f);
    Buffer b(Dimensions{2, 3}, memory.data(), false);
    // 24 bytes replace 2 x 3 floats, also 24 bytes, so the borrowed memory stays in use under the
    // new type.
    b.resize(Dimensions{24}, DataType::UINT8);
    EXPECT_EQ(b.as<float>(), memory.data());
    EXPECT_FALSE(b.ownsData);
    b.minValue = 0;
    // 2 x 4 floats need 32 bytes, so the buffer allocates and lets go of the borrowed memory. The
    // new storage also resets minValue to the smallest normal float.
    b.resize(Dimensions{2, 4}, DataType::FLOAT);
    EXPECT_NE(b.as<float>(), memory.data());
    EXPECT_TRUE(b.ownsData);
    EXPECT_EQ(b.minValue, 1.17549435e-38f);
    EXPECT_EQ(memory, std::vector<float>(6, 1.0f));
}

TEST(BufferTest, LayoutConversionTransposeAndView) {
    // Two channels of three cells, 0 1 2 and 3 4 5, interleave to 0 3 1 4 2 5.
    float values[] = {0, 1, 2, 3, 4, 5};
    Buffer b(Dimensions{1, 2, 1, 3}, values, true);
    b.format = Buffer::NCHW;
    b.toNHWC();
    EXPECT_EQ(b.dims, (Dimensions{1, 1, 3, 2}));
    EXPECT_EQ(b.format, Buffer::NHWC);
    EXPECT_EQ(floats(b), (std::vector<float>{0, 3, 1, 4, 2, 5}));
    b.toNHWC();  // already NHWC: unchanged
    EXPECT_EQ(floats(b), (std::vector<float>{0, 3, 1, 4, 2, 5}));
    b.toNCHW();
    EXPECT_EQ(b.dims, (Dimensions{1, 2, 1, 3}));
    EXPECT_EQ(floats(b), (std::vector<float>{0, 1, 2, 3, 4, 5}));

    unsigned char codes[] = {0, 1, 2, 3, 4, 5};
    Buffer q(Dimensions{1, 1, 3, 2}, codes, false);  // NHWC by default
    // The conversion writes back into the borrowed array: the cells (0, 1), (2, 3), (4, 5) become
    // the planes 0 2 4 and 1 3 5.
    q.toNCHW();
    EXPECT_EQ(std::vector<unsigned char>(codes, codes + 6), (std::vector<unsigned char>{0, 2, 4, 1, 3, 5}));

    float m[] = {1, 2, 3, 4, 5, 6};
    Buffer t(Dimensions{2, 3}, m, true);
    t.transpose();
    EXPECT_EQ(t.dims, (Dimensions{3, 2}));
    EXPECT_EQ(floats(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    t.name = "conv1";
    // The view is the caller's to delete. It shares the data of t, which must still be readable
    // afterwards.
    Buffer* v = t.view();
    EXPECT_EQ(v->name, "conv1 (view)");
    EXPECT_EQ(v->data, t.data);
    delete v;
    EXPECT_EQ(floats(t)[0], 1);
}

TEST(BufferTest, CodebookExpansionChecksCountAndIndices) {
    const float table[] = {0.5f, 1.5f, 2.5f};
    // Three indices cannot fill four elements; in the next case index 3 lies past a table of three
    // entries.
    EXPECT_THROW(Buffer(Dimensions{2, 2}, table, std::vector<unsigned char>{0, 1, 2}, 3), std::runtime_error);
    EXPECT_THROW(Buffer(Dimensions{2}, table, std::vector<unsigned char>{0, 3}, 3), std::runtime_error);
    Buffer b(Dimensions{2, 2}, table, std::vector<unsigned char>{0, 2, 1, 2}, 3);
    EXPECT_EQ(floats(b), (std::vector<float>{0.5f, 2.5f, 1.5f, 2.5f}));
}

TEST(BufferTest, SizesAreCheckedInSixtyFourBitsBeforeAllocating) {
    // 65536 x 65536 wraps to 0 in 32 bits; a negative size must not become a small allocation.
    EXPECT_THROW(Buffer(Dimensions{65536, 65536}, DataType::FLOAT), std::runtime_error);
    EXPECT_THROW(Buffer(Dimensions{-1, 4}, DataType::FLOAT), std::runtime_error);
    // 2^30 * 2 = 2^31 is one more than the largest 32-bit int.
    EXPECT_THROW(Buffer(Dimensions{1 << 30, 2}, DataType::UINT8), std::runtime_error);
    Buffer b(Dimensions{4}, DataType::FLOAT);
    EXPECT_THROW(b.resize(Dimensions{-2, 2}, DataType::FLOAT), std::runtime_error);
    EXPECT_THROW((Dimensions{1, 2, 3, 4, 5, 6}), std::runtime_error);
}

}  // namespace
}  // namespace dnn
