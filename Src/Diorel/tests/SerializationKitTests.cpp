// OpenCV matrices and vision-core rectangles through the binary scene contexts: the
// stored block's keys and bytes, the contiguous copy of a strided matrix, and what is
// refused on writing and on reading.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/SerializationKit.h"
#include "src/OE/Common/Rect.h"

namespace {

using namespace BV::Diorel::Serialization;

std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Gives the text of a BV::Exception, or "no failure" if nothing was thrown. Exceptions of other
// kinds pass through and fail the test, so an error raised by OpenCV itself would not count as a
// refusal.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no failure";
}

// A block "m" written by hand: rows, cols, type and `length` bytes.
std::vector<char> handMade(int rows, int cols, int type, std::uint32_t length, bool withData = true) {
    // The block is built without the kit's own writer, so shape and length can contradict each
    // other in ways that writer would not produce.
    return bytesOf([&](BinarySerializer& w) {
        w.begin("m");
        w.writeInt32("rows", rows);
        w.writeInt32("cols", cols);
        w.writeInt32("type", type);
        const std::vector<std::uint8_t> data(length, 7);
        // Leaving the entry out differs from writing it with length 0, which is how an empty
        // matrix is stored.
        if (withData)
            w.writeBytes("data", data.data(), length);
        w.end();
    });
}

TEST(SerializationKit, MatricesAreStoredAsTheirShapeTypeAndPackedElements) {
    cv::Mat colour(3, 4, CV_8UC3);
    cv::randu(colour, 0, 255);
    cv::Mat wide(5, 6, CV_32F);
    cv::randu(wide, -1.0f, 1.0f);
    // One dimension of size 0 leaves this matrix without elements, although it has three
    // dimensions.
    const int sizes[] = {2, 0, 3};
    // The lengths are rows * cols * element size: 3 * 4 * 3 = 36, and 5 * 1 * 4 = 20 for the float
    // column. That column is a view whose rows lie 24 bytes apart in the wider matrix, so copying
    // 20 bytes in a row would pick up its neighbours. Type 16 is CV_8UC3.
    const struct {
        const char* name;
        cv::Mat mat;
        int rows, cols, type;
        std::uint32_t length;
    } cases[] = {
        {"3x4 three-channel bytes", colour, 3, 4, 16, 36},
        {"a column of a wider matrix", wide.col(2), 5, 1, CV_32F, 20},
        {"empty", cv::Mat(), 0, 0, 0, 0},
        {"empty three-dimensional", cv::Mat(3, sizes, CV_8U), 0, 0, CV_8U, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryDeserializer reader(
            bytesOf([&](BinarySerializer& w) { SerializationKit::writeOpenCvMat(&w, "m", c.mat); }));
        reader.begin("m");
        EXPECT_EQ(reader.readInt32("rows"), c.rows);
        EXPECT_EQ(reader.readInt32("cols"), c.cols);
        EXPECT_EQ(reader.readInt32("type"), c.type);
        const auto data = reader.readBytes("data");
        // An empty matrix still has its data entry, with length 0.
        ASSERT_TRUE(data.has_value());
        ASSERT_EQ(data->length, c.length);
        // The block has to be closed first, because readOpenCvMat opens "m" itself.
        reader.end();
        const cv::Mat back = DeserializationKit::readOpenCvMat(&reader, "m");
        EXPECT_EQ(back.rows, c.rows);
        EXPECT_EQ(back.cols, c.cols);
        EXPECT_EQ(back.type(), c.type);
        if (c.length > 0) {
            EXPECT_TRUE(back.isContinuous());
            // The largest difference of any element must be exactly 0, as the bytes are copied and
            // not converted.
            EXPECT_EQ(cv::norm(back, c.mat, cv::NORM_INF), 0.0);
            // The stored bytes are the matrix's own elements only, row after row.
            EXPECT_EQ(std::memcmp(data->data, back.data, c.length), 0);
        }
    }
}

TEST(SerializationKit, RefusesWhatCannotBeStoredOrReadBack) {
    const int sizes[] = {2, 2, 2};
    // This matrix has three dimensions and also elements, so it is refused, while the empty one
    // above is stored as 0 by 0.
    const cv::Mat cube(3, sizes, CV_8U, cv::Scalar(1));
    // Refused before anything is written: the context holds only what came after.
    BinaryDeserializer written(bytesOf([&](BinarySerializer& w) {
        EXPECT_EQ(failureOf([&] { SerializationKit::writeOpenCvMat(&w, "m", cube); }),
                  "Can serialize only 2-dimensional cv::Mat");
        w.writeInt32("after", 1);
    }));
    // The refusal leaves no half-written "m" behind, and the writer stays usable for the next
    // entry.
    EXPECT_FALSE(written.hasValue("m"));
    EXPECT_EQ(written.readInt32("after"), 1);

    const std::string mismatch = "Input array size is different from serialized array size";
    // The lengths 35 and 37 lie on either side of the correct 36. With -3 rows and 0 columns the
    // product is 0 and equals the stored length, so comparing sizes is not enough and the sign
    // needs a check of its own. Type 1 << 12 lies just above the 12 bits of OpenCV's type codes.
    // Cut down to them it would be 0, single-channel bytes, and the one stored byte would fit.
    const struct {
        const char* name;
        std::vector<char> bytes;
        std::string failure;
    } cases[] = {
        {"one byte short", handMade(3, 4, CV_8UC3, 35), mismatch},
        {"one byte over", handMade(3, 4, CV_8UC3, 37), mismatch},
        {"negative rows", handMade(-3, 4, CV_8UC3, 36), mismatch},
        {"negative rows and no columns", handMade(-3, 0, CV_8UC3, 0), mismatch},
        {"no such type", handMade(1, 1, 1 << 12, 1), mismatch},
        {"no data", handMade(3, 4, CV_8UC3, 0, false), "Header 'data' is not found during deserialization"},
    };
    for (const auto& c : cases) {
        BinaryDeserializer reader(c.bytes);
        EXPECT_EQ(failureOf([&] { DeserializationKit::readOpenCvMat(&reader, "m"); }), c.failure) << c.name;
    }
    BinaryDeserializer noType(bytesOf([](BinarySerializer& w) {
        w.begin("m");
        w.writeInt32("rows", 1);
        w.writeInt32("cols", 1);
        w.end();
    }));
    // Only the fact of the failure is checked here, not its wording.
    EXPECT_NE(failureOf([&] { DeserializationKit::readOpenCvMat(&noType, "m"); }), "no failure");
}

TEST(SerializationKit, RectanglesAreFourInt32sInOrder) {
    // Four different values, so that two swapped fields can't go unnoticed.
    const OE::Rect rect{1, 2, 30, 40};
    BinaryDeserializer reader(bytesOf([&](BinarySerializer& w) { SerializationKit::writeOeRect(&w, "r", rect); }));
    reader.begin("r");
    EXPECT_EQ(reader.readInt32("x"), 1);
    EXPECT_EQ(reader.readInt32("y"), 2);
    // The stored keys are "w" and "h", while the fields of the rectangle are width and height.
    EXPECT_EQ(reader.readInt32("w"), 30);
    EXPECT_EQ(reader.readInt32("h"), 40);
    reader.end();
    // Reading through the kit checks the other direction, after the single entries have fixed the
    // stored form.
    const OE::Rect back = DeserializationKit::readOeRect(&reader, "r");
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    EXPECT_EQ(back.width, 30);
    EXPECT_EQ(back.height, 40);
}

}  // namespace
