#pragma once
// Which compressed formats the current GPU context takes as they are (no
// decoding on the CPU). The GL layer answers from the context's version and
// extensions (Src/OpenGL/OpenGLRegistration.cpp) in every program that links
// it; without it no format is taken as it is.

#include "Src/Image/Formats/ImageCompressedFormat.h"

namespace BV::ImageFormats {

using GPUCompressedFormatQuery = bool (*)(ImageCompressedFormat format);

// Installed once, before any image is decoded; null takes the query away.
// Returns the query it replaces.
GPUCompressedFormatQuery registerGPUCompressedFormatQuery(GPUCompressedFormatQuery query);
// The installed query's answer for `format`; false without one.
bool gpuTakesCompressedFormat(ImageCompressedFormat format);

}  // namespace BV::ImageFormats
