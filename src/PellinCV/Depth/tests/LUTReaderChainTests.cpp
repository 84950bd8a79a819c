/*
 * Runs the three look-up-table modes of the stereo engine from start to end on a calibration held
 * in memory. Each round initializes an ORVStereo, checks the two modules in its chain, processes a
 * frame and reads the tables and values back through GetFrame and GetValue. ProcessFrame must come
 * before those reads, since it is the step that runs the modules. A last round feeds in a broken
 * calibration.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "testing/stereo/CalibrationBuffers.h"

namespace ORV_STEREO {
namespace {

// The look-up-table modes run the calibration reader and the adjustment step
// on a caller's calibration buffer and hand out its tables.
TEST(LUTReaderChainTest, ModesPublishTheirTables) {
    const std::vector<unsigned char> bytes = StereoTesting::smallBoardCalibration();
    struct Case {
        StereoMode mode;
        bool photo, inverse;
    };
    for (const Case& c :
         {Case{LUTReader, false, false}, Case{LUTReaderImage, true, false}, Case{LUTReaderInverse, false, true}}) {
        ORVStereo stereo;
        ASSERT_TRUE(stereo.Initialize(false, c.mode, "device", "video", false, "", false, false, "", "", "", "",
                                      bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, 0, -1,
                                      SkyDnnEnet));
        const ORVEngine& engine = *stereo.engine();
        // Fatal on purpose: the lines below index modules 0 and 1.
        ASSERT_EQ(engine.moduleCount(), 2u);
        EXPECT_EQ(engine.module(0)->m_name, "Calibration_reader");
        EXPECT_EQ(engine.module(1)->m_name, "Calibration_adjustment");
        ASSERT_TRUE(stereo.ProcessFrame(-1)) << c.mode;
        EXPECT_EQ(stereo.data()->m_bRightPrimary, c.photo) << c.mode;
        void* data = nullptr;
        std::int32_t w = 0, h = 0, step = 0, type = 0;
        ASSERT_TRUE(stereo.GetFrame(LeftRectificationLUT, data, w, h, step, type));
        EXPECT_EQ(cv::Size(w, h), cv::Size(64, 48));
        EXPECT_EQ(type, CV_32FC2);
        const auto* table = static_cast<const cv::Vec2f*>(data);
        // An entry is two floats, 8 bytes, so step / 8 is the row length in entries and the index
        // picks the bottom right corner of the 64 x 48 table. Its first component is near 639, one
        // less than the 640 of RectLUTValue0.
        EXPECT_NEAR(table[47 * (step / 8) + 63][0], 639.0f, 0.05f);
        double value = 0.0;
        ASSERT_TRUE(stereo.GetValue(RectLUTValue0, value));
        EXPECT_EQ(value, 640.0);
        for (const auto code : {RectLUTValue1, RectLUTValue2, RectLUTValue3})
            EXPECT_TRUE(stereo.GetValue(code, value)) << code;
        // The inverse table exists in one mode only; in the others GetFrame must return false.
        EXPECT_EQ(stereo.GetFrame(LeftInverseLUT, data, w, h, step, type), c.inverse) << c.mode;
        ASSERT_TRUE(stereo.GetValue(CalibrationVersion, value));
        EXPECT_FLOAT_EQ(static_cast<float>(value), 3.1f);
        stereo.Release();
    }
    ORVStereo stereo;
    // A hundred zero bytes pass Initialize, so a bad calibration shows up only once ProcessFrame
    // reads it.
    const std::vector<unsigned char> broken(100, 0);
    ASSERT_TRUE(stereo.Initialize(false, LUTReader, "device", "video", false, "", false, false, "", "", "", "",
                                  broken.data(), static_cast<std::int32_t>(broken.size()), nullptr, 0, -1, SkyDnnEnet));
    EXPECT_FALSE(stereo.ProcessFrame(-1));
    stereo.Release();
}

}  // namespace
}  // namespace ORV_STEREO
