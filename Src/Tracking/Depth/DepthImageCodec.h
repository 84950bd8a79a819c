#pragma once
// Images of the depth records as encoded byte blocks of a record context.

#include "Src/Diorel/Core/Serialization/ISerializable.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace BV::Tracking::Depth {

// ".png" without compression or ".jpg" at quality 90; anything else throws
// BV::Exception "Unknown encoding". Throws as well when OpenCV cannot encode.
std::vector<unsigned char> encodeImage(const std::string& extension, const cv::Mat& image);
// An empty image writes nothing.
void writeImage(Diorel::Serialization::ISerializationContext* context, const std::string& extension, const char* key,
                const cv::Mat& image);
// Empty without the key; keeps the stored bit depth and channels. A block the
// context cannot give, or one that does not decode, throws BV::Exception.
cv::Mat readImage(Diorel::Serialization::IDeserializationContext* context, const char* key);

}  // namespace BV::Tracking::Depth
