// stereo-match [--filter] L R [GT]: pre-processing and matching of a
// rectified pair. Writes the level-0 left disparity (pixels x 4, 0 invalid)
// as "stereo-match-left.png" in the current folder and, given a ground-truth
// image (8-bit disparity in full-resolution pixels, 0 unknown), prints
// bad-1, bad-2, mean error and density at level 0. With --filter the filter
// module cleans both maps, its row joins the table, and the left depth of
// the filtered map (millimetres, 16 bits, 0 where unknown) is written as
// "stereo-match-depth.png"; focal length and baseline are the full-resolution
// values of --focal PIXELS (3740) and --baseline MM (160).

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORV_Depth/ORV_DisparityToDepth_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace {

constexpr int ALIGN = 4;
constexpr const char* OUTPUT = "stereo-match-left.png";
constexpr const char* DEPTH_OUTPUT = "stereo-match-depth.png";
constexpr float DEFAULT_FOCAL = 3740.0f;
constexpr float DEFAULT_BASELINE = 160.0f;

struct Options {
    bool filter = false;
    float focal = DEFAULT_FOCAL;
    float baseline = DEFAULT_BASELINE;
    std::vector<std::string> files;
};

// False on an unknown option or a value that is not a positive number.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--filter") {
            options.filter = true;
        } else if (a == "--focal" || a == "--baseline") {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            const float v = std::strtof(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(v > 0.0f))
                return false;
            (a == "--focal" ? options.focal : options.baseline) = v;
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            options.files.push_back(a);
        }
    }
    return options.files.size() == 2 || options.files.size() == 3;
}

void printRow(const char* name, const ORV_STEREO::DisparityScores& s) {
    std::printf("| %s | %.2f %% | %.2f %% | %.3f px | %.2f %% |\n", name, 100.0 * s.bad1, 100.0 * s.bad2, s.meanError,
                100.0 * s.density);
}

// The left depth of level 0 in millimetres as 16 bits; unknown and far
// beyond the range become 0.
bool writeDepth(ORV_STEREO::ORVCommonStereoData& record, const Options& options, int fullWidth) {
    record.setCalibrationFloat(ORV_STEREO::CalibrationBlock::BASELINE, options.baseline);
    record.setCalibrationFloat(ORV_STEREO::CalibrationBlock::SET0_WIDTH, static_cast<float>(fullWidth));
    record.setCalibrationFloat(ORV_STEREO::CalibrationBlock::SET0_CAMERA, options.focal);
    ORV_STEREO::ORV_DisparityToDepth_Module toDepth("disparity_to_depth", 0);
    const double off = 0.0;
    toDepth.SetParam(ORV_STEREO::StereoParams::RightDepthEnable, &off);
    toDepth.ProcessFrame(&record);
    const cv::Mat& depth = record.m_leftDepth[0];
    cv::Mat png;
    depth.convertTo(png, CV_16U);
    png.setTo(0, depth > 65535.0f);
    png.setTo(0, record.m_leftDisparity[0] > 0.0f);
    return cv::imwrite(DEPTH_OUTPUT, png);
}

cv::Mat cropped(const cv::Mat& image) {
    return image(cv::Rect(0, 0, image.cols / ALIGN * ALIGN, image.rows / ALIGN * ALIGN)).clone();
}

// Ground truth at level 0: the full-resolution value at (4i + 2, 4j + 2) / 4.
cv::Mat levelZeroTruth(const cv::Mat& truth, const cv::Size& size) {
    cv::Mat out(size, CV_32F, cv::Scalar(0));
    for (int i = 0; i < size.height; ++i)
        for (int j = 0; j < size.width; ++j) {
            const int y = 4 * i + 2, x = 4 * j + 2;
            if (y < truth.rows && x < truth.cols && truth.at<std::uint8_t>(y, x) > 0)
                out.at<float>(i, j) = static_cast<float>(truth.at<std::uint8_t>(y, x)) / 4.0f;
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: stereo-match [--filter] [--focal PIXELS] [--baseline MM] LEFT RIGHT [GROUND_TRUTH]\n");
        return 2;
    }
    try {
        const cv::Mat left = cv::imread(options.files[0], cv::IMREAD_COLOR);
        const cv::Mat right = cv::imread(options.files[1], cv::IMREAD_COLOR);
        if (left.empty() || right.empty() || left.size() != right.size()) {
            std::fprintf(stderr, "stereo-match: cannot read a pair of one size\n");
            return 1;
        }
        ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
        ORV_STEREO::StereoMatchPass pass;
        pass.run(cropped(left), cropped(right));
        const cv::Mat map = pass.record().m_leftDisparity[0].clone();
        cv::Mat png;
        map.convertTo(png, CV_8U, -4.0);
        png.setTo(0, map > 0.0f);
        if (!cv::imwrite(OUTPUT, png)) {
            std::fprintf(stderr, "stereo-match: cannot write %s\n", OUTPUT);
            return 1;
        }
        std::printf("level 0: %dx%d, written %s\n", map.cols, map.rows, OUTPUT);
        if (options.filter) {
            ORV_STEREO::ORV_Filter_Module filter("Filtering_quarter", 0, 0);
            filter.ProcessFrame(&pass.record());
            if (!writeDepth(pass.record(), options, cropped(left).cols)) {
                std::fprintf(stderr, "stereo-match: cannot write %s\n", DEPTH_OUTPUT);
                return 1;
            }
            const cv::Mat written = cv::imread(DEPTH_OUTPUT, cv::IMREAD_UNCHANGED);
            if (written.depth() != CV_16U) {
                std::fprintf(stderr, "stereo-match: %s did not come back as 16 bits\n", DEPTH_OUTPUT);
                return 1;
            }
            std::printf("filtered, written %s (%dx%d, 16-bit)\n", DEPTH_OUTPUT, written.cols, written.rows);
        }
        if (options.files.size() > 2) {
            const cv::Mat truth = cv::imread(options.files[2], cv::IMREAD_GRAYSCALE);
            if (truth.empty()) {
                std::fprintf(stderr, "stereo-match: cannot read %s\n", options.files[2].c_str());
                return 1;
            }
            const cv::Mat levelTruth = levelZeroTruth(cropped(truth), map.size());
            std::printf("| map | bad-1 | bad-2 | mean error | density |\n|---|---|---|---|---|\n");
            printRow("left", ORV_STEREO::scoreLeftDisparity(map, levelTruth, cv::Mat()));
            if (options.filter)
                printRow("filtered left",
                         ORV_STEREO::scoreLeftDisparity(pass.record().m_leftDisparity[0], levelTruth, cv::Mat()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo-match: %s\n", e.what());
        return 1;
    }
    return 0;
}
