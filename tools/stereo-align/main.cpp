// stereo-align [--focal PIXELS] [--baseline MM] [--adj FILE] L R: the
// one-shot alignment of a rectified pair. Prints the rotation angles the
// search finds for the left view (the right one is turned by their
// negatives), in degrees, and writes them with the alignment model to the
// `.adj` file (default "stereo-align.adj" in the current folder). Focal
// length and baseline are the full-resolution values (3740, 160).

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentPair.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

constexpr float DEFAULT_FOCAL = 3740.0f;
constexpr float DEFAULT_BASELINE = 160.0f;
constexpr const char* DEFAULT_ADJ = "stereo-align.adj";

struct Options {
    float focal = DEFAULT_FOCAL;
    float baseline = DEFAULT_BASELINE;
    std::string adj = DEFAULT_ADJ;
    std::vector<std::string> files;
};

// False on an unknown option, a missing value or a value that is not a
// positive number.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--focal" || a == "--baseline") {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            const float v = std::strtof(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(v > 0.0f))
                return false;
            (a == "--focal" ? options.focal : options.baseline) = v;
        } else if (a == "--adj") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return false;
            options.adj = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            options.files.push_back(a);
        }
    }
    return options.files.size() == 2;
}

int run(const Options& options) {
    const cv::Mat left = cv::imread(options.files[0], cv::IMREAD_COLOR);
    const cv::Mat right = cv::imread(options.files[1], cv::IMREAD_COLOR);
    if (left.empty() || right.empty()) {
        std::fprintf(stderr, "stereo-align: cannot read %s\n",
                     (left.empty() ? options.files[0] : options.files[1]).c_str());
        return 1;
    }
    ORV_STEREO::ORVCommonStereoData record;
    ORV_STEREO::loadAlignmentPair(record, left, right, options.focal, options.baseline);
    ORV_STEREO::ORV_Alignment_Module module("Alignment", options.adj, false, 0);
    module.Initialize();
    module.ProcessFrame(&record);
    if (!record.m_bAlignmentBootstrapped) {
        std::fprintf(stderr, "stereo-align: no alignment found (%zu matches)\n", module.store.size());
        return 1;
    }
    const float* a = record.m_alignmentModel.eulerAngles;
    constexpr float DEGREES = ORV_STEREO::AlignmentModuleDefaults::DEGREES_PER_RADIAN;
    std::printf("angles: x %.4f y %.4f z %.4f degrees (%zu matches)\n", a[0] * DEGREES, a[1] * DEGREES, a[2] * DEGREES,
                module.store.size());
    std::printf("written %s\n", options.adj.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: stereo-align [--focal PIXELS] [--baseline MM] [--adj FILE] L R\n");
        return 2;
    }
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo-align: %s\n", e.what());
        return 1;
    }
}
