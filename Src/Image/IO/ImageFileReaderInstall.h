#pragma once
// The engine's image-file entry (Src/Image/ImageLoading.h) reads through the
// image loader and its decoders (PNG, JPEG, WebP, PVR decoded on the CPU):
// this is its default reader.

#include "Src/Image/ImageLoading.h"

namespace BV::ImageIO {

ImageLoading::ImageFileReader imageLoaderFileReader();
// Puts the loader back after a caller replaced the entry's reader.
void installImageFileReader();

}  // namespace BV::ImageIO
