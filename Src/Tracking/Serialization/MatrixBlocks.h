#pragma once
// An OpenCV matrix and an integer rectangle as nested blocks of any context
// that has begin/end, writeInt32/writeBytes and readInt32/readBytes (the
// tracking records' reader and writer, the scene format's contexts):
//   matrix: "rows", "cols", "type" (int32: the OpenCV type code), "data" (the
//           elements row after row, no padding);
//   rectangle: "x", "y", "w", "h" (int32).
// The scene format's SerializationKit and DeserializationKit are these blocks.

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Serialization/SerializationKey.h"

namespace BV::Tracking::Serialization::MatrixBlocks {

namespace Keys {
using Key = BV::Serialization::SerializationKey;
inline constexpr Key ROWS("rows");
inline constexpr Key COLS("cols");
inline constexpr Key TYPE("type");
inline constexpr Key DATA("data");
inline constexpr Key X("x");
inline constexpr Key Y("y");
inline constexpr Key W("w");
inline constexpr Key H("h");
}  // namespace Keys

namespace Messages {
inline constexpr const char* NOT_TWO_DIMENSIONAL = "Can serialize only 2-dimensional cv::Mat";
inline constexpr const char* SIZE_MISMATCH = "Input array size is different from serialized array size";
inline constexpr const char* TOO_LARGE = "cv::Mat is too large to serialize";
}  // namespace Messages

// A matrix with elements must be two-dimensional; an empty one of any shape is
// written as 0 x 0 with no bytes. Rows that are not contiguous are copied first.
// Throws before writing anything.
template <class Context>
void writeMat(Context* context, const BV::Serialization::SerializationKey& key, const cv::Mat& mat) {
    const bool empty = mat.data == nullptr || mat.total() == 0;
    if (!empty && mat.dims != 2)
        throw Exception(Messages::NOT_TWO_DIMENSIONAL);
    const cv::Mat contiguous = empty || mat.isContinuous() ? mat : mat.clone();
    const std::uint64_t length = empty ? 0 : static_cast<std::uint64_t>(contiguous.total()) * contiguous.elemSize();
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw Exception(Messages::TOO_LARGE);
    context->begin(key);
    context->writeInt32(Keys::ROWS, empty ? 0 : contiguous.rows);
    context->writeInt32(Keys::COLS, empty ? 0 : contiguous.cols);
    context->writeInt32(Keys::TYPE, contiguous.type());
    context->writeBytes(Keys::DATA, empty ? nullptr : contiguous.data, static_cast<std::uint32_t>(length));
    context->end();
}

// A new matrix; the four keys must be there (the context's reads fail
// otherwise) and "data" must hold exactly rows x cols elements of the type.
// Nothing is allocated before the length is checked.
template <class Context>
cv::Mat readMat(Context* context, const BV::Serialization::SerializationKey& key) {
    context->begin(key);
    const std::int32_t rows = context->readInt32(Keys::ROWS);
    const std::int32_t cols = context->readInt32(Keys::COLS);
    const std::int32_t type = context->readInt32(Keys::TYPE);
    const auto bytes = context->readBytes(Keys::DATA);
    if (!bytes)
        throw Exception("Header '" + std::string(Keys::DATA.name()) + "' is not found during deserialization");
    if (rows < 0 || cols < 0 || type < 0 || type > CV_MAT_TYPE_MASK)
        throw Exception(Messages::SIZE_MISMATCH);
    const std::uint64_t expected =
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * CV_ELEM_SIZE(type);
    if (expected != bytes->length)
        throw Exception(Messages::SIZE_MISMATCH);
    cv::Mat mat(rows, cols, type);
    if (bytes->length > 0)
        std::memcpy(mat.data, bytes->data, bytes->length);
    context->end();
    return mat;
}

// Rect: any type with int32 members x, y, width and height.
template <class Context, class Rect>
void writeRect(Context* context, const BV::Serialization::SerializationKey& key, const Rect& rect) {
    context->begin(key);
    context->writeInt32(Keys::X, rect.x);
    context->writeInt32(Keys::Y, rect.y);
    context->writeInt32(Keys::W, rect.width);
    context->writeInt32(Keys::H, rect.height);
    context->end();
}

template <class Rect, class Context>
Rect readRect(Context* context, const BV::Serialization::SerializationKey& key) {
    context->begin(key);
    Rect rect;
    rect.x = context->readInt32(Keys::X);
    rect.y = context->readInt32(Keys::Y);
    rect.width = context->readInt32(Keys::W);
    rect.height = context->readInt32(Keys::H);
    context->end();
    return rect;
}

}  // namespace BV::Tracking::Serialization::MatrixBlocks
