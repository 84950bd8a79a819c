/*
 * Builds small image files in memory for the tests: PNG, JPEG and WebP through their libraries,
 * PVR and a pixel-less PNG byte by byte. The pixel values follow fixed formulas or seeds, so a
 * test can work out the expected sample without decoding anything. pngSample is the shared rule
 * for PNG: makePng fills its rows from it and the tests compare against it, so a change there
 * moves both sides together. The byte-by-byte builders do not check their input, which lets tests
 * describe files with impossible sizes or too little data.
 */
#include "Src/Image/IO/tests/support/ImageFixtures.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

namespace BV::ImageIO::Testing {

namespace {

// libpng calls this with each piece of output. The I/O pointer is the Bytes object that makePng
// registered, so it must outlive the write.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given explicitly because libpng would replace a null callback with one that treats the I/O
// pointer as a FILE.
void flushNothing(png_structp) {}

// Samples per pixel for a PNG colour type. Palette images (3) store a single index, and the
// default covers RGBA (6).
int channelsOf(int colorType) {
    switch (colorType) {
        case 0:
        case 3: return 1;
        case 4: return 2;
        case 2: return 3;
        default: return 4;
    }
}

// Shifts the low byte out first, whatever the host's byte order: 0x03525650 becomes 50 56 52 03,
// the letters "PVR" and a 3.
void putLE32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// paletteAlpha is not a parameter and keeps the default from PngSpec; a caller that wants other
// values sets it on the result.
PngSpec pngSpec(int width, int height, int colorType, int bitDepth, bool withTrns, bool interlaced,
                std::vector<std::pair<std::string, std::string>> texts) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.withTrns = withTrns;
    spec.interlaced = interlaced;
    spec.texts = std::move(texts);
    return spec;
}

// Keeps the low bits that fit the depth: (2, 1, 1) has the value 137, which stays 137 at 8 bits
// and becomes 137 & 3 = 1 at 2 bits. For 16-bit files this returns the 8-bit value that makePng
// repeats in both bytes.
std::uint8_t pngSample(const PngSpec& spec, int x, int y, int channel) {
    const int value = x * 40 + y * 7 + channel * 50;
    const int depth = spec.bitDepth > 8 ? 8 : spec.bitDepth;
    return static_cast<std::uint8_t>(value & ((1 << depth) - 1));
}

Bytes makePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point. The structs are released here and the
    // failure goes on as a C++ exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG fixture failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Four entries need two bits per index, so a palette spec has to use a bit depth of at least
    // 2.
    png_color palette[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}};
    if (spec.colorType == 3) {
        png_set_PLTE(png, info, palette, 4);
        if (spec.withTrns)
            png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    } else if (spec.withTrns && (spec.colorType == 0 || spec.colorType == 2)) {
        // The transparent colour is that of the top left pixel, so at least that pixel matches it.
        // Colour types 4 and 6 have their own alpha and get no tRNS chunk.
        png_color_16 key{};
        key.gray = pngSample(spec, 0, 0, 0);
        key.red = pngSample(spec, 0, 0, 0);
        key.green = pngSample(spec, 0, 0, 1);
        key.blue = pngSample(spec, 0, 0, 2);
        if (spec.bitDepth == 16) {
            // Widens the key just as the rows are widened: 50 * 257 = 12850 = 0x3232, the same
            // byte twice. Otherwise the key would match no 16-bit pixel with a nonzero sample.
            for (png_uint_16* v : {&key.gray, &key.red, &key.green, &key.blue})
                *v = static_cast<png_uint_16>(*v * 257);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    std::vector<png_text> texts(spec.texts.size());
    for (std::size_t i = 0; i < spec.texts.size(); ++i) {
        texts[i] = {};
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The png_text fields are not const, hence the casts. They point into the spec's strings,
        // and png_set_text makes its own copies.
        texts[i].key = const_cast<char*>(spec.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(spec.texts[i].second.c_str());
        texts[i].text_length = spec.texts[i].second.size();
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    // The rows hold one sample per byte; this tells libpng to pack them. Without it the bytes
    // would be taken as already packed pixels.
    if (spec.bitDepth < 8)
        png_set_packing(png);
    if (spec.bitDepth == 16)
        png_set_swap(png);  // rows below are built little-endian

    const int channels = channelsOf(spec.colorType);
    const int sampleBytes = spec.bitDepth == 16 ? 2 : 1;
    std::vector<Bytes> rows(spec.height, Bytes(static_cast<std::size_t>(spec.width * channels * sampleBytes)));
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint8_t v =
                    spec.colorType == 3 ? static_cast<std::uint8_t>((x + y) % 4) : pngSample(spec, x, y, c);
                std::uint8_t* p = rows[y].data() + (x * channels + c) * sampleBytes;
                p[0] = v;
                if (sampleBytes == 2)
                    p[1] = v;  // 16-bit sample v * 257: reduces to v
            }
    // png_write_image takes the whole picture at once, since an interlaced file goes over the rows
    // in several passes. The pointers refer to rows, which must not be resized from here on.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Gives a file whose header reads well for a claimed size of choice, without memory for its
// pixels. The IDAT chunk is empty, so reading the pixels has to fail.
Bytes makePngHeaderOnly(std::uint32_t width, std::uint32_t height, int colorType) {
    Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&out](const char* type, const Bytes& data) {
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
        // The checksum covers the type and the data but not the length, so the two are joined
        // first. Length and checksum go out high byte first: 13 becomes 00 00 00 0D.
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        const auto crc = static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    };
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // Bit depth 8, the colour type, then zeros for compression, filter and interlace. With the two
    // sides this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {});
    chunk("IEND", {});
    return out;
}

Bytes makeJpeg(int width, int height, int components, const std::vector<std::string>& comments) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before the compressor is created, as creating it can
    // already report errors.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself, which then has to
    // be freed here.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers belong between the start of compression and the first scanline; libjpeg rejects them
    // later.
    for (const auto& comment : comments)
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                          static_cast<unsigned>(comment.size()));
    Bytes row(static_cast<std::size_t>(width * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        // All pixels have the same colour, 60, 110, 160 in RGB, so the lossy compression has
        // little to change.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] = static_cast<std::uint8_t>(60 + c * 50);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffer and size are final once jpeg_finish_compress has run, so the copy comes after it and
    // before the free.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes makeWebp(int width, int height, bool alpha) {
    Bytes rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.data() + (y * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 30);
            p[1] = static_cast<std::uint8_t>(y * 30);
            p[2] = 90;
            // Alpha grows with x from 100, which lets a test recognise the column. With 255
            // throughout, the picture is opaque, and the loader tests expect RGB from it.
            p[3] = static_cast<std::uint8_t>(alpha ? 100 + x : 255);
        }
    std::uint8_t* encoded = nullptr;
    // The lossless encoder keeps these samples exact for the comparisons. It returns 0 on failure,
    // and its buffer has to go back through WebPFree.
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &encoded);
    if (size == 0)
        throw std::runtime_error("WebP fixture failed");
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

// Writes thirteen 4-byte fields, a header of 52 bytes, then the metadata and the blocks. The sizes
// are not compared with the blocks given, so a spec may claim more than it holds.
Bytes makePvr(const PvrSpec& spec) {
    Bytes out;
    putLE32(out, 0x03525650);  // "PVR" 3
    putLE32(out, 0);           // flags
    putLE32(out, spec.pixelFormat);
    // The pixel format field has 64 bits; this is its upper half, zero for the numbered formats.
    putLE32(out, 0);
    putLE32(out, spec.colourSpace);
    putLE32(out, 0);  // channel type
    // Height comes before width in this header.
    putLE32(out, spec.height);
    putLE32(out, spec.width);
    putLE32(out, 1);  // depth
    putLE32(out, 1);  // surfaces
    putLE32(out, 1);  // faces
    putLE32(out, spec.mipmapCount);
    putLE32(out, spec.metadataSize);
    out.resize(out.size() + spec.metadataSize, 0xAB);
    out.insert(out.end(), spec.blocks.begin(), spec.blocks.end());
    return out;
}

Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    Bytes out(count);
    // The shifts below would keep a state of zero at zero for good; adding 1 avoids that for seed
    // 0. Equal seeds give equal bytes, so failures can be repeated.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

}  // namespace BV::ImageIO::Testing
