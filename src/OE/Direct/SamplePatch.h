#pragma once
// Bilinear sampling of a grey image at the pixel coordinates of a work
// buffer (packet g's u, v at g·stride, g·stride + 1), four points at a time,
// turned into residuals against a reference under one cost type.

#include "src/OE/Direct/Packets.h"
#include "src/OE/Image/Image.h"

namespace OE::Direct {

enum class CostType : int {
    SSD = 0,            // v − r
    ZeroMeanSSD = 1,    // (v − mean v) − r
    NormalisedSSD = 2,  // (v − mean v)/sqrt(S) − r, S the squared deviations (unscaled when S ≤ 1e-6)
};

namespace SampleOutput {
constexpr int COST = 0;
constexpr int RESIDUALS = 1;
// Also replaces each sample's coordinates by its image gradients.
constexpr int GRADIENTS = 2;
}  // namespace SampleOutput

namespace SampleLimits {
constexpr float FLAT_PATCH = 1e-6f;
// The value every caller gives a sample outside the image.
constexpr float OUTSIDE_VALUE = 128.0f;
}  // namespace SampleLimits

// Residuals go to buffer entries numPackets·stride + g. The reference holds
// 4·numPackets values (null: zeros). A sample is inside when
// 0 ≤ x < width − 1 and 0 ≤ y < height − 1; the cost is negated when any
// sample falls outside.
float SamplePatch(const Image<unsigned char, 1>& image, Packet* buffer, int stride, int numPackets, CostType costType,
                  float outsideValue, const float* reference, int outputMode);

}  // namespace OE::Direct
