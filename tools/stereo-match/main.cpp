// stereo-match L R [GT]: pre-processing and matching of a rectified pair.
// Writes the level-0 left disparity (pixels x 4, 0 invalid) as
// "stereo-match-left.png" in the current folder and, given a ground-truth
// image (8-bit disparity in full-resolution pixels, 0 unknown), prints
// bad-1, bad-2, mean error and density at level 0.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <exception>

#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

constexpr int ALIGN = 4;
constexpr const char* OUTPUT = "stereo-match-left.png";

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
    if (argc < 3) {
        std::fprintf(stderr, "usage: stereo-match LEFT RIGHT [GROUND_TRUTH]\n");
        return 2;
    }
    try {
        const cv::Mat left = cv::imread(argv[1], cv::IMREAD_COLOR);
        const cv::Mat right = cv::imread(argv[2], cv::IMREAD_COLOR);
        if (left.empty() || right.empty() || left.size() != right.size()) {
            std::fprintf(stderr, "stereo-match: cannot read a pair of one size\n");
            return 1;
        }
        ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
        ORV_STEREO::StereoMatchPass pass;
        pass.run(cropped(left), cropped(right));
        const cv::Mat& map = pass.record().m_leftDisparity[0];
        cv::Mat png;
        map.convertTo(png, CV_8U, -4.0);
        png.setTo(0, map > 0.0f);
        if (!cv::imwrite(OUTPUT, png)) {
            std::fprintf(stderr, "stereo-match: cannot write %s\n", OUTPUT);
            return 1;
        }
        std::printf("level 0: %dx%d, written %s\n", map.cols, map.rows, OUTPUT);
        if (argc > 3) {
            const cv::Mat truth = cv::imread(argv[3], cv::IMREAD_GRAYSCALE);
            if (truth.empty()) {
                std::fprintf(stderr, "stereo-match: cannot read %s\n", argv[3]);
                return 1;
            }
            const ORV_STEREO::DisparityScores s =
                ORV_STEREO::scoreLeftDisparity(map, levelZeroTruth(cropped(truth), map.size()), cv::Mat());
            std::printf("| map | bad-1 | bad-2 | mean error | density |\n|---|---|---|---|---|\n");
            std::printf("| left | %.2f %% | %.2f %% | %.3f px | %.2f %% |\n", 100.0 * s.bad1, 100.0 * s.bad2,
                        s.meanError, 100.0 * s.density);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo-match: %s\n", e.what());
        return 1;
    }
    return 0;
}
