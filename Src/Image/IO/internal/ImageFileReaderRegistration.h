#pragma once
// The engine's image-file entry (Src/Image/ImageLoading.h) reads through the
// image loader and its decoders (PNG, JPEG, WebP, PVR decoded on the CPU):
// this is its default reader, installed in every program that links this library.

#include "Src/Image/ImageLoading.h"

namespace BV::ImageIO {

// A caller that replaced the entry's reader puts this one back with
// ImageLoading::registerImageFileReader(imageLoaderFileReader()).
ImageLoading::ImageFileReader imageLoaderFileReader();

}  // namespace BV::ImageIO
