/*
 * Decodes ETC images block by block into a tightly packed buffer. The three public functions
 * differ only in the block kind they pass to one shared routine, which checks the arguments,
 * decodes each 4x4 block into a small RGBA scratch buffer and copies the part that lies inside the
 * image. Nothing is written until all the checks have passed.
 */
#include "Src/Image/DecompressorETC.h"

#include <cstring>

#include "Src/Image/internal/EtcBlockDecoder.h"

namespace BV {
namespace {

// Sets the block size, the output pixel size and where alpha comes from: none, a transparent index
// in the colour block, or a separate alpha block.
enum class BlockKind { Rgb, RgbA1, RgbaEac };

bool decompress(BlockKind kind, const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width, int height) {
    if (width < 0 || height < 0 || (data == nullptr && size != 0))
        return false;
    const std::size_t blockBytes = kind == BlockKind::RgbaEac ? 16 : 8;
    const int pixelBytes = kind == BlockKind::Rgb ? 3 : 4;
    // Rounds up to whole blocks, so a width of 5 needs 2. Widening comes before the addition, so a
    // width near the int limit cannot overflow.
    const std::size_t blocksX = (static_cast<std::size_t>(width) + 3) / 4;
    const std::size_t blocksY = (static_cast<std::size_t>(height) + 3) / 4;
    // Division drops an incomplete last block: a 5x5 RGB image needs 4 blocks, and 31 bytes count
    // as only 3, so it fails.
    if (blocksX * blocksY > size / blockBytes)
        return false;
    // An empty image succeeds before the output pointer is looked at, so a null buffer is accepted
    // here.
    if (blocksX * blocksY == 0)
        return true;
    if (out == nullptr)
        return false;

    std::uint8_t rgba[Etc::BLOCK_PIXELS * 4];
    const std::uint8_t* block = data;
    for (std::size_t by = 0; by < blocksY; ++by)
        for (std::size_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
            if (kind == BlockKind::RgbaEac) {
                // The colour half comes second in the 16 bytes but must be decoded first: it sets
                // alpha to 255, which the alpha half then overwrites.
                Etc::decodeColorBlock(block + 8, rgba, false);
                Etc::decodeAlphaBlock(block, rgba);
            } else {
                Etc::decodeColorBlock(block, rgba, kind == BlockKind::RgbA1);
            }
            for (int y = 0; y < 4; ++y) {
                const std::size_t row = by * 4 + y;
                if (row >= static_cast<std::size_t>(height))
                    break;
                for (int x = 0; x < 4; ++x) {
                    const std::size_t column = bx * 4 + x;
                    // Blocks at the right and bottom edges reach past the image. At width 5 the
                    // second block contributes only its first column.
                    if (column >= static_cast<std::size_t>(width))
                        break;
                    // For RGB only 3 of the 4 scratch bytes are copied, which drops alpha.
                    std::memcpy(out + (row * width + column) * pixelBytes, rgba + (y * 4 + x) * 4, pixelBytes);
                }
            }
        }
    return true;
}

}  // namespace

bool DecompressorETC::decompressETC2_RGB(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                         int height) {
    return decompress(BlockKind::Rgb, data, size, out, width, height);
}

bool DecompressorETC::decompressETC2_RGB_A1(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                            int height) {
    return decompress(BlockKind::RgbA1, data, size, out, width, height);
}

bool DecompressorETC::decompressETC2_RGBA(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                          int height) {
    return decompress(BlockKind::RgbaEac, data, size, out, width, height);
}

}  // namespace BV
