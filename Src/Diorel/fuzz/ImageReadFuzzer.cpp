// Scene data holding an image: either raw bytes for the binary reader, or an
// "ImageBase" block whose header fields and pixel bytes come from the input,
// so that sizes, strides and colour spaces are explored directly.

#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/ImageSerialization.h"
#include "Src/Image/BVImageBase.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

using namespace BV::Diorel::Serialization;

namespace {
template <class T>
T take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void readStoredImage(const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    BV::ImageBase image;
    readImage(image, &reader);
    if (image.data && image.height > 0)
        image.data[image.bytesPerRow * static_cast<uint64_t>(image.height) - 1] ^= 1;  // the whole block is ours
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = take<uint8_t>(data, size);
    try {
        if (mode & 1) {
            readStoredImage(std::vector<char>(data, data + size));
            return 0;
        }
        const int32_t width = take<int16_t>(data, size);
        const int32_t height = take<int16_t>(data, size);
        const int32_t colorSpace = take<int8_t>(data, size);
        const uint64_t stride = take<uint32_t>(data, size);
        BinarySerializer writer;
        writer.begin("ImageBase");
        writer.writeInt32("width", width);
        writer.writeInt32("height", height);
        writer.writeInt32("colorSpace", colorSpace);
        writer.writeUInt64("bytesPerRow", stride);
        writer.writeBytes("data", data, static_cast<uint32_t>(size));
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        readStoredImage(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
