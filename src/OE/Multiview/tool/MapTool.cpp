/*
 * A command line tool with two modes. Given a map folder, Run imports the map, runs its
 * maintenance and prints its size, then on request exports it and tracks a folder of frames,
 * reporting how far each tracked pose is from a given trajectory. With --render it produces a map
 * of a textured plane together with frames and a trajectory in the form that tracking reads. The
 * two modes must therefore agree on the order of frame names and on the six numbers of a
 * trajectory line. Run returns 0 on success, 1 for missing or unreadable input and 2 for wrong
 * arguments.
 */
#include "src/OE/Multiview/tool/MapTool.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/MapLoader.h"
#include "src/OE/Multiview/MapTracker.h"

namespace OE::MapTool {

namespace {

constexpr int FRAME_LEVELS = 6;
// The z of the textured plane in world units. Landmarks and rendered frames both use it, and they
// match only while it is the same for both.
constexpr double PLANE_DEPTH = 2.0;
constexpr int GRID_STEP = 32;

const char* USAGE =
    "usage: varora_map_tool <map folder> [--export <folder>] [--frames <folder> --trajectory <file>]\n"
    "       varora_map_tool --render <out folder> <texture image> <frame count>\n";

MapTracker::Params trackerParams() {
    MapTracker::Params p;
    p.globalTrackingLevel = 5;
    p.minMeasurements = 18;
    p.maxLostFrames = 2;
    p.coarseStageEnabled = true;
    // The values are assigned by position, so their order must follow the order of the fields in
    // the stage struct. The same holds for the line below.
    p.coarseStage = {75, 3, 0, 0, 3, 0.65, false, 2.5, 0.25, 0.5};
    p.fineStage = {150, 0, 0, 0, 3, 0.75, true, 2.5, 0.25, 0.5};
    return p;
}

// No separate size is handed over, so the camera's width and height must be those of the image.
// trackFolder checks this before it calls.
std::unique_ptr<FrameData> frameOf(const cv::Mat& grey, const Camera& camera) {
    auto frame = std::make_unique<FrameData>(FRAME_LEVELS, ImagePyramid::Box2x2);
    frame->SetImageData(camera, 0.0, grey.data, grey.step, false);
    return frame;
}

// Appends one pose per line: three numbers of the rotation vector, then three of the translation.
// Further columns are ignored. A line with fewer than six numbers is skipped and leaves no gap, so
// later poses move up one index. It returns false only if the file cannot be opened; an empty file
// gives true and no poses.
bool readTrajectory(const std::string& path, std::vector<Pose>& poses) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream values(line);
        Eigen::Vector3d w, t;
        if (!(values >> w.x() >> w.y() >> w.z() >> t.x() >> t.y() >> t.z()))
            continue;
        poses.emplace_back(w, t);
    }
    return true;
}

