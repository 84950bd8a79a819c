/*
 * Samples the image at each coordinate of the buffer and reduces the samples to one signed cost. A
 * first pass interpolates the values and gathers running sums. SSD is complete after it, while the
 * mean-free types need a second pass, once mean and scale are known, to finish the residuals and
 * gradients. In gradient mode the coordinates in the buffer are overwritten, so they have to be
 * computed again before another call.
 */
#include "src/OE/Direct/SamplePatch.h"

#include <algorithm>
#include <cmath>

namespace OE::Direct {

float SamplePatch(const Image<unsigned char, 1>& image, Packet* buffer, int stride, int numPackets, CostType costType,
                  float outsideValue, const float* reference, int outputMode) {
    const float maxX = static_cast<float>(image.width - 1);
    const float maxY = static_cast<float>(image.height - 1);
    const bool gradients = outputMode == SampleOutput::GRADIENTS;
    const bool residualsWanted = outputMode != SampleOutput::COST;
    Packet* residuals = buffer + static_cast<std::ptrdiff_t>(numPackets) * stride;
    const int n = 4 * numPackets;
    int outside = 0;

    float first = 0.0f;
    float sumD = 0.0f, sumD2 = 0.0f, sumRD = 0.0f, sumR2 = 0.0f;
    float sumGx = 0.0f, sumGy = 0.0f, sumGxV = 0.0f, sumGyV = 0.0f;
    double ssd = 0.0;
    for (int g = 0; g < numPackets; ++g) {
        Packet* group = buffer + static_cast<std::ptrdiff_t>(stride) * g;
        Packet values;
        for (int lane = 0; lane < 4; ++lane) {
            const float x = group[0][lane];
            const float y = group[1][lane];
            float v;
            // The strict upper bounds keep the right and lower neighbours readable: with width
            // 640, x stays below 639, so x0 is at most 638 and column 639 still exists. A NaN
            // coordinate fails the comparisons and counts as outside.
            if (x >= 0.0f && x < maxX && y >= 0.0f && y < maxY) {
                const int x0 = static_cast<int>(x);
                const int y0 = static_cast<int>(y);
                const float fx = x - static_cast<float>(x0);
                const float fy = y - static_cast<float>(y0);
                const unsigned char* row = image.Row(y0) + x0;
                const float a = row[0], b = row[1];
                const float c = row[image.stride], d = row[image.stride + 1];
                const float top = a + fx * (b - a);
                const float bottom = c + fx * (d - c);
                v = top + fy * (bottom - top);
                if (gradients) {
                    // Exact derivatives of the bilinear value: gx blends the two horizontal
                    // differences by fy, gy the two vertical ones by fx.
                    const float gx = (b - a) + fy * ((d - c) - (b - a));
                    const float gy = (c - a) + fx * ((d - b) - (c - a));
                    group[0][lane] = gx;
                    group[1][lane] = gy;
                    sumGx += gx;
                    sumGy += gy;
                    sumGxV += gx * v;
                    sumGyV += gy * v;
                }
            } else {
                v = outsideValue;
                // Zero gradients keep an outside sample out of the gradient sums, though its
                // substitute value still enters the mean and the deviations.
                if (gradients) {
                    group[0][lane] = 0.0f;
                    group[1][lane] = 0.0f;
                }
                ++outside;
            }
            values[lane] = v;
        }
        const int base = 4 * g;
        if (costType == CostType::SSD) {
            for (int lane = 0; lane < 4; ++lane) {
                const float e = values[lane] - (reference != nullptr ? reference[base + lane] : 0.0f);
                ssd += static_cast<double>(e) * e;
                if (residualsWanted)
                    residuals[g][lane] = e;
            }
        } else {
            if (g == 0)
                first = values[0];
            for (int lane = 0; lane < 4; ++lane) {
                // Subtracting the first sample keeps the float sums small. The deviations don't
                // change, and the offset returns later through mu.
                const float d = values[lane] - first;
                sumD += d;
                sumD2 += d * d;
                if (!residualsWanted) {
                    const float r = reference != nullptr ? reference[base + lane] : 0.0f;
                    sumRD += r * d;
                    sumR2 += r * r;
                }
                // Residuals hold the shifted values until the sums are complete.
                if (residualsWanted)
                    residuals[g][lane] = d;
            }
        }
    }

    float cost;
    if (costType == CostType::SSD) {
        cost = static_cast<float>(ssd);
    } else {
        // At least 1, so an empty patch doesn't divide by zero.
        const float count = static_cast<float>(std::max(n, 1));
        // Sum of squared deviations from the mean: shifted values 0, 2, 4, 6 give 56 − 12²/4 = 20.
        const float s = sumD2 - sumD * sumD / count;
        const bool scaled = costType == CostType::NormalisedSSD && s > SampleLimits::FLAT_PATCH;
        if (!residualsWanted) {
            // These short forms expand the sum of squared residuals without a second pass. Both
            // need a reference of zero mean, which cancels the shift in sumRD, and the scaled form
            // also needs unit norm: 1 + 1 − 2·correlation. The maximum with 0 removes negative
            // rounding error.
            if (costType == CostType::ZeroMeanSSD)
                cost = sumR2 - 2.0f * sumRD + s;
            else if (scaled)
                cost = 2.0f * std::max(0.0f, 1.0f - sumRD / std::sqrt(s));
            else
                cost = 1.0f;
        } else {
            const float m = sumD / count;
            const float h = scaled ? 1.0f / std::sqrt(s) : 1.0f;
            const float mu = first + m;
            const float s15 = s * std::sqrt(s);
            // The scale depends on the samples too, so the quotient rule adds centred · lambda to
            // each gradient. mu is the mean of the unshifted values, which makes the bracket the
            // sum of gradient times centred value.
            const float lambdaX = scaled ? -(sumGxV - mu * sumGx) / s15 : 0.0f;
            const float lambdaY = scaled ? -(sumGyV - mu * sumGy) / s15 : 0.0f;
            const float meanGx = sumGx / count;
            const float meanGy = sumGy / count;
            cost = 0.0f;
            for (int g = 0; g < numPackets; ++g) {
                Packet* group = buffer + static_cast<std::ptrdiff_t>(stride) * g;
                for (int lane = 0; lane < 4; ++lane) {
                    const float centred = residuals[g][lane] - m;
                    const float r = reference != nullptr ? reference[4 * g + lane] : 0.0f;
                    const float e = centred * h - r;
                    residuals[g][lane] = e;
                    cost += e * e;
                    if (gradients) {
                        const float gx = group[0][lane] - meanGx;
                        const float gy = group[1][lane] - meanGy;
                        group[0][lane] = scaled ? gx * h + centred * lambdaX : gx;
                        group[1][lane] = scaled ? gy * h + centred * lambdaY : gy;
                    }
                }
            }
        }
    }
    return outside > 0 ? -cost : cost;
}

}  // namespace OE::Direct
