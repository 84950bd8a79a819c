/*
 * Passes matrices and rectangles on to the shared MatrixBlocks helpers, which hold the actual
 * layout. Including them only here lets users of the header do with forward declarations of
 * cv::Mat and OE::Rect.
 */
#include "Src/Diorel/Core/Serialization/SerializationKit.h"

#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Serialization/MatrixBlocks.h"
#include "src/OE/Common/Rect.h"

namespace BV::Diorel::Serialization {

namespace Blocks = Tracking::Serialization::MatrixBlocks;

void SerializationKit::writeOpenCvMat(ISerializationContext* context, const BV::Serialization::SerializationKey& key,
                                      const cv::Mat& mat) {
    Blocks::writeMat(context, key, mat);
}

void SerializationKit::writeOeRect(ISerializationContext* context, const BV::Serialization::SerializationKey& key,
                                   const OE::Rect& rect) {
    Blocks::writeRect(context, key, rect);
}

cv::Mat DeserializationKit::readOpenCvMat(IDeserializationContext* context,
                                          const BV::Serialization::SerializationKey& key) {
    return Blocks::readMat(context, key);
}

OE::Rect DeserializationKit::readOeRect(IDeserializationContext* context,
                                        const BV::Serialization::SerializationKey& key) {
    // The rectangle type is named explicitly because neither the context nor the key tells it;
    // readMat needs no such choice.
    return Blocks::readRect<OE::Rect>(context, key);
}

}  // namespace BV::Diorel::Serialization
