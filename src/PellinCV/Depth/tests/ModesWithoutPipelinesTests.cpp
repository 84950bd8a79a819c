#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

void keepLine(TLogLevel level, const std::string& line) {
    if (level != logERROR)
        return;
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
}

// This program links the engine without pellincv_pipelines: the modes whose modules come
// from it fail naming it instead of running a chain of nothing.
TEST(StereoModesWithoutPipelines, FailNamingThePipelinesLibrary) {
    registerStereoLogSink(&keepLine);
    for (const StereoMode mode : {VideoDepth, PhotoDepth, VideoAlignmentSolvane, VideoAlignmentAndDepthKeyFrames}) {
        {
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        ORVStereo stereo;
        EXPECT_FALSE(stereo.Initialize(false, mode, "/data/input.avi", "video", false, "", false, false, "", "", "", "",
                                       nullptr, 0, nullptr, 0, -1, SkyDnnEnet))
            << mode;
        std::lock_guard lock(linesMutex);
        bool named = false;
        for (const std::string& line : lines)
            named = named || line.find("pellincv_pipelines") != std::string::npos;
        EXPECT_TRUE(named) << mode;
        stereo.Release();
    }
    registerStereoLogSink(nullptr);
}

}  // namespace
}  // namespace ORV_STEREO
