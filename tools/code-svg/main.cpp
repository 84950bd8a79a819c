// code-svg: writes the SVG picture of a code and its librsvg PNG, then reads
// the PNG back on the code's dot grid and checks that it decodes to the same
// version and bytes.
//
//   code-svg --type 0|3|6 --version N --bytes HEX [--size PX] OUT_PREFIX
//
// Writes OUT_PREFIX.svg and OUT_PREFIX.png. The style follows the type as the
// engine's rasterizer draws it: 0 standard, 3 Vezoze, 6 avatar. Exit status 0
// when the PNG reads back as the code, 1 when it does not, 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quorscan/Quorcode.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/DotSampler.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace {

// Returns the exit status for bad arguments, so main can print the reason and leave in one
// statement.
int usage(const char* why) {
    std::fprintf(stderr, "code-svg: %s\nusage: code-svg --type 0|3|6 --version N --bytes HEX [--size PX] OUT_PREFIX\n",
                 why);
    return 2;
}

bool parseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "12a" leaves end on the 'a' and is
    // refused. Empty text would leave end on the terminator and pass as 0, hence its own test. A
    // number too big for long is clamped to the limit of long, which the range refuses too; the
    // range also keeps the cast to int lossless. On failure out keeps its value.
    if (text.empty() || *end != '\0' || value < -1000000 || value > 1000000)
        return false;
    out = static_cast<int>(value);
    return true;
}

// Appends one byte per two digits: "07ff" adds 7 and 255. Empty text succeeds and adds nothing.
// Bytes read before a bad pair stay in out, so a caller should drop it on failure.
bool parseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        char* end = nullptr;
        const long value = std::strtol(pair.c_str(), &end, 16);
        // strtol accepts a leading sign or space, so "+f" would otherwise read as 15 with end on
        // the terminator. "0x" needs no such test: parsing stops at the 'x'.
        if (*end != '\0' || pair.find_first_of("+- ") != std::string::npos)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two digits and the terminator. The zero padding in the format keeps a byte such as 7 as
    // "07", so parseHex can read the text back.
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int type = -1;
    int version = 0;
    int size = 320;
    std::vector<unsigned char> bytes;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, matches no option branch and ends in the
        // unknown argument error, since it starts with '-'. So does a second prefix, because the
        // first one has filled prefix.
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            // The increment consumes the value, so the loop doesn't see it as an argument of its
            // own and a value may start with '-'.
            if (!parseInt(argv[++i], type))
                return usage("--type takes a number");
        } else if (arg == "--version" && hasValue) {
            if (!parseInt(argv[++i], version))
                return usage("--version takes a number");
        } else if (arg == "--size" && hasValue) {
            if (!parseInt(argv[++i], size) || size < 16 || size > 8192)
                return usage("--size takes 16 ... 8192 pixels");
        } else if (arg == "--bytes" && hasValue) {
            if (!parseHex(argv[++i], bytes))
                return usage("--bytes takes hexadecimal pairs");
        } else if (!arg.empty() && arg[0] != '-' && prefix.empty()) {
            prefix = arg;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (prefix.empty())
        return usage("no output prefix");

    try {
        quorscan::generator::QuorcodeSVGGenerator generator(size, type);
        // The type picks the drawing style here and the decoder class below, and the two choices
        // have to agree: a type that is neither 10x10 nor avatar is drawn by generate and read as
        // 18x18.
        const std::string svg =
            type == quorscan::generator::CodeTypes::CODE_10X10    ? generator.generateVezozeStyle(version, bytes)
            : type == quorscan::generator::CodeTypes::CODE_AVATAR ? generator.generateAvatoonStyle(version, bytes)
                                                                  : generator.generate(version, bytes);
        // The temporary stream is flushed and closed at the end of this statement, before the
        // rasteriser runs.
        std::ofstream(prefix + ".svg") << svg;
        const quorscan::raster::RgbaImage image = quorscan::raster::rasteriseSvg(svg);
        if (!quorscan::raster::writePng(image, prefix + ".png")) {
            std::fprintf(stderr, "code-svg: cannot write %s.png\n", prefix.c_str());
            return 1;
        }
        // Reading the file back, rather than sampling the image in memory, makes the check cover
        // the PNG writing and reading as well.
        const quorscan::raster::RgbaImage back = quorscan::raster::readPng(prefix + ".png");
        std::unique_ptr<quorscan::Quorcode> code;
        switch (type) {
            case quorscan::generator::CodeTypes::CODE_10X10: code = std::make_unique<quorscan::Quorcode10x10>(); break;
            case quorscan::generator::CodeTypes::CODE_AVATAR:
                code = std::make_unique<quorscan::QuorcodeAvatoon>();
                break;
            default: code = std::make_unique<quorscan::Quorcode18x18>(); break;
        }
        int readVersion = -1;
        std::vector<std::uint8_t> readBytes;
        // The dots are sampled with the same generator that drew the picture, so its size and type
        // apply to both.
        const bool read = code->decode(quorscan::raster::sampleDots(back, generator), readVersion, readBytes);
        const std::vector<std::uint8_t> expected(bytes.begin(), bytes.end());
        // Decoding alone is not enough: version and bytes must equal the arguments. With --version
        // 2, a clean decode that gives version 1 still exits with 1. The message shows version -1
        // when decode left readVersion unset.
        if (!read || readVersion != version || readBytes != expected) {
            std::printf("%s.png reads back as %s: version %d, bytes %s\n", prefix.c_str(), read ? "a code" : "no code",
                        readVersion, hexOf(readBytes).c_str());
            return 1;
        }
        std::printf("%s.svg, %s.png: type %d, version %d, bytes %s; the PNG decodes back\n", prefix.c_str(),
                    prefix.c_str(), type, version, hexOf(readBytes).c_str());
        return 0;
    } catch (const std::exception& e) {
        // An exception from drawing, rasterising or decoding exits with 2, like a bad argument,
        // while a failed PNG write or a mismatch exits with 1.
        std::fprintf(stderr, "code-svg: %s\n", e.what());
        return 2;
    }
}
