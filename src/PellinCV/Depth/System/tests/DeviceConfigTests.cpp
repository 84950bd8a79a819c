/*
 * Checks how the Tarnwick and Solvane configs turn a session into a stereo mode, output flags and
 * engine parameters. The tests build a SessionConfig with configOf and construct a device config
 * from it. They then call update(), which must run before the mode, flags or key-frame fields are
 * read. For the parameters, setStereoParams pushes the updated config into a real engine where a
 * recording module logs what arrives. The log callback and the thread count are process-wide state
 * that tests here change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"
#include "src/PellinCV/Depth/System/SolvaneDepthSystemConfig.h"
#include "src/PellinCV/Depth/System/TarnwickDepthSystemConfig.h"
#include "testing/stereo/CalibrationBuffers.h"

namespace {

using namespace PellinCV::Depth;
using PellinCV::Core::InputDevice;
using PellinCV::Core::InputType;

SessionConfig configOf(InputType input, ExtractionType extraction, bool frameInput = false) {
    SessionConfig c;
    c.inputType = input;
    c.extractionType = extraction;
    c.frameInput = frameInput;
    c.videoFrameCount = 1000;
    c.fps = 30.0f;
    return c;
}

// A refused session comes back as -1, which no expected mode uses; exceptions pass through to the
// caller.
template <class Config>
int modeOf(InputType input, ExtractionType extraction, bool frameInput = false) {
    Config config(configOf(input, extraction, frameInput));
    return config.update() ? config.stereoMode : -1;
}

// Differs from the -1 of modeOf, so the table can tell a thrown error from update() returning
// false.
constexpr int THROWS = -2;
template <class Config>
int modeOrThrow(InputType input, ExtractionType extraction, bool frameInput = false) {
    // Construction happens inside modeOf, so an error from the constructor counts the same as one
    // from update(). Other exception types are not caught and fail the test.
    try {
        return modeOf<Config>(input, extraction, frameInput);
    } catch (const std::runtime_error&) {
        return THROWS;
    }
}

TEST(DeviceConfigs, ModeTablePerDevice) {
    using E = ExtractionType;
    using I = InputType;
    struct Row {
        I input;
        E extraction;
        bool pushed;
        int tarnwick;
        int solvane;
    };
    // An input value that both configs must reject: each row using it expects THROWS twice.
    const I other = static_cast<I>(7);
    // Pushed frames change the mode only for depth maps: video moves from 5200 to 5220 on Tarnwick
    // and from 5205 to 5230 on Solvane, while global alignment keeps 5000 and 5010. Solvane
    // refuses images with -1 for depth maps and lenticular, but throws for global alignment.
    const Row rows[] = {
        {I::Video, E::GlobalAlignment, false, 5000, 5010},
        {I::Video, E::GlobalAlignment, true, 5000, 5010},
        {I::Image, E::GlobalAlignment, false, THROWS, THROWS},
        {I::RealTime, E::GlobalAlignment, false, THROWS, THROWS},
        {I::Video, E::DepthMaps, false, 5200, 5205},
        {I::Video, E::DepthMaps, true, 5220, 5230},
        {I::Image, E::DepthMaps, false, 5300, -1},
        {I::RealTime, E::DepthMaps, false, THROWS, 1230},
        {other, E::DepthMaps, false, THROWS, THROWS},
        {I::Video, E::Lut, false, 6000, 6200},
        {I::Image, E::Lut, false, 6100, 6200},
        {I::RealTime, E::Lut, false, THROWS, 6200},
        {other, E::Lut, false, THROWS, THROWS},
        {I::Video, E::Lenticular, false, 5210, 5230},
        {I::Image, E::Lenticular, false, 5300, -1},
        {I::RealTime, E::Lenticular, false, THROWS, THROWS},
        {other, E::Lenticular, false, THROWS, THROWS},
    };
    for (const Row& r : rows) {
        // Names the failing row by its enum numbers, since EXPECT_EQ lets the loop go on and
        // several rows may fail in one run.
        const std::string where = std::to_string(static_cast<int>(r.input)) + "/" +
                                  std::to_string(static_cast<int>(r.extraction)) + (r.pushed ? " pushed" : "");
        EXPECT_EQ(modeOrThrow<TarnwickDepthSystemConfig>(r.input, r.extraction, r.pushed), r.tarnwick) << where;
        EXPECT_EQ(modeOrThrow<SolvaneDepthSystemConfig>(r.input, r.extraction, r.pushed), r.solvane) << where;
    }
}

TEST(DeviceConfigs, MessagesFlagsAndWarnings) {
    try {
        // The constructor itself throws, before any update(). Extraction 9 is unknown too, yet the
        // message is about real time, so the input type is judged first.
        TarnwickDepthSystemConfig config(configOf(InputType::RealTime, static_cast<ExtractionType>(9)));
        FAIL() << "real time accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "real time video is not supported on Tarnwick");
    }
    // Here construction succeeds and the unknown extraction is only reported by update().
    SolvaneDepthSystemConfig unknown(configOf(InputType::Video, static_cast<ExtractionType>(9)));
    EXPECT_THROW(
        {
            try {
                unknown.update();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "unknown extraction type - 9");
                // Rethrown so that the enclosing EXPECT_THROW still sees the exception after its
                // text was checked.
                throw;
            }
        },
        std::runtime_error);
    SolvaneDepthSystemConfig ga(configOf(InputType::Image, ExtractionType::GlobalAlignment));
    try {
        ga.update();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "global alignment extraction is not supported for input type - 2");
    }

    std::vector<std::string> warnings;
    OE::Logger::setLogCallback(
        [&](std::uint32_t level, const char* file, const char*, std::uint32_t line, const std::string& text) {
            // Other levels are dropped, so the count below covers level 2 alone.
            if (level == 2)
                warnings.push_back(std::string(file) + ":" + std::to_string(line) + " " + text);
        });
    SolvaneDepthSystemConfig depth(configOf(InputType::Image, ExtractionType::DepthMaps));
    EXPECT_FALSE(depth.update());
    SolvaneDepthSystemConfig lenticular(configOf(InputType::Image, ExtractionType::Lenticular));
    EXPECT_FALSE(lenticular.update());
    // The output flags are set even though update() returned false.
    EXPECT_TRUE(lenticular.rgbNonFilteredOutput && lenticular.upscaledDepthOutput);
    // The callback holds a reference to the local vector, so it is removed before the ASSERT
    // below, which could leave the test early.
    OE::Logger::setLogCallback(nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    // The reported file and line are part of the expectation, here 32 and below 81, so the logged
    // numbers must not drift.
    EXPECT_NE(warnings[0].find("src/Depth/SolvaneDepthSystemConfig:32 VaroRA: Depth extraction for image"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find(":81 "), std::string::npos);

    TarnwickDepthSystemConfig content(configOf(InputType::Video, ExtractionType::DepthMaps));
    ASSERT_TRUE(content.update());
    EXPECT_TRUE(content.preferSpeed);
    EXPECT_FALSE(content.rgbNonFilteredOutput);
    // Video depth maps with pushed frames get 5230, the same mode as lenticular video, but with
    // upscaled depth off; the mode number alone does not settle the flags.
    SolvaneDepthSystemConfig pushed(configOf(InputType::Video, ExtractionType::DepthMaps, true));
    ASSERT_TRUE(pushed.update());
    EXPECT_TRUE(pushed.preferSpeed && pushed.rgbNonFilteredOutput && !pushed.upscaledDepthOutput);
}

TEST(DeviceConfigs, KeyFrameSpacing) {
    struct Case {
        float fps;
        int frames, start, skip;
    };
    // Up to 300 frames the expected skip is a tenth of the count but at least 1: 150 gives 15, 9
    // gives 1. At 420 frames it equals the rate, 30 or 60. The start is 15, or 30 at 60 fps; 59
    // still gives 15, and 9 frames shorten it to 3. A NAN rate gives the same result as 30.
    for (const Case c : {Case{30, 300, 15, 30}, Case{30, 150, 15, 15}, Case{30, 60, 15, 6}, Case{30, 9, 3, 1},
                         Case{60, 300, 30, 30}, Case{59, 300, 15, 30}, Case{30, 420, 15, 30}, Case{60, 420, 30, 60},
                         Case{30, 0, 0, 1}, Case{NAN, 300, 15, 30}}) {
        SessionConfig s = configOf(InputType::Video, ExtractionType::GlobalAlignment);
        s.fps = c.fps;
        s.videoFrameCount = c.frames;
        TarnwickDepthSystemConfig config(s);
        ASSERT_TRUE(config.update());
        EXPECT_EQ(config.keyFrameStart, c.start) << c.fps << " fps, " << c.frames;
        EXPECT_EQ(config.keyFrameSkip, c.skip) << c.fps << " fps, " << c.frames;
    }
}

// Records every parameter the engine forwards to its modules.
class RecordingModule final : public ORV_STEREO::ORVModule {
public:
    // The log belongs to the caller because the engine takes ownership of the module; it must be
    // alive whenever SetParam runs.
    explicit RecordingModule(std::vector<std::pair<int, double>>& log) : ORVModule("recorder"), m_log(log) {}
    bool ProcessFrame(ORV_STEREO::ORVCommonData*) override { return true; }
    bool SetParam(int id, const void* value) override {
        // Reads the value as a double whatever the id, so parameters must be sent as pointers to
        // double.
        m_log.emplace_back(id, *static_cast<const double*>(value));
        return true;
    }

private:
    std::vector<std::pair<int, double>>& m_log;
};

std::vector<std::pair<int, double>> pushedParams(const DepthSystemConfig& config) {
    auto stereo = std::make_unique<ORV_STEREO::IORVStereo>();
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    if (!stereo->Initialize(true, ORV_STEREO::LUTReader, "", "", false, "", false, false, "", "", "", "", clb.data(),
                            static_cast<std::int32_t>(clb.size()), nullptr, 0, -1, ORV_STEREO::SkyDnnEnet))
        return {};
    std::vector<std::pair<int, double>> log;
    // Registered after Initialize and before setStereoParams, so the log holds just what arrives
    // from here on.
    stereo->engine().engine()->RegisterModule(std::make_unique<RecordingModule>(log), false, false, false);
    config.setStereoParams(stereo);
    return log;
}

TEST(DeviceConfigs, ParameterOrderOfTheBaseListAndTheDeviceOverrides) {
    namespace P = ORV_STEREO::StereoParams;
    SessionConfig s = configOf(InputType::Video, ExtractionType::DepthMaps);
    s.enable30Fps = true;
    TarnwickDepthSystemConfig tarnwick(s);
    ASSERT_TRUE(tarnwick.update());  // 5200: preferSpeed
    // Vectors compare element by element, so the order counts as much as the values.
    const std::vector<std::pair<int, double>> base = {
        {P::LeftDepthEnable, 1},
        {P::RightDepthEnable, 1},
        {P::DevModeEnable, 0},
        {P::OutputConfidenceEnable, 0},
        {P::OutputOrigResRGBEnable, 1},
        {P::SeparableDistortionEnable, 0},
        {P::EnableTemporalStabilization, 1},
        {P::Enable30Fps, 1},
        {P::KeyFrameStart, 0},
        {P::KeyFrameSkip, 0},
        {P::RGBNonFiltOutputEnable, 0},
        {P::AlignmentFrameSkipInFastMode, 1},
        {P::UpscaledDepthOutEnable, 0},
    };
    // PreferSpeedEnable 1: the engine first applies it as NNInterpEnable and switches confidence off.
    std::vector<std::pair<int, double>> expected = base;
    // OutputConfidenceEnable therefore appears twice, once from the base list and once from the
    // engine.
    expected.insert(expected.end(),
                    {{P::NNInterpEnable, 1}, {P::OutputConfidenceEnable, 0}, {P::PreferSpeedEnable, 1}});
    EXPECT_EQ(pushedParams(tarnwick), expected);

    SolvaneDepthSystemConfig lenticular(configOf(InputType::Video, ExtractionType::Lenticular));
    ASSERT_TRUE(lenticular.update());  // 5230: the base list only
    const auto sent = pushedParams(lenticular);
    // Guards the fixed positions used below, which are indices into the base list.
    ASSERT_EQ(sent.size(), base.size());
    EXPECT_EQ(sent[3], std::make_pair(static_cast<int>(P::OutputConfidenceEnable), 0.0));
    EXPECT_EQ(sent[10], std::make_pair(static_cast<int>(P::RGBNonFiltOutputEnable), 1.0));
    EXPECT_EQ(sent[12], std::make_pair(static_cast<int>(P::UpscaledDepthOutEnable), 1.0));

    SolvaneDepthSystemConfig realTime(configOf(InputType::RealTime, ExtractionType::DepthMaps));
    ASSERT_TRUE(realTime.update());
    EXPECT_TRUE(pushedParams(realTime).empty());  // only the thread count, which no module sees
    EXPECT_EQ(ORV_STEREO::ORVMultiThreadingManager::m_numThreads, 1);
    // The count is static and outlives this test, so it is not left at 1.
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(4);
}

}  // namespace
