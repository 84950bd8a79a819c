#pragma once
// Input frame preparation (crop to multiples of 8, 2×2 shrink, point
// subsampling, rotations) and the attitude conversion and wall test. Callers
// size the destination buffers; source and destination never overlap.

#include <cstdint>

namespace orv {

// cropW = w mod 8, cropH = h mod 8; true when either is non-zero.
bool calcCropingParams(int w, int h, int* cropW, int* cropH);
void CropInputImageFromEnd(uint8_t* src, int w, int h, int cropW, int cropH, int srcStride, uint8_t* dst);
// ⌊w/2⌋ × ⌊h/2⌋ output; each pixel the truncated mean of its 2×2 block.
void ShrinkImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst);
void ShrinkImg(const uint8_t* src, uint8_t* dst, int w, int h);
// out(r, c) = img(r·ss + ss/2, c·ss + ss/2).
void _KLTComputeSubSampling(float* img, int w, int h, int ss, float* out);
// Converts the host's angle triple into the tracker's; near the gimbal lock
// the result stays finite.
void ConvertEulerForRTDP(float a, float b, float c, float* out0, float* out1, float* out2);
// True when the optical axis is tilted more than about 70° from straight down.
bool CalcWallAngle(float angleX, float angleY);
void RotateImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst);
void RotateShrinkImgForRTDP(uint8_t* src, int w, int h, uint8_t* dst);
// yuv holds a 4:2:0 buffer of w × (h + h/2) bytes; its luma, optionally turned
// a quarter clockwise, is resized to outW × outH.
void HandleImageSimulation(const uint8_t* yuv, int w, int h, int outW, int outH, int rotate, uint8_t* dst);

}  // namespace orv
