#pragma once
// Pyramid level-0 coordinates, the two-level pyramid of a frame with its
// gradients, the filters it is built from and the image printers. Level-0
// coordinates relate to full-frame pixels by klt = (img − 3.5) · 0.25.

#include <cstdint>

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/KltRecords.h"

namespace orv {

// The filter kernels: process-wide values set once, on first use.
struct KltFilterKernels {
    // Gaussian σ = 0.7 over five taps, normalised to sum 1.
    float smooth5x5[5];
    // The gradient's unnormalised Gaussian and its matching derivative.
    float gradientSmooth[5];
    float gradientDerivative[5];
    int smooth3x3[9];
};
const KltFilterKernels& GetKltFilterKernels();

// val = 1 when in.valid is exactly 1, else −1.
void TranslateImgToKltCoords(const sPos* in, KLT_FeatureRec* out);
// valid = 1 when val ≥ 0, else 0.
void TranslateKltToImgCoords(const KLT_FeatureRec* in, sPos* out);
// Returns the sum of the input valid words.
int TranslateImgToKltList(const sPos* in, KLT_FeatureRec* out, int n);
// Returns the number of entries with val ≥ 0.
int TranslateKltToImgList(const KLT_FeatureRec* in, sPos* out, int n);

// Builds all six images of bundle from an 8-bit frame of the context's frame
// size (stride = width) and stamps its frameIndex, timed by the pyramid timer.
// The bundle's images must be wired for that size (InitImgMem).
void BuildPyramid(OrvalisContext& ctx, const uint8_t* frame, sKltImgBundle* bundle);
// Recomputes the level-0 gradients and level 1 from img0.
void BuildPyramidFromImg0(sKltImgBundle* bundle);

// Separable 5×5 smoothing; the two-pixel frame keeps the source values.
void ComputeSmoothedImageFrom5x5UChar(const uint8_t* src, int width, int height, float* dst);
// Separable Gaussian-derivative gradients; the two-pixel frame is 0.
void ComputeGradientFromFloatImage(const float* img, int width, int height, float* gradX, float* gradY);
void ComputeGradientFromFloatImageOld(const float* img, int width, int height, float* gradX, float* gradY);
void ComputeSmoothedImageFrom3x3UChar(const uint8_t* src, int width, int height, float* dst);
void sparseResizeQuat(const uint8_t* src, int width, int height, uint8_t* dst);
void ResizeImageDouble(const uint8_t* src, uint8_t* dst, int width, int height);

// Write an image as tab-separated text rows; an unopenable path writes nothing.
void PrintCharImgToMatFileAndroid(const uint8_t* img, int cols, int rows, const char* path);
void PrintFloatImgToMatFileAndroid(const float* img, int cols, int rows, const char* path);

}  // namespace orv
