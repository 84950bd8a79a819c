#pragma once
// The engine image in scene data: the "ImageBase" block of size, colour space,
// stride and the first plane's bytes.

namespace BV {
class ImageBase;
}

namespace BV::Diorel::Serialization {

class IDeserializationContext;
class ISerializationContext;

// Fails (BV::Exception) for an image too large for scene data.
void writeImage(const ImageBase& image, ISerializationContext* context);
// Leaves the image alone when the block is absent; refuses (BV::Exception,
// image unchanged) a header whose stride or size does not describe its bytes.
void readImage(ImageBase& image, IDeserializationContext* context);

}  // namespace BV::Diorel::Serialization
