// stereo-depth --mode N --clb FILE --content FILE [--sky FOLDER]
// [--frames N] [--out PREFIX]: runs a stereo mode's chain on a recording or
// photo with its ".clb" calibration. Prints each pass's per-module times
// and writes the last pass's left depth and disparity as 16-bit PNGs
// (PREFIX-depth.png in millimetres, PREFIX-disparity.png in 1/16 pixels;
// default prefix "stereo-depth"). One pass unless --frames says more; a
// recording that ends first stops the loop.

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

constexpr const char* DEFAULT_PREFIX = "stereo-depth";
// PNG units per pixel of disparity; the left map holds its disparities as
// negative column offsets (invalid pixels +1), so the scale turns the sign.
constexpr double LEFT_DISPARITY_SCALE = -16.0;

struct Options {
    int mode = 0;
    int frames = 1;
    std::string clb, content, sky, prefix = DEFAULT_PREFIX;
};

bool positiveInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v <= 0 || v > 1000000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// False on an unknown option, a missing or empty value, or a bad number.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return false;
        const char* value = argv[++i];
        if (a == "--mode") {
            if (!positiveInt(value, options.mode))
                return false;
        } else if (a == "--frames") {
            if (!positiveInt(value, options.frames))
                return false;
        } else if (a == "--clb") {
            options.clb = value;
        } else if (a == "--content") {
            options.content = value;
        } else if (a == "--sky") {
            options.sky = value;
        } else if (a == "--out") {
            options.prefix = value;
        } else {
            return false;
        }
    }
    return options.mode > 0 && !options.clb.empty() && !options.content.empty();
}

// The frame as a 16-bit picture: floats times `scale`, clamped.
bool writeFrame(const ORV_STEREO::ORVStereo& stereo, ORV_STEREO::FrameType type, double scale,
                const std::string& path) {
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, code = 0;
    if (!stereo.GetFrame(type, data, w, h, step, code) || data == nullptr || w <= 0 || h <= 0)
        return false;
    const cv::Mat frame(h, w, code, data, static_cast<size_t>(step));
    cv::Mat out;
    if (frame.depth() == CV_32F || frame.depth() == CV_64F)
        frame.convertTo(out, CV_16U, scale);
    else
        frame.convertTo(out, CV_16U);
    if (out.channels() != 1)
        return false;
    return cv::imwrite(path, out);
}

// The chain's module names, taken before a pass: single-shot modes release
// their modules after it.
std::vector<std::string> moduleNames(const ORV_STEREO::ORVStereo& stereo) {
    const ORV_STEREO::ORVEngine& engine = *stereo.engine();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < engine.moduleCount(); ++i)
        names.push_back(engine.module(i) != nullptr ? engine.module(i)->m_name : "?");
    return names;
}

void printTimes(const ORV_STEREO::ORVStereo& stereo, const std::vector<std::string>& names, int pass) {
    const std::vector<std::int32_t> times = stereo.engine()->moduleTimesMs();
    std::int32_t total = 0;
    std::printf("pass %d:", pass);
    for (std::size_t i = 0; i < names.size() && i < times.size(); ++i) {
        std::printf(" %s %d ms;", names[i].c_str(), times[i]);
        total += times[i];
    }
    std::printf(" total %d ms\n", total);
}

int run(const Options& options) {
    ORV_STEREO::ORVStereo stereo;
    if (!stereo.Initialize(false, static_cast<ORV_STEREO::StereoMode>(options.mode), options.content, "video", false,
                           "", false, false, options.clb, options.sky, "", "", nullptr, 0, nullptr, 0, -1,
                           ORV_STEREO::SkyDnnEnet)) {
        std::fprintf(stderr, "stereo-depth: mode %d cannot start\n", options.mode);
        return 1;
    }
    // Initialize sets the facade's own level; the passes log errors only.
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    const std::vector<std::string> names = moduleNames(stereo);
    int passes = 0;
    while (passes < options.frames && stereo.ProcessFrame(-1))
        printTimes(stereo, names, ++passes);
    if (passes == 0) {
        std::fprintf(stderr, "stereo-depth: no pass completed\n");
        stereo.Release();
        return 1;
    }
    const std::string depth = options.prefix + "-depth.png", disparity = options.prefix + "-disparity.png";
    const bool wroteDepth = writeFrame(stereo, ORV_STEREO::LeftDepth, 1.0, depth);
    const bool wroteDisparity = writeFrame(stereo, ORV_STEREO::LeftDisparity, LEFT_DISPARITY_SCALE, disparity);
    stereo.Release();
    if (!wroteDepth || !wroteDisparity) {
        std::fprintf(stderr, "stereo-depth: mode %d gave no %s\n", options.mode, wroteDepth ? "disparity" : "depth");
        return 1;
    }
    std::printf("written %s %s\n", depth.c_str(), disparity.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: stereo-depth --mode N --clb FILE --content FILE [--sky FOLDER] [--frames N] "
                     "[--out PREFIX]\n");
        return 2;
    }
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo-depth: %s\n", e.what());
        return 1;
    }
}
