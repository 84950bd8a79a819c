/*
 * Checks what the final stage hands out and what it releases. A frame record is filled by hand and
 * passed to ProcessFrame, which sets the depth outputs either as shared views of the level 0 depth
 * or as upscaled maps guided by the rectified images. CleanUp takes no argument and works on the
 * record of the preceding ProcessFrame call, so that call has to come first.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereoPostProcessingModule.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

// The module receives the address of a by-value parameter, which is valid only during the call. A
// refused id fails the test but does not stop it.
void setParam(ORVModule& module, int id, double value) { EXPECT_TRUE(module.SetParam(id, &value)); }

TEST(PostProcessingModuleTest, SharedOrUpscaledOutputs) {
    ORVCommonStereoData data;
    cv::Mat ramp(240, 320, CV_32F);
    for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x)
            ramp.at<float>(y, x) = 1000.0f + static_cast<float>(x) + (y > 120 ? 500.0f : 0.0f);
    data.m_leftDepth[0] = ramp;
    data.m_rightDepth[0] = ramp.clone();
    data.m_leftRectified.create(960, 1280, CV_8UC3);
    data.m_leftRectified.setTo(cv::Scalar(90, 90, 90));
    // Row 484 is 4 * 121, and depth row 121 is the first one raised by 500, so the brightness edge
    // and the depth step coincide at full size.
    data.m_leftRectified.rowRange(484, 960).setTo(cv::Scalar(200, 200, 200));
    data.m_rightRectified = data.m_leftRectified.clone();

    ORVStereoPostProcessingModule module("final", 0);
    // Depth enables are stored but never stop the outputs.
    setParam(module, StereoParams::LeftDepthEnable, 0.0);
    setParam(module, StereoParams::RightDepthEnable, 0.0);
    ASSERT_TRUE(module.ProcessFrame(&data));
    // Equal data pointers mean the output is the depth buffer itself, so writing to one changes
    // the other.
    EXPECT_EQ(data.m_leftDepthOut.data, data.m_leftDepth[0].data);
    EXPECT_EQ(data.m_rightDepthOut.data, data.m_rightDepth[0].data);

    setParam(module, StereoParams::UpscaledDepthOutEnable, 1.0);
    ASSERT_TRUE(module.ProcessFrame(&data));
    for (const cv::Mat* out : {&data.m_leftDepthOut, &data.m_rightDepthOut}) {
        ASSERT_EQ(out->size(), cv::Size(1280, 960));
        ASSERT_EQ(out->type(), CV_32FC1);
        // After the first call the output still shared the depth buffer, so the larger map must
        // get memory of its own.
        EXPECT_NE(out->data, data.m_leftDepth[0].data);
    }
    // Each output value stays inside the 5 x 5 range of the map it came from.
    for (int y = 8; y < 960; y += 37)
        for (int x = 8; x < 1280; x += 41) {
            const int ly = y / 4, lx = x / 4;
            // The intersection clips windows at the border: x = 1279 gives lx = 319, and columns
            // 317..321 shrink to 317..319. Away from the depth step a window spans at most 4
            // units, so the bound is tight there.
            const cv::Rect window = cv::Rect(lx - 2, ly - 2, 5, 5) & cv::Rect(0, 0, 320, 240);
            double lo = 0.0, hi = 0.0;
            cv::minMaxLoc(ramp(window), &lo, &hi);
            const float v = data.m_leftDepthOut.at<float>(y, x);
            EXPECT_GE(v, lo - 1e-3) << x << "," << y;
            EXPECT_LE(v, hi + 1e-3) << x << "," << y;
        }
    double ignored = 1.0;
    EXPECT_FALSE(module.SetParam(StereoParams::InputImgRescale, &ignored));
}

TEST(PostProcessingModuleTest, CleanUpFreesFrameImagesTwice) {
    ORVCommonStereoData data;
    const float sigmas[3] = {1.0f, 2.0f, 3.0f};
    for (int i = 0; i < FrameRecord::LEVELS; ++i) {
        data.m_leftSignatureA[i].create(4, 4, CV_32S);
        data.m_rightSignatureB[i].create(4, 4, CV_32S);
        data.m_leftSmoothers[i] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 3);
        data.m_rightSmoothers[i] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 3);
    }
    data.m_leftLogSobel.create(4, 16, CV_8U);
    data.m_rightInvalidMask.create(4, 4, CV_8U);
    data.m_leftDepth[0] = cv::Mat(4, 4, CV_32F, cv::Scalar(1.0f));
    data.m_rightDepth[0] = data.m_leftDepth[0].clone();
    // Declared after the record, the module is destroyed before it and cannot be left holding a
    // dead record.
    ORVStereoPostProcessingModule module("final", 0);
    ASSERT_TRUE(module.ProcessFrame(&data));
    // The second pass finds everything already released and must still succeed.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(module.CleanUp());
        for (int i = 0; i < FrameRecord::LEVELS; ++i) {
            EXPECT_TRUE(data.m_leftSignatureA[i].empty());
            EXPECT_TRUE(data.m_rightSignatureB[i].empty());
            EXPECT_EQ(data.m_leftSmoothers[i], nullptr);
            EXPECT_EQ(data.m_rightSmoothers[i], nullptr);
        }
        EXPECT_TRUE(data.m_leftLogSobel.empty());
        EXPECT_TRUE(data.m_rightInvalidMask.empty());
    }
    // cv::Mat counts references, so an output keeps its pixels even when another header on the
    // same buffer is released.
    EXPECT_FALSE(data.m_leftDepthOut.empty());  // outputs survive the clean-up
}

}  // namespace
}  // namespace ORV_STEREO
