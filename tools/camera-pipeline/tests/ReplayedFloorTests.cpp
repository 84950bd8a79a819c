// A rendered floor path replayed through the camera-pipeline program keeps a
// Surface-mode lens's placed square on the floor point it was placed on: the
// program plays the saved frames and motion as the back camera, and the lens
// prints where the square shows on every frame it draws.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "orv/SurfaceTracker/tests/FloorPaths.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"
#include "orv/SurfaceTracker/tests/gl/FloorWorld.h"
#include "orv/SurfaceTracker/tests/recording/SavedPath.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

struct Shown {
    float yaw;           // the lens camera's heading, radians
    cv::Vec2d px;        // where the square shows, output pixels
    cv::Vec3d position;  // the lens camera's, scene units
};

// The lens's lines "device rotation w x y z position x y z placed sx sy" of the program's output.
std::vector<Shown> shownPositions(const QString& output, int width, int height) {
    std::vector<Shown> shown;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String("device rotation "));
        if (at < 0)
            continue;
        const QStringList w = line.mid(at).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.size() < 13)
            continue;
        const float qw = w[2].toFloat(), qx = w[3].toFloat(), qy = w[4].toFloat(), qz = w[5].toFloat();
        // Where the rotation takes the camera's forward axis (−z), about the vertical y.
        const float fx = -(2.0f * (qx * qz + qw * qy)), fz = -(1.0f - 2.0f * (qx * qx + qy * qy));
        shown.push_back({std::atan2(fx, fz), cv::Vec2d(w[11].toDouble() * width, w[12].toDouble() * height),
                         cv::Vec3d(w[7].toDouble(), w[8].toDouble(), w[9].toDouble())});
    }
    return shown;
}

constexpr double MAX_PIXELS = 10.0;
// The lens asks for its anchor on its first frame and the tracker serves it on
// a later one: the camera holds still until then, so the anchored floor point
// and the heading the lens starts from are those of the path's first frame.
constexpr int STILL_FRAMES = 5;

TEST(ReplayedFloor, ASurfaceModeSquareStaysOnItsFloorPointThroughTheProgram) {
    BV_REQUIRE_GL();
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const FloorPaths::Path path = FloorPaths::all()[1];
    ASSERT_EQ(std::string(path.name), "pan +-30 deg");
    const std::string pathFolder = folder.file("path");
    {
        SurfaceRender::FloorScene scene(FloorWorld::quads(), 1280, 720);
        SavedPath::Path rendered;
        for (int f = 0; f < STILL_FRAMES + path.frames; ++f) {
            const FloorRender::Camera c = path.camera(std::max(0, f - STILL_FRAMES));
            rendered.frames.push_back(FloorWorld::renderFrame(scene, c));
            rendered.attitudes.push_back(FloorPaths::attitudeMatrix(c));
        }
        SavedPath::save(pathFolder, rendered);
    }
    // Anchored where the square is placed: the world origin on the floor.
    const cv::Vec2d anchorPx(640, 520);
    BV::Diorel::Infrastructure::SceneLensDescription description;
    BV::Diorel::Infrastructure::SceneLensDeviceTracking tracking;
    tracking.mode = 1;
    tracking.resetPoint = glm::vec2(anchorPx[0] / 1280.0, anchorPx[1] / 720.0);
    description.deviceTracking = tracking;
    const std::string lens = folder.file("surface.lns");
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("surface"), lens);

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The path once, every frame of it, at the pace the machine processes them.
    program.start(QStringLiteral(CAMERA_PIPELINE_BINARY),
                  {"--replay-once", QString::fromStdString(pathFolder), "--lens", QString::fromStdString(lens)});
    ASSERT_TRUE(program.waitForFinished(120000));
    const QString output = QString::fromUtf8(program.readAll());
    ASSERT_EQ(program.exitCode(), 0) << output.toStdString();
    const std::vector<Shown> shown = shownPositions(output, 1280, 720);
    ASSERT_GE(shown.size(), 20u) << output.toStdString();

    const cv::Vec2d floor = FloorRender::floorPoint(path.camera(0), anchorPx[0], anchorPx[1]);
    // Lines before the tracker's first pose show the camera where the lens placed it.
    std::size_t first = 0;
    while (first < shown.size() && shown[first].position[2] > 199.0)
        ++first;
    ASSERT_LT(first + 20, shown.size()) << output.toStdString();
    for (std::size_t i = first; i < shown.size(); ++i) {
        // The pan turns the camera in place: its heading alone names what it sees.
        const double heading = std::remainder(shown[i].yaw - shown[first].yaw, 2 * FloorPaths::PI);
        int frame = 0;
        for (int f = 1; f < path.frames; ++f)
            if (std::abs(path.camera(f).heading - heading) < std::abs(path.camera(frame).heading - heading))
                frame = f;
        const cv::Vec2d truth = FloorRender::project(path.camera(frame), floor);
        EXPECT_LT(cv::norm(shown[i].px - truth), MAX_PIXELS)
            << "line " << i << " heading " << heading << ": shown " << shown[i].px << ", the floor point at " << truth;
    }
}

}  // namespace
