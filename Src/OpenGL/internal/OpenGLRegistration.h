#pragma once
// Connects the foundation's GL-facing hooks to this OpenGL layer: GL string
// reads for the GPU vendor, GL debug markers, the capability readers of
// Environment, the compressed formats the context takes as they are
// (Src/Image/Formats/GPUCompressedFormats.h), and the engine context's context
// switch and render-context clearing. Installed by the layer's initialiser in the start-up of
// every program that links it; the call is idempotent.

namespace BV::OpenGL {
void registerFoundationHooks();
}
