/*
 * Checks the buffer helpers for text, quantization, comparison, views and blocks, files, half
 * floats and random fills against exact strings, codes and values. The tests build small float or
 * code buffers, call one helper and compare what comes back, often with element values equal to
 * their positions so that a wrong offset shows. They share no buffers, but some touch process-wide
 * state: the global locale, the captured stderr and the random generator behind rand. Arrays and
 * buffers handed out as raw pointers go into a unique_ptr, because the caller has to free them.
 */
#include "dnn/BufferDiagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

#include "dnn/tests/NodeHarness.h"
#include "testing/base/TempFolder.h"

namespace dnn {
namespace {

using namespace dnn::testing;

// Element i holds i + 1, so printed numbers reveal the order in which elements are visited. A
// count of 0 or less gives an empty vector.
std::vector<float> upTo(int n) {
    std::vector<float> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(static_cast<float>(i));
    return v;
}

TEST(BufferTextTest, NestedBracketsWithFixedDecimals) {
    EXPECT_EQ(Buffer().ToString(2), "[]");
    EXPECT_EQ(floatBuffer(Dimensions{3}, {1.5f, 2.25f, -3})->ToString(2), "[1.50, 2.25, -3.00]");
    // Rows are separated by a newline plus one space for each bracket still open, which keeps the
    // columns aligned.
    EXPECT_EQ(floatBuffer(Dimensions{2, 3}, upTo(6))->ToString(2), "[[1.00, 2.00, 3.00]\n [4.00, 5.00, 6.00]]");
    // With 1, 3 and 2 the helper prints just the inner row that begins at element 3, whose value
    // is 4, with two decimals.
    EXPECT_EQ(floatBuffer(Dimensions{2, 3}, upTo(6))->ToStringHelper(1, 3, 2), "[4.00, 5.00, 6.00]");
    // Between outer blocks comes an empty line, and rows inside a block are indented by two
    // spaces.
    EXPECT_EQ(floatBuffer(Dimensions{2, 2, 2}, upTo(8))->ToString(1),
              "[[[1.0, 2.0]\n  [3.0, 4.0]]\n\n [[5.0, 6.0]\n  [7.0, 8.0]]]");
    // Streaming takes no precision argument and prints five decimals.
    std::ostringstream stream;
    stream << *floatBuffer(Dimensions{1}, {0.5f});
    EXPECT_EQ(stream.str(), "[0.50000]");
    // Codes are not floats: the text utilities refuse them.
    EXPECT_THROW(codeBuffer(Dimensions{2}, {1, 2}, 1.0f, 0)->ToString(2), std::runtime_error);
}

TEST(BufferQuantizeTest, LevelsAndCodes) {
    struct Case {
        std::vector<float> values;
        int bits;
        // Expected floats after rounding to steps of range / 2^bits. With 2 bits on 0..3 the step
        // is 0.75: 1 is 1.33 steps and becomes 0.75, 2 is 2.67 steps and becomes 2.25.
        std::vector<float> inPlace;
        // The codes scale by 256 / range and stop at 255: on 0..3 the value 2 gives 170.67, so
        // 171, and 3 gives 256, kept at 255. A range of zero, as in {5, 5}, gives code 0
        // throughout.
        std::vector<int> codes;  // of quantize_buffer with 8 bits
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 2, {0, 0.75f, 2.25f, 3}, {0, 85, 171, 255}},
        {{0, 0.4f, 1}, 1, {0, 0.5f, 1}, {0, 102, 255}},
        {{5, 5}, 2, {5, 5}, {0, 0}},
        // One level over the whole range: values round to its ends.
        {{0, 1, 2}, 0, {0, 2, 2}, {0, 128, 255}},
        {{0, 16, 32, 48}, 30, {0, 16, 32, 48}, {0, 85, 171, 255}},
    };
    for (const Case& t : cases) {
        auto b = floatBuffer(Dimensions{static_cast<int>(t.values.size())}, t.values);
        float m = 0, M = 0;
        unsigned char* data = nullptr;
        std::size_t size = 0;
        // The codes are taken first, since quantize below overwrites the floats they are computed
        // from.
        quantize_buffer(*b, 8, &m, &M, &data, &size);
        std::unique_ptr<unsigned char[]> owned(data);
        ASSERT_EQ(size, t.values.size());
        EXPECT_EQ(std::vector<int>(data, data + size), t.codes);
        b->quantize(t.bits);
        for (std::size_t i = 0; i < t.values.size(); ++i)
            EXPECT_FLOAT_EQ(b->as<float>()[i], t.inPlace[i]);
    }
    // 2 bits on 0..3: m 0, M 3, the top value reaching level 4 clamped to 3; 16 bits two bytes per code.
    auto b = floatBuffer(Dimensions{4}, {0, 1, 2, 3});
    // Starting at -1, a value that neither end of the range has, shows that the call really writes
    // both.
    float m = -1, M = -1;
    unsigned char* data = nullptr;
    std::size_t size = 0;
    quantize_buffer(*b, 16, &m, &M, &data, &size);
    // Ownership is taken before data is passed in again below, where the pointer is overwritten;
    // otherwise the first array would leak.
    std::unique_ptr<unsigned char[]> owned(data);
    EXPECT_EQ(size, 8u);
    std::uint16_t last = 0;
    // Bytes 6 and 7 are the last of four two-byte codes. Copying them avoids reading a byte array
    // through a wider pointer type.
    std::memcpy(&last, data + 6, 2);
    EXPECT_EQ(last, 65535);
    EXPECT_EQ(m, 0.0f);
    EXPECT_EQ(M, 3.0f);
    // A width of 2 bits yields no array: the pointer and the size still hold the 16-bit results
    // here and must be reset by the call.
    quantize_buffer(*b, 2, &m, &M, &data, &size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // Shifts by a negative count or to level 2^31 are undefined: refused.
    for (const int bits : {-1, 31})
        EXPECT_THROW(b->quantize(bits), std::runtime_error) << bits;
}

TEST(BufferCompareTest, ToleranceShapesAndTypes) {
    const auto a = floatBuffer(Dimensions{2}, {1.0f, 2.0f});
    EXPECT_TRUE(buffer_are_all_close(a.get(), floatBuffer(Dimensions{2}, {1.05f, 2.05f}).get(), 0.1f));
    ::testing::internal::CaptureStderr();
    // The differences are 0.05 and 0.5. One of two exceeds 0.1, hence 50%, and the mean runs over
    // both elements: 0.55 / 2 = 0.275.
    EXPECT_FALSE(buffer_are_all_close(a.get(), floatBuffer(Dimensions{2}, {1.05f, 2.5f}).get(), 0.1f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Buffers contained 50.000000% different values (1), mean delta = 0.275000\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(buffer_are_all_close(nullptr, a.get(), 0.1f));
    // Both hold two elements, but the ranks are 1 and 2, so equal element counts are not enough.
    EXPECT_FALSE(buffer_are_all_close(a.get(), floatBuffer(Dimensions{1, 2}, {1, 2}).get(), 0.1f));
    EXPECT_FALSE(buffer_are_all_close(a.get(), floatBuffer(Dimensions{3}, {1, 2, 3}).get(), 0.1f));
    EXPECT_FALSE(buffer_are_all_close(a.get(), codeBuffer(Dimensions{2}, {1, 2}, 1.0f, 0).get(), 0.1f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Buffer a is NULL\nBuffers have different numbers of dimensions\nBuffers are different sizes\n"
              "Buffers are not both float buffers\n");
}

TEST(BufferCompareTest, MessagesAndTextKeepADecimalPointUnderACommaLocale) {
    // Stands in for a user's locale without needing one installed on the machine.
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it with its last copy. Being unnamed, it changes
    // the default of C++ streams but leaves the C library's locale alone.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const auto a = floatBuffer(Dimensions{2}, {1.0f, 2.0f});
    ::testing::internal::CaptureStderr();
    const bool close = buffer_are_all_close(a.get(), floatBuffer(Dimensions{2}, {1.05f, 2.5f}).get(), 0.1f);
    const std::string message = ::testing::internal::GetCapturedStderr();
    const std::string text = a->ToString(2);
    // The old locale comes back before the first expectation, so neither a failure report nor a
    // later test runs with the comma. This is why the results above are stored first.
    std::locale::global(previous);
    EXPECT_FALSE(close);
    EXPECT_EQ(message, "Buffers contained 50.000000% different values (1), mean delta = 0.275000\n");
    EXPECT_EQ(text, "[1.00, 2.00]");
}

TEST(BufferRegionTest, ViewsAndSubregions) {
    std::vector<float> values(12);
    for (int i = 0; i < 12; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(i);
    const auto source = floatBuffer(Dimensions{3, 2, 2}, values);
    // Index 1 skips 2 * 2 = 4 elements, so the view starts at value 4. It borrows the memory, and
    // source has to outlive it.
    std::unique_ptr<Buffer> view(buffer_view_at_top_index(*source, 1));
    expectDims(*view, Dimensions{2, 2});
    EXPECT_FALSE(view->ownsData);
    EXPECT_EQ(view->as<float>()[0], 4.0f);
    EXPECT_EQ(view->name, "None");
    EXPECT_THROW(buffer_view_at_top_index(*source, 3), std::runtime_error);
    EXPECT_THROW(buffer_view_at_top_index(*source, -1), std::runtime_error);
    // Without later sizes the view is empty and starts at the source's data.
    const auto line = floatBuffer(Dimensions{3}, {1, 2, 3});
    const Buffer scalar;
    // The cast gives both list entries one type, which the loop needs to deduce the list. Index 5
    // lies past the three elements and still does not throw.
    for (const Buffer* low : {static_cast<const Buffer*>(line.get()), &scalar})
        for (const int index : {0, 2, 5}) {
            std::unique_ptr<Buffer> empty(buffer_view_at_top_index(*low, index));
            EXPECT_EQ(empty->dims.rank, 0);
            EXPECT_EQ(empty->data, low->data);
            EXPECT_FALSE(empty->ownsData);
        }
    // A true block: rows 1..2 and column 1 of every first index 0..1 of a (3, 3, 2) tensor.
    std::vector<float> bigger(18);
    for (int i = 0; i < 18; ++i)
        bigger[static_cast<std::size_t>(i)] = static_cast<float>(i);
    const auto cube = floatBuffer(Dimensions{3, 3, 2}, bigger);
    std::unique_ptr<Buffer> block(extract_subregion(*cube, Dimensions{0, 1, 1}, Dimensions{2, 2, 1}));
    // An element sits at 6 * i + 2 * row + column: (0, 1, 1) is 3, (0, 2, 1) is 5, and the next
    // first index adds 6 to both.
    EXPECT_EQ(valuesOf(*block), (std::vector<float>{3, 5, 9, 11}));
    EXPECT_TRUE(block->ownsData);
    // Start entries left out begin at 0, not before the data.
    std::unique_ptr<Buffer> tail(extract_subregion(*cube, Dimensions{2}, Dimensions{1, 2, 2}));
    EXPECT_EQ(valuesOf(*tail), (std::vector<float>{12, 13, 14, 15}));
    // Start 2 plus size 2 reaches 4 on a first dimension of 3.
    EXPECT_THROW(extract_subregion(*cube, Dimensions{2, 1, 0}, Dimensions{2, 2, 2}), std::runtime_error);
    EXPECT_THROW(extract_subregion(*cube, Dimensions{0, 0, -1}, Dimensions{1, 1, 1}), std::runtime_error);
}

TEST(BufferFileTest, BinaryRoundTripTextDumpAndRefusedFiles) {
    QuorTesting::TempFolder folder;
    // NAN compares unequal to itself, which is why the restored data is checked byte by byte.
    const auto source = floatBuffer(Dimensions{2, 3}, {1.5f, -2, 3.25f, 1e-8f, NAN, 6});
    buffer_dump_data_to_bin(*source, folder.file("b.bin"));
    const std::string bytes = QuorTesting::TempFolder::read(folder.file("b.bin"));
    ASSERT_EQ(bytes.size(), 4u + 24u);
    // The file opens with the element count, low byte first. The explicit length keeps the zero
    // bytes, which would otherwise end the string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x06\x00\x00\x00", 4));
    // The file stores a count but no shape, so the destination brings its own dimensions.
    Buffer restored(Dimensions{2, 3}, DataType::FLOAT);
    buffer_from_binary_file(folder.file("b.bin"), restored);
    EXPECT_EQ(std::memcmp(restored.data, source->data, 24), 0);
    // The count must fit the destination and the file.
    Buffer small(Dimensions{5}, DataType::FLOAT);
    EXPECT_THROW(buffer_from_binary_file(folder.file("b.bin"), small), std::runtime_error);
    // The header announces six floats but only four bytes, one float, follow.
    folder.write("short.bin", std::string("\x06\x00\x00\x00\x00\x00\x80\x3f", 8));
    EXPECT_THROW(buffer_from_binary_file(folder.file("short.bin"), restored), std::runtime_error);
    // Read as a signed 32-bit count, these bytes are -1.
    folder.write("negative.bin", std::string("\xff\xff\xff\xff", 4));
    EXPECT_THROW(buffer_from_binary_file(folder.file("negative.bin"), restored), std::runtime_error);
    EXPECT_EQ(thrownMessage([&] { buffer_from_binary_file(folder.file("missing.bin"), restored); }),
              folder.file("missing.bin") + " not found!");
    EXPECT_EQ(thrownMessage([&] { buffer_dump_data_to_bin(*source, folder.path() + "/no/such/b.bin"); }),
              "buffer_dump_data_to_bin(): " + folder.path() + "/no/such/b.bin cannot open!");

    std::vector<std::uint8_t> codes = {7, 200};
    // Codes are written as numbers, not as characters, with a space after each value.
    buffer_dump_data_to_txt(*codeBuffer(Dimensions{2}, codes, 1.0f, 0), folder.file("c.txt"));
    EXPECT_EQ(QuorTesting::TempFolder::read(folder.file("c.txt")), "7 200 \n");
    buffer_dump_data_to_txt(*floatBuffer(Dimensions{2}, {0.5f, 1e-7f}), folder.file("f.txt"));
    EXPECT_EQ(QuorTesting::TempFolder::read(folder.file("f.txt")), "0.5 1e-07 \n");
}

TEST(BufferImportTest, HalvesAndRandomFills) {
    const std::uint16_t halves[] = {0x3C00, 0x0001, 0x7BFF, 0x7C00, 0xFC00, 0x8000};
    std::unique_ptr<Buffer> b(buffer_from_half_float_pointer(halves, Dimensions{6}, "unused"));
    EXPECT_EQ(b->as<float>()[0], 1.0f);
    EXPECT_EQ(b->as<float>()[1], std::ldexp(1.0f, -24));
    EXPECT_EQ(b->as<float>()[2], 65504.0f);
    EXPECT_EQ(b->as<float>()[3], INFINITY);
    EXPECT_EQ(b->as<float>()[4], -INFINITY);
    // Negative zero equals zero, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(b->as<float>()[5]));

    Buffer floats(Dimensions{1000}, DataType::FLOAT);
    floats.rand(-2.0f, 3.0f);
    // Both start beyond the opposite end of the range, so the first element replaces them.
    float lo = 10, hi = -10;
    for (std::int64_t i = 0; i < 1000; ++i) {
        lo = std::min(lo, floats.as<float>()[i]);
        hi = std::max(hi, floats.as<float>()[i]);
    }
    EXPECT_GE(lo, -2.0f);
    EXPECT_LT(hi, 3.0f);
    // A band of 0.2 is 4% of the width of 5; that 1000 even draws all miss it is practically
    // impossible.
    EXPECT_LT(lo, -1.8f);
    EXPECT_GT(hi, 2.8f);
    // Codes through the value range: [0.25, 0.5] of [0, 1] over 256 levels is codes 64 to 128.
    Buffer codes(Dimensions{500}, 0.0f, 1.0f, DataType::UINT8);
    codes.rand(0.25f, 0.5f);
    for (std::int64_t i = 0; i < 500; ++i) {
        ASSERT_GE(codes.data[i], 64);
        ASSERT_LE(codes.data[i], 128);
    }
    // Bounds given high first draw from the same codes.
    codes.rand(0.5f, 0.25f);
    for (std::int64_t i = 0; i < 500; ++i) {
        ASSERT_GE(codes.data[i], 64);
        ASSERT_LE(codes.data[i], 128);
    }
    // hi at the top of the range would give code 256: it is kept in the byte.
    codes.rand(0.0f, 1.0f);
    // Equal ends leave a zero width to divide by when a value is turned into a code.
    Buffer flat(Dimensions{4}, 1.0f, 1.0f, DataType::UINT8);
    EXPECT_THROW(flat.rand(0.0f, 1.0f), std::runtime_error) << "an empty value range has no codes";
    // One process-wide generator, seeded once: a later fill continues its sequence.
    Buffer again(Dimensions{1000}, DataType::FLOAT);
    // The bounds and size match the first fill, so a generator seeded anew for each call would
    // repeat its bytes.
    again.rand(-2.0f, 3.0f);
    EXPECT_NE(std::memcmp(again.data, floats.data, 4000), 0);
}

}  // namespace
}  // namespace dnn
