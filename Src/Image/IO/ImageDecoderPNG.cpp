#include "Src/Image/IO/internal/ImageDecoderPNG.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "Src/Image/Formats/ColorSpace.h"

namespace BV::ImageIO {

struct DecoderPNG::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    std::uint64_t position = 0;
    int bitDepth = 0;
    int colorType = 0;
    // Where the read callback takes its bytes from.
    const std::vector<std::uint8_t>* memory = nullptr;
    IO::IInputFile* file = nullptr;

    ~State() { destroy(); }
    void destroy() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        png = nullptr;
        info = nullptr;
        endInfo = nullptr;
    }
};

namespace {

// The interface version the decoder is written for; libpng accepts any 1.6.
constexpr const char* LIBPNG_VERSION = "1.6.36";
// libpng allocates a text chunk at the length its header claims, before the
// data is read: a few bytes could claim 2 GB. Larger blocks are refused (the
// chunk is then skipped); rows of the widest image libpng accepts stay below.
constexpr png_alloc_size_t MAX_BLOCK_BYTES = 64u << 20;

png_voidp limitedMalloc(png_structp, png_alloc_size_t size) {
    return size <= MAX_BLOCK_BYTES ? std::malloc(size) : nullptr;
}

void limitedFree(png_structp, png_voidp pointer) { std::free(pointer); }

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<DecoderPNG::State*>(png_get_io_ptr(png));
    if (state->memory != nullptr) {
        const auto& bytes = *state->memory;
        if (state->position > bytes.size() || bytes.size() - state->position < count)
            png_error(png, "PNG input buffer is incomplete");
        std::memcpy(out, bytes.data() + state->position, count);
        state->position += count;
        return;
    }
    if (state->file == nullptr || state->file->read(out, count) < count)
        png_error(png, "PNG input buffer is incomplete");
}

// The libpng calls live in these small frames, which hold nothing with a
// destructor, so a long jump out of libpng skips no C++ clean-up.
bool readInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

bool applyTransformsAndRead(png_structp png, png_infop info, png_infop endInfo, int colorType, bool keepAlpha,
                            bool forceRGB, png_bytepp rows, png_uint_32 height, std::size_t rowCapacity, int channels) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_strip_16(png);
    if (!keepAlpha)
        png_set_strip_alpha(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) &&
        png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Grey becomes RGB for every target of three or four channels.
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (grey && channels >= 3)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The decoded rows must be exactly what the target was made for.
    if (png_get_rowbytes(png, info) > rowCapacity || png_get_channels(png, info) != channels ||
        png_get_image_height(png, info) != height)
        return false;
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    return true;
}

}  // namespace

DecoderPNG::DecoderPNG() = default;
DecoderPNG::~DecoderPNG() = default;

std::unique_ptr<Decoder> DecoderPNG::newInstance() const { return std::make_unique<DecoderPNG>(); }

const std::vector<std::uint8_t>& DecoderPNG::getFormatSignature() const {
    static const std::vector<std::uint8_t> SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderPNG::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"png"};
    return EXTENSIONS;
}

void DecoderPNG::close(bool releaseSource) {
    state_.reset();
    if (releaseSource)
        releaseFileSource();
}

bool DecoderPNG::readHeader(HeaderInfo& header) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    if (!sourceBytes_.empty()) {
        s.memory = &sourceBytes_;
    } else {
        s.file = openFileSource();
        if (s.file == nullptr)
            return false;
        s.file->rewind();
    }
    auto failed = [this] {
        state_->destroy();
        releaseFileSource();
        return false;
    };
    // The library's own error and warning handlers: messages go to stderr, and
    // an error jumps back to the call that armed the jump.
    s.png = png_create_read_struct_2(LIBPNG_VERSION, nullptr, nullptr, nullptr, nullptr, limitedMalloc, limitedFree);
    if (s.png == nullptr)
        return failed();
    s.info = png_create_info_struct(s.png);
    s.endInfo = png_create_info_struct(s.png);
    if (s.info == nullptr || s.endInfo == nullptr)
        return failed();
    png_set_read_fn(s.png, &s, readBytes);
    if (!readInfo(s.png, s.info))
        return failed();

    s.bitDepth = png_get_bit_depth(s.png, s.info);
    s.colorType = png_get_color_type(s.png, s.info);
    if (s.bitDepth > 8 && s.bitDepth != 16)
        return failed();

    ColorSpace colorSpace = ColorSpace::Grayscale;
    // Only a palette's tRNS entries make the image RGBA; the transparent colour
    // of a grey or RGB image becomes alpha only when the caller asks for an
    // image with an alpha channel.
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    const bool paletteAlpha = s.colorType == PNG_COLOR_TYPE_PALETTE &&
                              png_get_tRNS(s.png, s.info, &alpha, &alphaCount, nullptr) != 0 && alphaCount > 0;
    switch (s.colorType) {
        case PNG_COLOR_TYPE_RGB: colorSpace = ColorSpace::RGB; break;
        case PNG_COLOR_TYPE_PALETTE: colorSpace = paletteAlpha ? ColorSpace::RGBA : ColorSpace::RGB; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
        case PNG_COLOR_TYPE_RGB_ALPHA: colorSpace = ColorSpace::RGBA; break;
        default: colorSpace = ColorSpace::Grayscale; break;
    }
    if (forceRGB)
        colorSpace = ColorSpace::RGB;

    header.width = png_get_image_width(s.png, s.info);
    header.height = png_get_image_height(s.png, s.info);
    header.sourceFormat = SourceFormat::Png;
    header.format = colorSpace;
    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(s.png, s.info, &texts, &textCount);
    for (int i = 0; i < textCount; ++i)
        header.metadata[texts[i].key] = texts[i].text != nullptr ? texts[i].text : "";
    return true;
}

bool DecoderPNG::readData(GPUUploadableImage* target) { return readPixels(targetOf(target)); }

bool DecoderPNG::readPixels(const DecodeTarget& target) {
    if (!state_ || state_->png == nullptr || target.compressed || target.data == nullptr || target.width <= 0 ||
        target.height <= 0)
        return false;
    State& s = *state_;
    if (png_get_image_width(s.png, s.info) != static_cast<png_uint_32>(target.width))
        return false;
    const bool keepAlpha = target.colorSpace == ColorSpace::ARGB || target.colorSpace == ColorSpace::RGBA ||
                           target.colorSpace == ColorSpace::BGRA;
    std::vector<png_bytep> rows(static_cast<std::size_t>(target.height));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = target.data + i * target.bytesPerRow;
    return applyTransformsAndRead(s.png, s.info, s.endInfo, s.colorType, keepAlpha, forceRGB, rows.data(),
                                  static_cast<png_uint_32>(target.height), target.bytesPerRow,
                                  bytesPerPixelOfColorSpace(target.colorSpace));
}

}  // namespace BV::ImageIO
