// Writes the decoder fuzzers' seed files: image_io_make_seeds <seeds folder>.
// Seeds found by the fuzzers themselves (png/text-chunk-claims-1700MB.png)
// are kept beside these as they were found.
#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "Src/Image/IO/tests/support/ImageFixtures.h"

using namespace BV::ImageIO::Testing;

namespace {

// Parent folders are created first because fopen makes the file but not its folder. Mode "wb"
// empties an existing file, so a second run replaces earlier seeds of the same name.
void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    // Exactly one argument is taken; any other count ends with status 2 before a file is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    write(root / "png/rgb.png", makePng(pngSpec(8, 6, 2, 8)));
    write(root / "png/rgba16.png", makePng(pngSpec(5, 4, 6, 16)));
    write(root / "png/palette-trns.png", makePng(pngSpec(6, 6, 3, 8, true)));
    write(root / "png/grey2-interlaced.png", makePng(pngSpec(9, 9, 0, 2, false, true)));
    write(root / "png/grey-alpha-text.png", makePng(pngSpec(4, 4, 4, 8, false, false, {{"mipmaps", "true"}})));
    write(root / "jpeg/rgb.jpg", makeJpeg(16, 16, 3, {"hdr: true"}));
    write(root / "jpeg/grey.jpg", makeJpeg(9, 7, 1));
    write(root / "webp/alpha.webp", makeWebp(6, 5, true));
    write(root / "webp/opaque.webp", makeWebp(7, 3, false));
    // Four blocks per file: format 23 takes 16 bytes a block, 64 in all, and the others 8 bytes,
    // 32 in all. Format 23 is also the one that carries 8 bytes of metadata.
    for (std::uint32_t format : {6u, 22u, 23u, 24u}) {
        PvrSpec spec;
        spec.pixelFormat = format;
        spec.metadataSize = format == 23 ? 8 : 0;
        spec.blocks = randomBytes(4 * (format == 23 ? 16 : 8), format);
        write(root / ("pvr/format" + std::to_string(format) + ".pvr"), makePvr(spec));
    }
    write(root / "loader/rgba.png", makePng(pngSpec(6, 5, 6, 8)));
    write(root / "loader/rgb.jpg", makeJpeg(8, 8, 3, {"dataFormat: Standard2D"}));
    write(root / "loader/alpha.webp", makeWebp(4, 4, true));
    // The header claims 5121 * 5120 = 26,219,520 pixels, one column more than a 5120 square.
    write(root / "loader/over-limit.png", makePngHeaderOnly(5121, 5120, 6));
    // The same eight bytes are used in DecoderTests.cpp, where the EXR decoder recognises them and
    // then refuses the header.
    write(root / "loader/exr.bin", {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0});
    // Two leading bytes go before the 64 bytes of block data, so this seed is 66 bytes long and is
    // not a bare run of blocks.
    Bytes etc = {7, 5};
    const Bytes blocks = randomBytes(4 * 16, 77);
    etc.insert(etc.end(), blocks.begin(), blocks.end());
    write(root / "etc/blocks.bin", etc);
    return 0;
}
