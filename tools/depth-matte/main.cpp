// depth-matte DEPTH COLOR [--scale K] [--focal F] [--out FILE]: the depth
// filters' matte of a depth map (one channel: 16-bit PNG in millimetres, or
// float EXR; values multiplied by K, default 1) and its colour image, written
// as an 8-bit PNG (0 in focus, 255 fully blurred; default "depth-matte.png").
// Prints the focus found. The colour is reduced to the depth's size for the
// low-resolution guide; the confidence is 1 everywhere.

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"

namespace {

struct Options {
    std::string depth, colour, out = "depth-matte.png";
    double scale = 1.0;
    double focal = 0.0;  // 0: the depth map's width
};

bool positive(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out > 0.0 && out < 1e9;
}

bool parse(int argc, char** argv, Options& o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        double v = 0.0;
        if (a == "--scale" && hasValue && positive(argv[i + 1], v)) {
            o.scale = v;
            ++i;
        } else if (a == "--focal" && hasValue && positive(argv[i + 1], v)) {
            o.focal = v;
            ++i;
        } else if (a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            return false;
        }
    }
    if (positional.size() != 2) {
        return false;
    }
    o.depth = positional[0];
    o.colour = positional[1];
    return true;
}

int run(const Options& o) {
    const cv::Mat depthFile = cv::imread(o.depth, cv::IMREAD_ANYDEPTH | cv::IMREAD_GRAYSCALE);
    const cv::Mat colourFile = cv::imread(o.colour, cv::IMREAD_COLOR);
    if (depthFile.empty() || colourFile.empty()) {
        std::fprintf(stderr, "depth-matte: cannot read %s\n", depthFile.empty() ? o.depth.c_str() : o.colour.c_str());
        return 1;
    }
    cv::Mat depth, colour, small;
    depthFile.convertTo(depth, CV_32F, o.scale);
    cv::cvtColor(colourFile, colour, cv::COLOR_BGR2RGB);
    cv::resize(colour, small, depth.size(), 0, 0, cv::INTER_AREA);
    const cv::Mat confidence(depth.size(), CV_32F, cv::Scalar(1.0f));
    PellinCV::DepthFilters::System system;
    cv::Mat matte;
    const auto focal = static_cast<float>(o.focal > 0.0 ? o.focal : depth.cols);
    if (!system.setInput(PellinCV::DepthFilters::BokehHighQuality, false, depth, confidence, colour, small, focal, "",
                         matte)) {
        std::fprintf(stderr, "depth-matte: no matte (%s)\n", system.getLastError().message);
        return 1;
    }
    cv::Mat out;
    matte.convertTo(out, CV_8U, 255.0);
    if (!cv::imwrite(o.out, out)) {
        std::fprintf(stderr, "depth-matte: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("written %s (%dx%d, %.1f%% blurred)\n", o.out.c_str(), out.cols, out.rows,
                100.0 * cv::countNonZero(out > 127) / static_cast<double>(out.total()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: depth-matte DEPTH COLOR [--scale K] [--focal F] [--out FILE]\n");
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "depth-matte: %s\n", e.what());
        return 1;
    }
}
