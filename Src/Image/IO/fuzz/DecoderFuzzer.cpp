// Feeds arbitrary bytes to one decoder family (chosen at build time) the way
// the loader does: header, a target of the reported size, pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/Image/DecompressorETC.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/Image/IO/internal/ImageDecoderJPEG.h"
#include "Src/Image/IO/internal/ImageDecoderPNG.h"
#include "Src/Image/IO/internal/ImageDecoderPVR.h"
#include "Src/Image/IO/internal/ImageDecoderWebP.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace {

using namespace BV;
using namespace BV::ImageIO;

// Bigger images are refused by the loader's size limit before allocation.
constexpr std::uint64_t MAX_TARGET_BYTES = 32u << 20;

// Without a GL context: the last input byte says whether the GPU takes the format.
class FuzzPVR : public DecoderPVR {
public:
    explicit FuzzPVR(bool gpu) : gpu_(gpu) {}

protected:
    bool acceptsFormat(ImageCompressedFormat) const override { return gpu_; }

private:
    bool gpu_;
};

// Calls readPixels with a hand-made DecodeTarget, so no loader image class is needed. The decoder
// gets its own copy of the input as a memory source.
template <class D>
[[maybe_unused]] void runDecoder(D& decoder, const std::uint8_t* data, std::size_t size) {
    decoder.setDataSource(std::vector<std::uint8_t>(data, data + size));
    Decoder::HeaderInfo info;
    if (!decoder.readHeader(info))
        return;
    std::vector<std::uint8_t> buffer;
    DecodeTarget target;
    target.width = static_cast<int>(info.width);
    target.height = static_cast<int>(info.height);
    if (const auto* colorSpace = info.format.getIf<ColorSpace>()) {
        target.colorSpace = *colorSpace;
        target.bytesPerRow = static_cast<std::size_t>(info.width) * bytesPerPixelOfColorSpace(*colorSpace);
        const std::uint64_t bytes = static_cast<std::uint64_t>(target.bytesPerRow) * info.height;
        // The 64-bit byte count is checked before the buffer is allocated; an empty picture has
        // nothing to decode.
        if (bytes == 0 || bytes > MAX_TARGET_BYTES || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF)
            return;
        // Exactly the reported size, so a decoder writing past it leaves the allocation, where a
        // memory checker can notice.
        buffer.resize(bytes);
    } else {
        if (info.dataSize > MAX_TARGET_BYTES)
            return;
        target.compressed = true;
        target.dataSize = info.dataSize;
        // The extra byte keeps data() from being null when dataSize is 0; target.dataSize does not
        // count it.
        buffer.resize(info.dataSize + 1);
    }
    target.data = buffer.data();
    decoder.readPixels(target);
}

// Uses the first two bytes as the picture size and the rest as block data, whose length need not
// fit that size.
[[maybe_unused]] void runEtc(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return;
    // Gives 1 to 64: a byte of 63 becomes 64, and 64 wraps round to 1.
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    data += 2;
    size -= 2;
    // Four bytes per pixel suffice for RGBA, so the same buffer serves all three calls.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    DecompressorETC::decompressETC2_RGB(data, size, out.data(), width, height);
    DecompressorETC::decompressETC2_RGB_A1(data, size, out.data(), width, height);
    DecompressorETC::decompressETC2_RGBA(data, size, out.data(), width, height);
    // Sub-image copies with a rectangle from the input, against a source that
    // really is width x height.
    auto image = ImageGPUCompressed::getInstance(ImageCompressedFormat::ETC2_RGBA8_EAC);
    std::vector<std::uint8_t> source(image->getDataSize(width, height));
    // Values run from 0 to 79 while the picture is at most 64 wide, so some rectangles lie partly
    // or wholly outside it. When the input runs out, the rectangle defaults to 4x4 at the origin.
    const int x = size > 0 ? data[0] % 80 : 0, y = size > 1 ? data[1] % 80 : 0;
    const int w = size > 2 ? data[2] % 80 : 4, h = size > 3 ? data[3] % 80 : 4;
    // Sized for the requested rectangle, not for the part of it that overlaps the source.
    std::vector<std::uint8_t> destination(image->getDataSize(w, h));
    image->copySubImageData(destination.data(), source.data(), width, height, x, y, w, h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(FUZZ_PNG)
    DecoderPNG decoder;
    runDecoder(decoder, data, size);
#elif defined(FUZZ_JPEG)
    DecoderJPEG decoder;
    runDecoder(decoder, data, size);
#elif defined(FUZZ_WEBP)
    DecoderWebP decoder;
    runDecoder(decoder, data, size);
#elif defined(FUZZ_PVR)
    // An odd last byte selects the GPU route, an even one the CPU route. The byte also stays in
    // the data being decoded.
    FuzzPVR decoder(size > 0 && (data[size - 1] & 1) != 0);
    runDecoder(decoder, data, size);
#elif defined(FUZZ_ETC)
    runEtc(data, size);
#endif
    return 0;
}
