// Each rendered path saved as PNG frames and a motion recording, read back
// without the renderer, tracks exactly as it did on the rendered frames.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "orv/SurfaceTracker/OrvalisFramework.h"
#include "orv/SurfaceTracker/tests/FloorPaths.h"
#include "orv/SurfaceTracker/tests/SurfaceFixtures.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"
#include "orv/SurfaceTracker/tests/gl/FloorWorld.h"
#include "orv/SurfaceTracker/tests/recording/SavedPath.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

using namespace orv;

namespace {

// Reading a recorded frame's face data makes a default Candide model from the
// core resources, which the build writes into the repository's resource folder.
class RepositoryCoreResources : public ::testing::Environment {
public:
    void SetUp() override { BV::Testing::GLTestContext::useRepositoryCoreResources(); }
};
// Registration happens during static initialization, so SetUp runs before the first test of the
// program. Googletest owns the environment and deletes it; the pointer serves only to make the
// call at namespace scope.
const auto* const CORE_RESOURCES = ::testing::AddGlobalTestEnvironment(new RepositoryCoreResources);

// Every output word of the facade per frame, as bits: the status, the model's
// tracking point, model-view and model-view-projection matrices.
std::vector<std::uint32_t> track(const FloorPaths::Path& path, const SavedPath::Path& saved) {
    OrvalisFramework fw(1, false, false, false);
    const FloorRender::Camera c0 = path.camera(0);
    const float anchorPx[2] = {640, 520}, size[2] = {1280, 720}, offset[2] = {0, 0};
    const cv::Vec2d anchor = FloorRender::floorPoint(c0, anchorPx[0], anchorPx[1]);
    std::vector<std::uint32_t> out;
    for (std::size_t f = 0; f < saved.frames.size(); ++f) {
        // The camera is set before the model is added and the tracker reset, so on frame 0 both
        // already work with this picture size and focal length.
        fw.resetCamera(CameraBack, size, offset, static_cast<float>(c0.focal));
        if (f == 0) {
            fw.addModel(0, anchorPx);
            // In height mode the range is the camera's height over the floor, otherwise the
            // straight distance from the camera to the anchor's floor point, both divided by 100.
            // With height 150 and an anchor 200 away along the floor this gives 1.5 or sqrt(200² +
            // 150²) / 100 = 2.5.
            const double range = path.mode == TrackerModeHeight
                                     ? c0.height / 100.0
                                     : cv::norm(cv::Vec3d(anchor[0] - c0.x, anchor[1] - c0.y, c0.height)) / 100.0;
            fw.reset(anchorPx, static_cast<float>(range), true, true, path.mode, 0.1f, 0.05f, 5.0f);
        }
        const cv::Mat& frame = saved.frames[f];
        // The live run takes its angles from the matrix too, not from the camera, so both runs
        // share this conversion and a difference can come only from the saved data.
        const FloorPaths::Attitude a = FloorPaths::attitudeOf(saved.attitudes[f]);
        fw.updateTrackingEngine(frame.data, frame.cols, frame.total(), a.yaw, a.pitch, a.roll, 0, 0, 0, false);
        // A frame adds 1 + 2 + 16 + 16 = 35 words, in this order; the comparison relies on both
        // runs appending alike.
        out.push_back(fw.getSystemStatus());
        const auto append = [&out](const float* words, int count) {
            // Comparing bits instead of floats makes a NaN equal to the same NaN and tells -0 from
            // +0.
            for (int i = 0; i < count; ++i)
                out.push_back(std::bit_cast<std::uint32_t>(words[i]));
        };
        append(fw.getTrackingPoint2D(0), 2);
        append(fw.getModelViewMatrix(0), 16);
        append(fw.getModelViewProjectionMatrix(0), 16);
    }
    return out;
}

TEST(SavedSurfacePaths, ReplayWithoutTheRendererTracksIdentically) {
    BV_REQUIRE_GL();
    QuorTesting::TempFolder folder;
    const std::vector<FloorPaths::Path> paths = FloorPaths::all();
    std::vector<std::vector<std::uint32_t>> live(paths.size());
    {
        // The scene lives only in this block, so it is gone before the first path is read back.
        // The live results are kept outside it.
        SurfaceRender::FloorScene scene(FloorWorld::quads(), 1280, 720);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            SavedPath::Path rendered;
            for (int f = 0; f < paths[k].frames; ++f) {
                const FloorRender::Camera c = paths[k].camera(f);
                rendered.frames.push_back(FloorWorld::renderFrame(scene, c));
                rendered.attitudes.push_back(FloorPaths::attitudeMatrix(c));
            }
            SavedPath::save(folder.file(FloorPaths::slug(paths[k].name)), rendered);
            // The live run tracks the rendered frames held in memory, not the files just written,
            // and so gives the reference for the replay.
            live[k] = track(paths[k], rendered);
        }
    }
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const SavedPath::Path replayed = SavedPath::load(folder.file(FloorPaths::slug(paths[k].name)));
        // A missing frame would also make the word lists differ; checking the count first names
        // that cause and stops before tracking.
        ASSERT_EQ(replayed.frames.size(), static_cast<std::size_t>(paths[k].frames)) << paths[k].name;
        // There is no tolerance: one changed pixel or attitude bit that reaches the output fails
        // the path.
        EXPECT_TRUE(track(paths[k], replayed) == live[k]) << paths[k].name;
    }
}

