// varora_ot2d_dot_package <package folder> <frames folder>
// Writes the red-dot test package (models and "config.json") and ten frames
// of a dot moving right, for the tracking tool's smoke test.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/ObjectTracker2D/testing/DotPackage.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <package folder> <frames folder>\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    std::filesystem::create_directories(argv[2]);
    const OE::ObjectTracker2D::Fixtures::DotPackage package;
    OE::Testing::MemoryFileFactory files;
    package.AddTo(files, package.config());
    for (const char* name : {"config.json", "detector.dnn", "tracker.dnn"}) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << files.CreateFile(name)->ReadString();
    }
    for (int i = 0; i < 10; ++i) {
        cv::Mat bgr;
        cv::cvtColor(OE::ObjectTracker2D::Fixtures::redDotFrame(256, 256, 100.0f + 2 * i, 80.0f, 12), bgr,
                     cv::COLOR_RGBA2BGR);
        const std::string name = std::string(argv[2]) + "/frame" + std::to_string(10 + i) + ".png";
        if (!cv::imwrite(name, bgr))
            return 1;
    }
    return 0;
}
