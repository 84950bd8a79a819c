#pragma once
// The GPU block-compressed formats lens textures may carry (all ETC, 4x4
// blocks); their GL enumerations are in Src/OpenGL/GLTextures.h.

#include <cstdint>

namespace BV {

enum class ImageCompressedFormat : std::int32_t {
    None = -1,
    ETC1_RGB8 = 0,
    ETC2_RGB8 = 1,
    ETC2_SRGB8 = 2,
    ETC2_RGB8_PUNCHTHROUGH_ALPHA1 = 3,
    ETC2_SRGB8_PUNCHTHROUGH_ALPHA1 = 4,
    ETC2_RGBA8_EAC = 5,
    ETC2_SRGB8_ALPHA8_EAC = 6,
};

}  // namespace BV