// A damaged saved path is refused with its reason, never tracked short.
TEST(SavedSurfacePaths, DamagedPathsAreRefused) {
    SavedPath::Path path;
    for (int f = 0; f < 3; ++f) {
        // The noise argument and the heading change from frame to frame, so the intact case would
        // also notice frames or attitudes read back in the wrong order.
        path.frames.push_back(SurfaceFixtures::valueNoise(64, 48, 8, 10 + f));
        FloorRender::Camera c;
        c.heading = 0.1 * f;
        path.attitudes.push_back(FloorPaths::attitudeMatrix(c));
    }
    // A null reason marks the case that must load. The damage functions capture nothing, which
    // lets the lambdas convert to plain function pointers.
    struct Case {
        const char* name;
        void (*damage)(const std::string& folder);
        const char* reason;
    };
    // Removing frame 0 must give "holds no frames" although frames 1 and 2 remain. The added frame
    // 3 has the right size (cv::Mat takes rows first, so 48, 64), which leaves the missing motion
    // as the sole reason to refuse it.
    const Case cases[] = {
        {"intact", [](const std::string&) {}, nullptr},
        {"no frames", [](const std::string& d) { std::filesystem::remove(d + "/frame-0000.png"); }, "holds no frames"},
        {"a frame of another size",
         [](const std::string& d) { cv::imwrite(d + "/frame-0001.png", cv::Mat(10, 10, CV_8UC1, cv::Scalar(0))); },
         "is not a grey frame"},
        {"no recording", [](const std::string& d) { std::filesystem::remove(d + "/motion.rec"); },
         "has no motion for frame 0"},
        {"a frame more than the recording",
         [](const std::string& d) { cv::imwrite(d + "/frame-0003.png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))); },
         "has no motion for frame 3"},
    };
    for (const Case& k : cases) {
        // A new folder for each case keeps one case's damage out of the next.
        QuorTesting::TempFolder folder;
        SavedPath::save(folder.path(), path);
        k.damage(folder.path());
        if (!k.reason) {
            const SavedPath::Path back = SavedPath::load(folder.path());
            ASSERT_EQ(back.frames.size(), 3u);
            for (int f = 0; f < 3; ++f) {
                // The infinity norm is the largest difference of any pixel, so 0 means identical
                // pictures.
                EXPECT_EQ(cv::norm(back.frames[f], path.frames[f], cv::NORM_INF), 0.0) << f;
                EXPECT_EQ(back.attitudes[f], path.attitudes[f]) << f;
            }
            continue;
        }
        try {
            SavedPath::load(folder.path());
            // Reached only when load returns normally. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << k.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.reason), std::string::npos) << k.name << ": " << e.what();
        }
    }
}

}  // namespace
