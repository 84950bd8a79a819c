#pragma once
// OpenCV matrices and vision-core rectangles in scene data, through any
// serialization context. A matrix is the nested block of "rows", "cols", "type"
// (int32) and "data" (its elements row after row, no padding); a rectangle the
// block of "x", "y", "w", "h" (int32).

#include "Src/Common/Serialization/SerializationKey.h"

namespace cv {
class Mat;
}
namespace OE {
struct Rect;
}

namespace BV::Diorel::Serialization {

class IDeserializationContext;
class ISerializationContext;

namespace SerializationKit {
// Throws BV::Exception "Can serialize only 2-dimensional cv::Mat" for a matrix with
// elements that is not two-dimensional; an empty matrix writes 0 x 0 and no bytes.
void writeOpenCvMat(ISerializationContext* context, const BV::Serialization::SerializationKey& key, const cv::Mat& mat);
void writeOeRect(ISerializationContext* context, const BV::Serialization::SerializationKey& key, const OE::Rect& rect);
}  // namespace SerializationKit

namespace DeserializationKit {
// Fails as the context's reads fail for a missing key, and with "Input array size is
// different from serialized array size" when "data" does not hold rows x cols elements.
cv::Mat readOpenCvMat(IDeserializationContext* context, const BV::Serialization::SerializationKey& key);
OE::Rect readOeRect(IDeserializationContext* context, const BV::Serialization::SerializationKey& key);
}  // namespace DeserializationKit

}  // namespace BV::Diorel::Serialization
