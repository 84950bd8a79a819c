#pragma once
// The rendering format of a GPU block-compressed image, below the renderer so that the
// scene's texture loading names formats the same way the renderer does.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Image/Formats/ImageCompressedFormat.h"

namespace BV::Diorel::Rendering {

// The ETC formats map one to one; any other value (None included) gives RGBA8, the format
// a decoded copy of the image takes.
Graphics::INativeTexture::Format toRenderingFormat(ImageCompressedFormat format);

}  // namespace BV::Diorel::Rendering
