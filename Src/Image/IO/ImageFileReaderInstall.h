#pragma once
// Makes the engine's image-file entry (Src/Image/ImageLoading.h) read through
// the image loader and its decoders (PNG, JPEG, WebP, PVR decoded on the CPU).

namespace BV::ImageIO {

void installImageFileReader();

}  // namespace BV::ImageIO
