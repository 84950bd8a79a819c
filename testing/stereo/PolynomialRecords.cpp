#include "testing/stereo/PolynomialRecords.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace StereoTesting {

namespace {

// Monomials x^2, xy, y^2, x, y, 1 at the record's indices 9..14.
constexpr int FIRST_QUADRATIC = 9;
constexpr int TERMS = 6;

}  // namespace

std::vector<ORV_STEREO::poly_recti_data> fitPolynomialRecords(cv::Size size, int spacing, int patchRadius,
                                                              const SourceMap& source, int weightValue) {
    std::vector<ORV_STEREO::poly_recti_data> records;
    for (int cy = 0; cy < size.height; cy += spacing)
        for (int cx = 0; cx < size.width; cx += spacing) {
            std::vector<double> rows, targetsX, targetsY;
            for (int y = std::max(cy - patchRadius, 0); y <= std::min(cy + patchRadius, size.height - 1); ++y)
                for (int x = std::max(cx - patchRadius, 0); x <= std::min(cx + patchRadius, size.width - 1); ++x) {
                    const double fx = x, fy = y;
                    rows.insert(rows.end(), {fx * fx, fx * fy, fy * fy, fx, fy, 1.0});
                    const cv::Vec2f s = source(static_cast<float>(x), static_cast<float>(y));
                    targetsX.push_back(s[0]);
                    targetsY.push_back(s[1]);
                }
            const int samples = static_cast<int>(targetsX.size());
            const cv::Mat a(samples, TERMS, CV_64F, rows.data());
            cv::Mat coefficientsX, coefficientsY;
            cv::solve(a, cv::Mat(samples, 1, CV_64F, targetsX.data()), coefficientsX, cv::DECOMP_SVD);
            cv::solve(a, cv::Mat(samples, 1, CV_64F, targetsY.data()), coefficientsY, cv::DECOMP_SVD);
            ORV_STEREO::poly_recti_data record;
            record.weightValue = static_cast<std::int16_t>(weightValue);
            record.weight = static_cast<float>(weightValue * weightValue);
            record.centreX = static_cast<std::int16_t>(cx);
            record.centreY = static_cast<std::int16_t>(cy);
            for (int k = 0; k < TERMS; ++k) {
                record.xCoefficients[FIRST_QUADRATIC + k] = static_cast<float>(coefficientsX.at<double>(k));
                record.yCoefficients[FIRST_QUADRATIC + k] = static_cast<float>(coefficientsY.at<double>(k));
            }
            records.push_back(record);
        }
    return records;
}

std::vector<ORV_STEREO::poly_recti_data> affineRecords(cv::Size size, int spacing, const cv::Matx23f& map,
                                                       int weightValue) {
    // Coefficient order x^2, xy, y^2, x, y, 1: only the last three are set.
    constexpr int LINEAR_X = FIRST_QUADRATIC + 3;
    std::vector<ORV_STEREO::poly_recti_data> records;
    for (int cy = 0; cy < size.height; cy += spacing)
        for (int cx = 0; cx < size.width; cx += spacing) {
            ORV_STEREO::poly_recti_data record;
            record.weightValue = static_cast<std::int16_t>(weightValue);
            record.weight = static_cast<float>(weightValue * weightValue);
            record.centreX = static_cast<std::int16_t>(cx);
            record.centreY = static_cast<std::int16_t>(cy);
            for (int k = 0; k < 3; ++k) {
                record.xCoefficients[LINEAR_X + k] = map(0, k);
                record.yCoefficients[LINEAR_X + k] = map(1, k);
            }
            records.push_back(record);
        }
    return records;
}

}  // namespace StereoTesting
