// Runs the natural-feature system over a folder of frames: registers one
// model folder, feeds the frames (grey, in name order) with the given
// horizontal field of view and prints per frame the system's state, the
// tracked model and its pose (rotation vector, translation), then a summary.
//
// usage: varora_nft_system_tool <systemData> <modelFolder> <framesFolder> [fovXDegrees=56.14] [background=0]

#include "Src/Common/Base/ProgramStartUp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/NFT/System/NFTSystem.h"

namespace {

// Takes the images directly inside the folder and does not descend into subfolders. The extension
// test is case-sensitive, so "a.PNG" is left out. A folder that cannot be opened makes
// directory_iterator throw, which main reports.
std::vector<std::filesystem::path> framesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> frames;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".png" || extension == ".jpg" || extension == ".pgm"))
            frames.push_back(entry.path());
    }
    // directory_iterator promises no order, while tracking carries its pose from one frame to the
    // next, so the frames must be put in sequence here. Names compare character by character:
    // "10.png" sorts before "2.png", so numbered frames need leading zeros.
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Returns the exit code: 2 for too few arguments, 1 for an unreadable frame, and 0 once the whole
// folder has been fed, however few frames were tracked.
int run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <systemData> <modelFolder> <framesFolder> [fovXDegrees=56.14] [background=0]\n",
                     argv[0]);
        return 2;
    }
    const double fovX = argc > 4 ? std::atof(argv[4]) : 56.14;
    OE::NFT::System::Params params;
    params.runInBackground = argc > 5 && std::atoi(argv[5]) != 0;
    OE::NFT::System system(std::make_shared<OE::SystemFileFactory>(argv[1]), params);
    system.SetDefaultImuToCameraRotation(true);

    // The last path component names the model, so "models/poster" registers as "poster". Both
    // calls below must use the same name.
    const std::string model = std::filesystem::path(argv[2]).filename().string();
    system.CreateModel(model);
    system.UpdateModelChunkList(model, {std::make_shared<OE::SystemFileFactory>(argv[2])});

    const std::vector<std::filesystem::path> frames = framesIn(argv[3]);
    int tracked = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat grey = cv::imread(frames[i].string(), cv::IMREAD_GRAYSCALE);
        // An unreadable image ends the run at once, without the summary line.
        if (grey.empty()) {
            std::fprintf(stderr, "cannot read %s\n", frames[i].c_str());
            return 1;
        }
        // The camera is rebuilt from the size of this image, so its dimensions match the pixels
        // even if the folder mixes sizes.
        system.SetFrameData(OE::Camera(grey.cols, grey.rows, fovX), grey.data, grey.step, false,
                            Eigen::Quaternionf::Identity(), OE::GPSFrame(), OE::VendorSLAMData(), false);
        system.Update();
        const OE::NFT::System::TrackingInfo info = system.GetTrackingInfo();
        const Eigen::Vector3d r = info.pose.GetRotation();
        const Eigen::Vector3d t = info.pose.Translation();
        std::printf("frame %zu state %d model %s good %d pose %.4f %.4f %.4f %.4f %.4f %.4f\n", i, system.GetState(),
                    info.modelName.empty() ? "-" : info.modelName.c_str(), info.isGood ? 1 : 0, r.x(), r.y(), r.z(),
                    t.x(), t.y(), t.z());
        // The summary counts state 1 alone as tracked.
        tracked += system.GetState() == 1 ? 1 : 0;
    }
    std::printf("tracked %d of %zu frames\n", tracked, frames.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    // Filesystem errors derive from std::exception too, so a missing frames folder also ends here
    // with exit code 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
