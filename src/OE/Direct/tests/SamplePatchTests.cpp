/*
 * Tests SamplePatch, which reads image positions from a packet buffer, samples the image there and
 * returns a cost, leaving residuals and, on request, gradients in the same buffer. Expected values
 * come from a linear ramp that can be worked out by hand, from a second output mode, or from
 * finite differences. The cost doubles as a validity flag: a negative value says that samples fell
 * outside the image. Because the coordinates may be overwritten by gradients, each call gets a
 * newly filled grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/OE/Direct/Model2DWarp.h"
#include "src/OE/Direct/SamplePatch.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using OE::Direct::CostType;
using OE::Direct::Packet;
using OE::Direct::SamplePatch;
using OE::Direct::WorkBuffer;
using Grey = OE::Image<unsigned char, 1>;
namespace Output = OE::Direct::SampleOutput;

Grey fromMat(const cv::Mat& mat) {
    Grey image(mat.cols, mat.rows);
    // copyTo writes into the memory behind the header only if size and type already agree, since
    // OpenCV would otherwise allocate a new matrix and leave the image unfilled. The source must
    // therefore be 8-bit, one channel.
    mat.copyTo(OE::OpenCVImage(image));
    return image;
}

// 2x + 3y + 10: bilinear sampling is exact, the gradient is (2, 3).
Grey rampImage() {
    Grey image(40, 30);
    // The largest value is 2 · 39 + 3 · 29 + 10 = 175, so the cast to 8 bits never wraps and the
    // ramp stays linear.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.Row(y)[x] = static_cast<unsigned char>(2 * x + 3 * y + 10);
    return image;
}

// Two packets at stride 2 around (x0, y0): a 4 x 2 grid, 1.25 px apart.
WorkBuffer gridAt(float x0, float y0, int stride = 2) {
    // At stride 2 this makes 14 packets: 4 of coordinates, 2 for the residuals that residualsOf
    // reads, and 8 more.
    WorkBuffer buffer(static_cast<std::size_t>(stride * 2 + 2 + 8));
    for (int p = 0; p < 2; ++p)
        for (int lane = 0; lane < 4; ++lane) {
            buffer[stride * p][lane] = x0 + 1.25f * static_cast<float>(lane);
            buffer[stride * p + 1][lane] = y0 + 1.25f * static_cast<float>(p);
        }
    return buffer;
}

// Residuals follow the coordinate blocks, one packet per packet of points, and come out in point
// order: point i is lane i % 4 of packet i / 4.
std::vector<float> residualsOf(const WorkBuffer& buffer, int stride) {
    std::vector<float> out;
    for (int p = 0; p < 2; ++p)
        for (int lane = 0; lane < 4; ++lane)
            out.push_back(buffer[2 * stride + p][lane]);
    return out;
}

TEST(SamplePatch, ResidualsAndGradientsPerCostTypeOnAnExactImage) {
    const Grey image = rampImage();
    const float x0 = 5.3f, y0 = 7.6f;
    std::vector<double> v;
    for (int p = 0; p < 2; ++p)
        for (int lane = 0; lane < 4; ++lane)
            v.push_back(2.0 * (x0 + 1.25 * lane) + 3.0 * (y0 + 1.25 * p) + 10.0);
    double mean = 0.0;
    for (double s : v)
        mean += s / 8.0;
    // A sum of squares, not a variance: dividing by its root gives the patch unit norm. Here the
    // mean is 49.025 and the sum 90.625, so the first sample, 43.4, becomes −5.625 / 9.52 =
    // −0.591.
    double s2 = 0.0;
    for (double s : v)
        s2 += (s - mean) * (s - mean);
    const float reference[8] = {0.1f, -0.2f, 0.3f, 0.0f, 0.05f, -0.1f, 0.2f, -0.35f};
    for (int type = 0; type <= 2; ++type) {
        WorkBuffer buffer = gridAt(x0, y0);
        const float cost =
            SamplePatch(image, buffer.data(), 2, 2, static_cast<CostType>(type), 128.0f, reference, Output::GRADIENTS);
        const std::vector<float> residuals = residualsOf(buffer, 2);
        double expectedCost = 0.0;
        for (int i = 0; i < 8; ++i) {
            // Type 0 keeps raw intensities, type 1 subtracts the patch mean, type 2 also divides
            // by the norm. The reference is subtracted as given, after these steps, so callers
            // must supply it in the same form.
            const double centred = type == 0 ? v[i] : v[i] - mean;
            const double expected = (type == 2 ? centred / std::sqrt(s2) : centred) - reference[i];
            EXPECT_NEAR(residuals[i], expected, 1e-4) << "type " << type << " point " << i;
            expectedCost += expected * expected;
        }
        EXPECT_NEAR(cost, expectedCost, 1e-4 * expectedCost) << "type " << type;
        // Gradients have replaced the coordinates: buffer[0] is the x gradient of packet 0,
        // buffer[3] the y gradient of packet 1.
        if (type == 0) {
            EXPECT_FLOAT_EQ(buffer[0][2], 2.0f);
            EXPECT_FLOAT_EQ(buffer[3][1], 3.0f);
        } else {
            // A constant gradient is all mean: centred, it vanishes.
            EXPECT_NEAR(buffer[0][2], 0.0f, 1e-4f) << "type " << type;
        }
    }
}

TEST(SamplePatch, CostOnlyModeAgreesWithResidualModeAgainstATemplate) {
    const Grey image = fromMat(OE::Direct::Testing::smoothNoise(64, 48, 2.0, 7));
    for (int type = 0; type <= 2; ++type) {
        // The template is taken 0.7 px away from the compared patch on both axes, so that the
        // costs are clearly above zero.
        WorkBuffer templ = gridAt(10.4f, 12.2f);
        SamplePatch(image, templ.data(), 2, 2, static_cast<CostType>(type), 128.0f, nullptr, Output::RESIDUALS);
        const std::vector<float> reference = residualsOf(templ, 2);
        WorkBuffer a = gridAt(11.1f, 12.9f), b = gridAt(11.1f, 12.9f);
        const float costOnly =
            SamplePatch(image, a.data(), 2, 2, static_cast<CostType>(type), 128.0f, reference.data(), Output::COST);
        const float withResiduals = SamplePatch(image, b.data(), 2, 2, static_cast<CostType>(type), 128.0f,
                                                reference.data(), Output::RESIDUALS);
        // Relative above a cost of 1 and absolute below it, because raw and normalised costs
        // differ greatly in size.
        EXPECT_NEAR(costOnly, withResiduals, 1e-3f * std::max(1.0f, withResiduals)) << "type " << type;
        EXPECT_GT(costOnly, 0.0f);
    }
}

TEST(SamplePatch, NormalisedGradientsAreDerivativesOfTheNormalisedResiduals) {
    const Grey image = fromMat(OE::Direct::Testing::smoothNoise(64, 48, 3.0, 11));
    // The grid's fractional positions are 0.3, 0.55, 0.8 and 0.05. A shift of 0.01 crosses no
    // pixel boundary, so both samples of a difference use the same bilinear cell.
    constexpr float H = 0.01f;
    WorkBuffer gradients = gridAt(20.3f, 20.3f);
    SamplePatch(image, gradients.data(), 2, 2, CostType::NormalisedSSD, 128.0f, nullptr, Output::GRADIENTS);
    for (int axis = 0; axis < 2; ++axis) {
        // The whole grid moves at once. The mean and norm change with it, and the analytic
        // gradients must account for that too.
        WorkBuffer plus = gridAt(20.3f + (axis == 0 ? H : 0.0f), 20.3f + (axis == 1 ? H : 0.0f));
        WorkBuffer minus = gridAt(20.3f - (axis == 0 ? H : 0.0f), 20.3f - (axis == 1 ? H : 0.0f));
        SamplePatch(image, plus.data(), 2, 2, CostType::NormalisedSSD, 128.0f, nullptr, Output::RESIDUALS);
        SamplePatch(image, minus.data(), 2, 2, CostType::NormalisedSSD, 128.0f, nullptr, Output::RESIDUALS);
        const std::vector<float> a = residualsOf(plus, 2), b = residualsOf(minus, 2);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(gradients[2 * (i / 4) + axis][i % 4], (a[i] - b[i]) / (2.0f * H), 2e-3f)
                << "axis " << axis << " point " << i;
    }
}

TEST(SamplePatch, OutsideSamplesAndFlatPatches) {
    const Grey image = rampImage();
    // A unit template against a patch wholly outside: residuals −r, cost −|r|² = −1.
    const float unit[8] = {0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    WorkBuffer outside = gridAt(-20.0f, 5.0f);
    EXPECT_FLOAT_EQ(SamplePatch(image, outside.data(), 2, 2, CostType::NormalisedSSD, 128.0f, unit, Output::GRADIENTS),
                    -1.0f);
    EXPECT_EQ(outside[0][0], 0.0f);
    // One sample on the last column (x = width − 1) is outside.
    WorkBuffer edge = gridAt(10.0f, 10.0f);
    // Bilinear sampling at x = 39 would need column 40 of a 40-pixel row. The other seven samples
    // are inside, so a single bad one is enough to turn the sign.
    edge[0][3] = 39.0f;
    EXPECT_LT(SamplePatch(image, edge.data(), 2, 2, CostType::SSD, 128.0f, nullptr, Output::COST), 0.0f);
    // Non-finite coordinates, as a warp with w = 0 gives them, are outside.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        WorkBuffer b = gridAt(10.0f, 10.0f);
        // Comparisons with NaN are false, so a range check written as "reject if below or above"
        // would let this value through to the pixel index.
        b[2][1] = bad;
        EXPECT_LT(SamplePatch(image, b.data(), 2, 2, CostType::SSD, 128.0f, nullptr, Output::RESIDUALS), 0.0f);
    }
    const OE::Camera camera = OE::Direct::Testing::pinhole(40, 30, 20.0);
    Eigen::Matrix3f singular = Eigen::Matrix3f::Identity();
    singular(2, 2) = 0.0f;  // w = 0 at the origin
    const OE::Direct::Model2DWarp model(singular, camera, camera, OE::Direct::Warp2DType::Homography);
    // The origin maps to (0, 0, 0) under this matrix, and the projection then divides zero by
    // zero.
    std::vector<Packet> points(2, Packet::Zero());
    WorkBuffer projected;
    const int stride = model.ComputeImageCoords(points.data(), 1, 0, projected, false);
    EXPECT_LT(SamplePatch(image, projected.data(), stride, 1, CostType::SSD, 128.0f, nullptr, Output::COST), 0.0f);
    // A flat patch under the normalised cost: exactly 1 against any template.
    Grey flat(40, 30);
    std::fill(flat.data, flat.data + flat.stride * flat.height, 90);
    WorkBuffer f = gridAt(5.5f, 5.5f);
    // Centring leaves a flat patch with zero norm, which cannot be normalised. The cost stays
    // positive, unlike the −1 of the outside patch, so the two cases can be told apart.
    EXPECT_EQ(SamplePatch(flat, f.data(), 2, 2, CostType::NormalisedSSD, 128.0f, unit, Output::COST), 1.0f);
}

}  // namespace
