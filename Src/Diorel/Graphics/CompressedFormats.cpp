/*
 * Translates an image's compressed format into the texture format the renderer uses, through a
 * single stateless switch.
 */
#include "Src/Diorel/Graphics/CompressedFormats.h"

#include <cstdint>

namespace BV::Diorel::Rendering {

Graphics::INativeTexture::Format toRenderingFormat(ImageCompressedFormat format) {
    using Format = Graphics::INativeTexture::Format;
    // There is no default label, so a compiler that checks enum switches can report an enumerator
    // added without a case here.
    switch (format) {
        case ImageCompressedFormat::ETC1_RGB8: return Format::ETC1_RGB8;
        case ImageCompressedFormat::ETC2_RGB8: return Format::ETC2_RGB8;
        case ImageCompressedFormat::ETC2_SRGB8: return Format::ETC2_SRGB8;
        case ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1: return Format::ETC2_RGB8_PUNCHTHROUGH_ALPHA1;
        case ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1: return Format::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1;
        case ImageCompressedFormat::ETC2_RGBA8_EAC: return Format::ETC2_RGBA8_EAC;
        case ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC: return Format::ETC2_SRGB8_ALPHA8_EAC;
        case ImageCompressedFormat::None: break;
    }
    // Reached by None through its break and by a value that matches no case, so the function
    // returns a format for every input.
    return Format::RGBA8;
}

}  // namespace BV::Diorel::Rendering
