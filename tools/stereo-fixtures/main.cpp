// stereo-fixtures FOLDER: writes a synthetic stereo device into FOLDER for
// the stereo tools: "device.clb" (a version-3.1 calibration of 640 x 480
// views, focal length 500, baseline 60), the sky network under "sky/", and a
// textured plane at 20 pixels of disparity as "plane.png" (one stacked photo)
// and "plane.avi" (a lossless recording of 4 frames).

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace {

constexpr float PLANE_DISPARITY = 20.0f;
constexpr int RECORDING_FRAMES = 4;

cv::Mat stackedPlane() {
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    plane.disparity = PLANE_DISPARITY;
    plane.seed = 7;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    cv::Mat stacked;
    cv::vconcat(pair.left, pair.right, stacked);
    return stacked;
}

bool writeAll(const std::string& folder) {
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    std::ofstream out(folder + "/device.clb", std::ios::binary);
    out.write(reinterpret_cast<const char*>(clb.data()), static_cast<std::streamsize>(clb.size()));
    if (!out)
        return false;
    const std::string sky = folder + "/sky";
    if (::mkdir(sky.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    StereoTesting::writeSkyModelFolder(sky);
    const cv::Mat frame = stackedPlane();
    return cv::imwrite(folder + "/plane.png", frame) &&
           StereoTesting::writeRecording(folder + "/plane.avi", std::vector<cv::Mat>(RECORDING_FRAMES, frame), 30.0);
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: stereo-fixtures FOLDER\n");
        return 2;
    }
    try {
        if (!writeAll(argv[1])) {
            std::fprintf(stderr, "stereo-fixtures: cannot write into %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo-fixtures: %s\n", e.what());
        return 1;
    }
    std::printf("written %s/device.clb, sky/, plane.png, plane.avi\n", argv[1]);
    return 0;
}
