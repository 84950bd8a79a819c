// Prints what the stereo engine's capture wrapper makes of a recording.
#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

#include "src/PellinCV/Depth/ORVVideoCaptureWrapper.h"
#include "src/PellinCV/Depth/StereoLog.h"

// Opens the recording, prints its rate and frame count, then one line per frame read. Exits with 2
// on a wrong argument count, 1 on a refused file, otherwise 0, even if the frames run out early.
int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: stereo-video-probe FILE [FRAMES]\n";
        return 2;
    }
    const std::string path = argv[1];
    // "-3" and "abc" both give 0, which prints the rate and count but reads no frame.
    const int frames = argc == 3 ? std::max(0, std::atoi(argv[2])) : 5;

    STEREO_LOG(ORV_STEREO::logDEBUG1) << "Using OpenCV version=" << cv::getVersionString();
    ORV_STEREO::ORVVideoCaptureWrapper capture;
    const bool opened = capture.openFile(path);
    // Comes ahead of the check on opened, so a refused file reports these values too.
    std::cout << "\nframe rate: " << capture.fps() << "\nframe count: " << capture.frameCount() << '\n';
    if (!opened) {
        std::cout << "refused: " << path << '\n';
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        // Queried before the read, so the stamp is the position ahead of this frame.
        const double stamp = capture.get(cv::CAP_PROP_POS_MSEC);
        cv::Mat frame;
        capture >> frame;
        if (frame.empty())
            break;
        std::cout << "frame " << i << ": " << stamp << " ms, " << frame.cols << "x" << frame.rows << '\n';
    }
    capture.release();
    return 0;
}
