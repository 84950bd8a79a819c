/*
 * Checks two independent things: how a lens folder's lensinfo.json decides which graphics
 * interfaces are supported, and how a script can make one camera frame run several passes. The
 * first part writes a file into a new temporary folder for each case and reads it through
 * LensInfo. The second runs a real host with a GL context and counts the passes of each apply,
 * then drives InternalFramesSystem alone through its begin and end calls.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/LensInfo.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::LensInfo;

TEST(LensInfo, ReadsTheSupportedInterfaces) {
    // A null error means that reading has to succeed. If an error is expected, the two flags of
    // the case are not compared.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool metal;
        bool gles;
        const char* error;
    };
    // Without usable values the defaults hold: metal off, GLES on. So a text for the GLES flag
    // beside a true metal flag gives true for both, and the error for no interface needs an
    // explicit false for GLES.
    const Case cases[] = {
        {"no file", std::nullopt, false, true, nullptr},
        {"metal only", R"({"lens": {"config": {"metal_supported": true, "opengles20_supported": false}}})", true, false,
         nullptr},
        {"both", R"({"lens": {"config": {"metal_supported": true, "opengles20_supported": true}, "x": 1}})", true, true,
         nullptr},
        {"missing keys keep defaults", R"({"lens": {}})", false, true, nullptr},
        {"empty object", "{}", false, true, nullptr},
        {"neither", R"({"lens": {"config": {"metal_supported": false, "opengles20_supported": false}}})", false, false,
         "Lens should have at least one API supported."},
        {"not JSON", "lens: yes", false, true, "Invalid lensinfo.json file"},
        {"an array", "[1]", false, true, "Invalid lensinfo.json file"},
        {"a number for a flag keeps its default", R"({"lens": {"config": {"metal_supported": 1}}})", false, true,
         nullptr},
        {"config not an object keeps the defaults", R"({"lens": {"config": true}})", false, true, nullptr},
        {"a text flag beside a true one",
         R"({"lens": {"config": {"metal_supported": true, "opengles20_supported": "no"}}})", true, true, nullptr},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the "no file" case finds no file and no case sees the
        // file of another.
        QuorTesting::TempFolder lens;
        if (c.file)
            lens.write("lensinfo.json", *c.file);
        try {
            const LensInfo info(BV::IO::FileInfo(lens.path(), std::string(), 2));
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(info.metalSupported, c.metal) << c.name;
            EXPECT_EQ(info.openGLES20Supported, c.gles) << c.name;
        } catch (const BV::Exception& error) {
            // Stops the test if an error was not expected, so the comparison below never gets a
            // null text.
            ASSERT_NE(c.error, nullptr) << c.name << ": " << error.what();
            EXPECT_STREQ(error.what(), c.error) << c.name;
        }
    }
}

namespace {
// A running empty lens scene; each apply of the host is one camera frame.
struct RunningHost {
    // The host is loaded before it is turned on, and turned on before a frame is applied. The size
    // is the same as the output size in frame().
    RunningHost() : host(Testing::makeLens(0, folder.path())) {
        host.loadEmpty();
        EXPECT_TRUE(host.checkIfResourcesLoaded());
        host.turnOn({64, 48}, nullptr);
    }
    // The body of a destructor runs before the members are destroyed, so the host is turned off
    // while its folder and GL context still exist.
    ~RunningHost() { host.turnOff(); }
    // The passes one camera frame ran.
    int frame(const std::string& duringFrame = {}) {
        // The script runs before apply, so a request it makes is already pending when the camera
        // frame starts.
        if (!duringFrame.empty())
            Testing::evalScript(*host.getScene(), duringFrame);
        // The counter goes on over the host's whole life, so the passes of one camera frame are
        // the difference before and after.
        const int before = host.getFrameCounter();
        auto config = std::make_shared<BV::ImageProcessingConfig>();
        config->specsVer = BV::ImageProcessingConfig::PEMBRIN;
        config->outputSize = {64, 48};
        host.apply(BV::EffectInput(nullptr, config), nullptr);
        return host.getFrameCounter() - before;
    }
    // The order of the members matters: the host is built last, from the folder's path, and
    // destroyed first, so the GL context outlives it.
    BV::Testing::GLTestContext gl;
    QuorTesting::TempFolder folder;
    Infrastructure::DiorelHost host;
};
}  // namespace

TEST(InternalFrames, RunTheRequestedExtraPassesInOneCameraFrame) {
    BV_REQUIRE_GL();
    struct Case {
        const char* script;
        int passes;
    };
    // Asked between frames, every pass of the next frame is an internal one.
    const Case cases[] = {
        {"", 1},
        {"scene.runInternalFrames(3)", 3},
        {"scene.runInternalFrames(-5)", 1},
        {"scene.runInternalFrames(1000)", 128},
        {"(scene.runInternalFrames(3), scene.runInternalFrames(7))", 3},
    };
    for (const auto& c : cases) {
        // A new host for each case keeps pending passes and counters apart.
        RunningHost running;
        EXPECT_EQ(running.frame(c.script), c.passes) << c.script;
        EXPECT_EQ(running.frame(), 1) << c.script << ": the next frame is ordinary again";
    }
}

TEST(InternalFrames, MarksOnlyTheExtraPassesAsInternal) {
    Infrastructure::InternalFramesSystem frames;
    frames.setInternalFramesToRun(2);
    frames.setInternalFramesToRun(5);
    EXPECT_EQ(frames.getInternalFramesToRun(), 2) << "ignored while passes are pending";
    std::string marks;
    // The body runs before the condition, so there is one pass even with nothing requested. With 2
    // requested, each endPass takes one off: two internal passes, then 0 left and the loop ends.
    do {
        frames.beginPass();
        marks += frames.isInternalPass() ? 'i' : 'o';
        frames.endPass();
    } while (frames.getInternalFramesToRun() > 0);
    EXPECT_EQ(marks, "ii");
    // With nothing pending any more, a further pass is an ordinary one.
    frames.beginPass();
    EXPECT_FALSE(frames.isInternalPass());
}
