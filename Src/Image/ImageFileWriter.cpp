/*
 * Writes 8-bit pixel rows to a PNG or JPEG file. Both writers take the same path: check the
 * pixels, open the file, run the library's encoder, then flush and close with the result checked.
 * Library errors do not return: the error handlers log and jump back to the setjmp in the running
 * writer, which destroys the library's state and returns false. Objects with destructors are
 * therefore created before setjmp, and the file handle closes itself on these early returns.
 */
#include "Src/Image/ImageFileWriter.h"

#include "Src/Common/Log.h"

#include <png.h>
// jpeglib.h needs the stdio types first.
#include <cstdio>
#include <jpeglib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <memory>
#include <vector>

namespace BV::ImageFileWriter {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Also the number of bytes per pixel, since every sample is 8 bits. The default covers the three
// orders with alpha.
int channelsOf(PixelOrder order) {
    switch (order) {
        case PixelOrder::Gray: return 1;
        case PixelOrder::RGB:
        case PixelOrder::BGR: return 3;
        default: return 4;
    }
}

// Runs before the file is opened, so bad input leaves an existing file untouched. Rows may be
// padded but not short: 5 RGB pixels need at least 15 bytes, and 16 is accepted. The width is
// widened before multiplying so the product is not computed in int.
bool validPixels(const Pixels& pixels) {
    return pixels.data && pixels.width > 0 && pixels.height > 0 &&
           pixels.bytesPerRow >= static_cast<std::size_t>(pixels.width) * channelsOf(pixels.order);
}

// Buffered bytes may fail to reach the disk only at the flush or the close, so both results count.
// The handle is released first to keep FileCloser from closing it again, and fclose comes first in
// the return so that it runs even after a failed flush.
bool closeChecked(FilePtr& file) {
    FILE* raw = file.release();
    const bool flushed = std::fflush(raw) == 0 && !std::ferror(raw);
    return std::fclose(raw) == 0 && flushed;
}

// Pictures (a recording's preview among them) are the user's only, like the
// recordings beside them: 0600 whatever the umask, also over an older file.
constexpr mode_t PRIVATE_FILE_MODE = 0600;

FilePtr openForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, PRIVATE_FILE_MODE);
    // The mode given to open is cut by the umask and ignored for an existing file, so fchmod sets
    // it again before any pixel is written.
    FilePtr file(fd >= 0 && ::fchmod(fd, PRIVATE_FILE_MODE) == 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!file) {
        // Without a stream nothing owns the descriptor yet; after a successful fdopen the stream
        // closes it.
        if (fd >= 0)
            ::close(fd);
        BV_LOG_ERROR("[ImageFileWriter] Cannot open %s for writing\n", path.c_str());
    }
    return file;
}

// libpng requires that an error handler never returns, hence the jump to writePng's setjmp.
void pngError(png_structp png, png_const_charp message) {
    BV_LOG_ERROR("[ImageFileWriter] PNG: %s\n", message);
    png_longjmp(png, 1);
}
// Replaces libpng's default printing; after a warning the writing goes on.
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng(const std::string& path, const Pixels& pixels, int compressionLevel) {
    if (!validPixels(pixels))
        return false;
    FilePtr file = openForWriting(path);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Accepts a null png too, so one call serves both failed creations.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Rows are prepared before setjmp so no object with a destructor lives across it.
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        rows[static_cast<std::size_t>(y)] = pixels.data + static_cast<std::size_t>(y) * pixels.bytesPerRow;
    FILE* raw = file.get();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Derived after setjmp, so that no register-held value lives across it.
    const int colorType = pixels.order == PixelOrder::Gray ? PNG_COLOR_TYPE_GRAY
                          : channelsOf(pixels.order) == 3  ? PNG_COLOR_TYPE_RGB
                                                           : PNG_COLOR_TYPE_RGBA;
    const bool bgr = pixels.order == PixelOrder::BGR || pixels.order == PixelOrder::BGRA;
    const bool alphaFirst = pixels.order == PixelOrder::ARGB;
    png_init_io(png, raw);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The header chunks must precede the pixel data, and the reordering set below applies to the
    // rows that follow.
    png_write_info(png, info);
    // PNG stores red first and alpha last. These switches make libpng reorder its own copy of each
    // row, so the caller's pixels stay unchanged.
    if (bgr)
        png_set_bgr(png);
    if (alphaFirst)
        png_set_swap_alpha(png);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(pixels.height));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return closeChecked(file);
}

namespace {
// The library's part must stay the first member: jpegErrorExit gets a pointer to it and casts that
// to the whole struct to find the jump buffer.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// Stands in for libjpeg's default handler, which ends the process.
void jpegErrorExit(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    BV_LOG_ERROR("[ImageFileWriter] JPEG: %s\n", message);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}
}  // namespace

bool writeJpeg(const std::string& path, const Pixels& pixels, int quality) {
    if (!validPixels(pixels))
        return false;
    FilePtr file = openForWriting(path);
    if (!file)
        return false;
    // One packed output row, reused for every line: 1 byte per pixel for grey, otherwise 3, as
    // JPEG gets no alpha.
    std::vector<unsigned char> row(static_cast<std::size_t>(pixels.width) * (pixels.order == PixelOrder::Gray ? 1 : 3));
    // Zeroed so that jpeg_destroy_compress has nothing to free if jpeg_create_compress itself
    // fails and jumps.
    jpeg_compress_struct compress{};
    JpegErrorManager errors{};
    compress.err = jpeg_std_error(&errors.base);
    // Set after jpeg_std_error, which fills in every handler and would overwrite it.
    errors.base.error_exit = jpegErrorExit;
    FILE* raw = file.get();
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&compress);
        return false;
    }
    // Derived after setjmp, so that no register-held value lives across it.
    const int channels = channelsOf(pixels.order);
    const bool gray = pixels.order == PixelOrder::Gray;
    const bool bgr = pixels.order == PixelOrder::BGR || pixels.order == PixelOrder::BGRA;
    // Colour bytes start after an alpha-first pixel's alpha.
    const int first = pixels.order == PixelOrder::ARGB ? 1 : 0;
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, raw);
    compress.image_width = static_cast<JDIMENSION>(pixels.width);
    compress.image_height = static_cast<JDIMENSION>(pixels.height);
    compress.input_components = gray ? 1 : 3;
    compress.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so the input description comes first. It also sets a default quality,
    // so jpeg_set_quality must follow.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    jpeg_start_compress(&compress, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (compress.next_scanline < compress.image_height) {
        const unsigned char* source =
            pixels.data + static_cast<std::size_t>(compress.next_scanline) * pixels.bytesPerRow;
        unsigned char* out = row.data();
        for (int x = 0; x < pixels.width; ++x, source += channels) {
            // Source steps by the full pixel while three bytes are taken. ARGB 255,10,20,30 starts
            // at byte 1 and gives 10,20,30; BGRA 30,20,10,255 starts at byte 0, swaps the ends and
            // gives the same.
            const unsigned char* colour = source + first;
            if (gray) {
                *out++ = colour[0];
            } else {
                *out++ = colour[bgr ? 2 : 0];
                *out++ = colour[1];
                *out++ = colour[bgr ? 0 : 2];
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&compress, &rowPointer, 1);
    }
    // Hands the last compressed bytes to the stream, so it must come before closeChecked.
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    return closeChecked(file);
}

}  // namespace BV::ImageFileWriter