// The texture on the plane z = PLANE_DEPTH as a camera at `pose` sees it.
cv::Mat render(const cv::Mat& grey, const Camera& camera, const Pose& pose) {
    Eigen::Matrix3d K;
    K << camera.focalLength.x(), 0, camera.principalPoint.x(), 0, camera.focalLength.y(), camera.principalPoint.y(), 0,
        0, 1;
    // A texture pixel p lies at X = d * K^-1 * p with d = PLANE_DEPTH. The camera sees R * X + t,
    // and since the third component of K^-1 * p is 1, t can be added to the third column: H = K *
    // (d * R + t * e3^T) * K^-1. For the identity pose this is d times the unit matrix, which maps
    // each pixel to itself.
    Eigen::Matrix3d plane = PLANE_DEPTH * pose.rotationMatrix;
    plane.col(2) += pose.Translation();
    const Eigen::Matrix3d H = K * plane * K.inverse();
    // Copied element by element, because Eigen stores matrices by columns by default and cv::Mat
    // by rows.
    cv::Mat Hcv(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Hcv.at<double>(r, c) = H(r, c);
    cv::Mat out;
    // H leads from texture to view; warpPerspective inverts it itself unless told otherwise.
    // Pixels that see past the texture become 0.
    cv::warpPerspective(grey, out, Hcv, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

int renderFolder(const std::string& folder, const std::string& texturePath, int count, std::ostream& out,
                 std::ostream& err) {
    const cv::Mat grey = cv::imread(texturePath, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
        err << "cannot read texture " << texturePath << "\n";
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder + "/map", ec);
    std::filesystem::create_directories(folder + "/frames", ec);
    const Camera camera(grey.cols, grey.rows, Eigen::Vector2d(grey.cols / 2.0, grey.rows / 2.0),
                        Eigen::Vector2d(700, 700), Eigen::Vector2d::Zero());
    Map map;
    // The keyframe has the identity pose, so camera and world coordinates coincide and the
    // landmarks below need no transformation.
    auto keyframe = std::make_unique<Keyframe>(*frameOf(grey, camera), Pose(), 2.0);
    keyframe->kind = KeyframeKind::STORED;
    // Leaves a margin at the borders. For a 640 x 480 texture x runs from 32 to 608 and y from 32
    // to 448, which makes 19 * 14 = 266 landmarks.
    for (int y = GRID_STEP; y < grey.rows - GRID_STEP / 2; y += GRID_STEP)
        for (int x = GRID_STEP; x < grey.cols - GRID_STEP / 2; x += GRID_STEP) {
            // The ideal point is (X / Z, Y / Z), so (x, y, 1) times PLANE_DEPTH lies on the plane.
            // With a width of 640, column 32 gives (32 - 320) / 700 * 2 = -0.823.
            const Eigen::Vector2d ideal = camera.ImageToIdeal(Eigen::Vector2d(x, y));
            auto landmark = std::make_unique<Landmark>(PLANE_DEPTH * Eigen::Vector3d(ideal.x(), ideal.y(), 1.0),
                                                       Eigen::Vector3d(0, 0, -1));
            landmark->status = 3;
            landmark->enabled = true;
            // Taken before the move, which leaves the unique_ptr empty.
            Landmark* added = landmark.get();
            map.AddLandmark(std::move(landmark));
            Measurement m(added, Keypoint(Eigen::Vector2d(x, y), 1.0, 0, -1.0, 2.0));
            // The link is recorded on both sides, in the landmark and in the keyframe. The
            // keyframe's address stays the same when the map takes it over after the loop.
            added->AddObservation(keyframe.get(), m.keypoint);
            keyframe->AddMeasurement(m);
        }
    map.AddKeyframe(std::move(keyframe));
    ExportToTextFormat(map, folder + "/map");

    std::ofstream trajectory(folder + "/trajectory.txt");
    for (int i = 0; i < count; ++i) {
        // Runs from 0 at the first frame to 1 at the last. A single frame gets 0, which avoids
        // dividing by zero.
        const double s = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        const Eigen::Matrix3d R = (Eigen::AngleAxisd(0.12 * s, Eigen::Vector3d::UnitZ()) *
                                   Eigen::AngleAxisd(-0.08 * s, Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(0.1 * s, Eigen::Vector3d::UnitX()))
                                      .toRotationMatrix();
        // The translation is chosen so that this plane point lands at (0.04 s, -0.03 s, 2 / (1 +
        // 0.12 s)) whatever the rotation, which keeps the texture in view. At s = 0 the pose is
        // the identity; at s = 1 the point is at depth 2 / 1.12 = 1.79.
        const Eigen::Vector3d centre(0, 0, PLANE_DEPTH);
        const Pose pose(Eigen::Quaterniond(R),
                        Eigen::Vector3d(0.04 * s, -0.03 * s, PLANE_DEPTH / (1.0 + 0.12 * s)) - R * centre);
        const Eigen::Vector3d w = pose.GetRotation();
        const Eigen::Vector3d& t = pose.Translation();
        trajectory << FormatReal(w.x()) << " " << FormatReal(w.y()) << " " << FormatReal(w.z()) << " "
                   << FormatReal(t.x()) << " " << FormatReal(t.y()) << " " << FormatReal(t.z()) << "\n";
        char name[32];
        // Three digits are enough because Run allows at most 1000 frames, so i ends at 999. Equal
        // length makes the sorted order of names the order of frames, which trackFolder needs.
        std::snprintf(name, sizeof name, "/frames/frame%03d.png", i);
        cv::imwrite(folder + name, render(grey, camera, pose));
    }
    out << "rendered " << count << " frames and a map of " << map.landmarks.size() << " landmarks\n";
    return 0;
}

int trackFolder(const Map& map, const std::string& framesFolder, const std::string& trajectoryPath, std::ostream& out,
                std::ostream& err) {
    std::vector<Pose> trajectory;
    if (!readTrajectory(trajectoryPath, trajectory)) {
        err << "cannot read trajectory " << trajectoryPath << "\n";
        return 1;
    }
    std::vector<std::string> frames;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception, and the check below reports it.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(framesFolder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            frames.push_back(entry.path().string());
    // A directory is listed in no particular order. Frame i is compared with pose i, so the names
    // must be sorted first.
    std::sort(frames.begin(), frames.end());
    if (frames.empty() || map.keyframes.empty() || trajectory.empty()) {
        err << "nothing to track: " << frames.size() << " frames, " << map.keyframes.size() << " keyframes, "
            << trajectory.size() << " poses\n";
        return 1;
    }
    // The first keyframe's camera serves for all frames. The check above guarantees that there is
    // one.
    const Camera& camera = map.keyframes.front()->frame.camera;
    MapTracker tracker(&map, trackerParams());
    // Indexed by tracker.state, so the order must match the enumerators in MapTracker.
    const char* names[] = {"Lost", "Initialising", "Tracking", "Coasting"};
    // Stops at the shorter of the two lists; surplus frames or poses are ignored.
    for (std::size_t i = 0; i < frames.size() && i < trajectory.size(); ++i) {
        const cv::Mat grey = cv::imread(frames[i], cv::IMREAD_GRAYSCALE);
        if (grey.empty() || grey.cols != camera.width || grey.rows != camera.height) {
            err << "frame " << frames[i] << " is unreadable or not " << camera.width << "x" << camera.height << "\n";
            return 1;
        }
        const auto frame = frameOf(grey, camera);
        // Only the first frame gets a pose from the trajectory. It is then updated like the
        // others, so its printed error already includes one tracking step.
        if (i == 0)
            tracker.Initialise(trajectory[0], *frame, MapTracker::Tracking);
        tracker.Update(*frame);
        const double degrees = tracker.pose.Quaternion().angularDistance(trajectory[i].Quaternion()) * 180.0 / M_PI;
        // The difference of the translation vectors in map units, which is not the distance
        // between camera centres if the rotations differ.
        const double translation = (tracker.pose.Translation() - trajectory[i].Translation()).norm();
        out << "frame " << i << " " << names[tracker.state] << " rotation " << FormatReal(degrees) << " deg"
            << " translation " << FormatReal(translation) << "\n";
    }
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 4 && args[0] == "--render") {
        // atoi gives 0 for text that is no number, and the range check then refuses it.
        const int count = std::atoi(args[3].c_str());
        if (count <= 0 || count > 1000) {
            err << USAGE;
            return 2;
        }
        return renderFolder(args[1], args[2], count, out, err);
    }
    // Also catches --render with a wrong number of arguments, since the first argument must be a
    // folder from here on.
    if (args.empty() || args[0].rfind("--", 0) == 0) {
        err << USAGE;
        return 2;
    }
    std::string exportFolder, framesFolder, trajectoryPath;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Each option needs a value, so an option in last place is refused. The ++i below steps
        // over the value; a repeated option keeps the last one.
        if (i + 1 >= args.size()) {
            err << USAGE;
            return 2;
        }
        if (args[i] == "--export")
            exportFolder = args[++i];
        else if (args[i] == "--frames")
            framesFolder = args[++i];
        else if (args[i] == "--trajectory")
            trajectoryPath = args[++i];
        else {
            err << USAGE;
            return 2;
        }
    }
    // Frames and trajectory are useful only together, so giving one without the other is an error.
    if (framesFolder.empty() != trajectoryPath.empty()) {
        err << USAGE;
        return 2;
    }
    std::unique_ptr<Map> map;
    // The import can fail in two ways, by an exception or by a null result, and both end with 1.
    try {
        SystemFileFactory folder(args[0]);
        map = ImportMap(folder, true, "jpg");
    } catch (const std::exception& e) {
        err << "cannot import " << args[0] << ": " << e.what() << "\n";
        return 1;
    }
    if (!map) {
        err << "cannot import " << args[0] << "\n";
        return 1;
    }
    // Comes before the counts and the export, so both describe the map after maintenance.
    map->PerformMaintenance();
    out << "keyframes " << map->keyframes.size() << "\nlandmarks " << map->landmarks.size() << "\n";
    // The export comes before tracking, so the files hold the map as it was before a tracker
    // worked on it.
    if (!exportFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(exportFolder, ec);
        ExportToTextFormat(*map, exportFolder);
        out << "exported to " << exportFolder << "\n";
    }
    if (!framesFolder.empty())
        return trackFolder(*map, framesFolder, trajectoryPath, out, err);
    return 0;
}

}  // namespace OE::MapTool
