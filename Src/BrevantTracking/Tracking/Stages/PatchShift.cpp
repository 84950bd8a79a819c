#include "Src/BrevantTracking/Tracking/Stages/PatchShift.h"

#include <cmath>

namespace BV {

namespace {

// A peak this far below the correlation's total is noise rather than shared content: a
// picture moved within the patch peaks at 0.3 or more, unrelated texture (the crowd behind a
// face that jumped away) at 0.2 or less, and a move measured on it would restart the face there.
constexpr double MIN_PEAK = 0.2;

// The patch less its mean, under a raised cosine so the borders do not correlate.
cv::Mat windowed(cv::Mat const& patch) {
    cv::Mat out = patch - cv::mean(patch)[0];
    for (int r = 0; r < out.rows; ++r) {
        double wr = 0.5 - 0.5 * std::cos(2 * CV_PI * r / (out.rows - 1));
        float* row = out.ptr<float>(r);
        for (int c = 0; c < out.cols; ++c)
            row[c] *= static_cast<float>(wr * (0.5 - 0.5 * std::cos(2 * CV_PI * c / (out.cols - 1))));
    }
    return out;
}

// The sub-pixel offset of a peak from its neighbours on one axis.
float parabolaOffset(float before, float at, float after) {
    float denominator = before - 2 * at + after;
    return std::abs(denominator) < 1e-12f ? 0.0f : 0.5f * (before - after) / denominator;
}

}  // namespace

std::optional<Point<float>> patchShift(cv::Mat const& from, cv::Mat const& to) {
    if (from.empty() || from.size() != to.size() || from.type() != CV_32FC1 || to.type() != CV_32FC1 || from.rows < 4 ||
        from.cols < 4)
        return std::nullopt;
    cv::Mat a, b;
    cv::dft(windowed(from), a, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(windowed(to), b, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat cross;
    cv::mulSpectrums(b, a, cross, 0, true);
    for (int r = 0; r < cross.rows; ++r) {
        cv::Vec2f* row = cross.ptr<cv::Vec2f>(r);
        for (int c = 0; c < cross.cols; ++c) {
            float magnitude = std::hypot(row[c][0], row[c][1]);
            row[c] = magnitude > 1e-12f ? row[c] / magnitude : cv::Vec2f(0, 0);
        }
    }
    cv::Mat response;
    cv::idft(cross, response, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    cv::Point peak;
    double best = 0;
    cv::minMaxLoc(response, nullptr, &best, nullptr, &peak);
    if (!(best > MIN_PEAK))
        return std::nullopt;
    auto at = [&](int r, int c) {
        return response.at<float>((r + response.rows) % response.rows, (c + response.cols) % response.cols);
    };
    float x =
        static_cast<float>(peak.x) + parabolaOffset(at(peak.y, peak.x - 1), at(peak.y, peak.x), at(peak.y, peak.x + 1));
    float y =
        static_cast<float>(peak.y) + parabolaOffset(at(peak.y - 1, peak.x), at(peak.y, peak.x), at(peak.y + 1, peak.x));
    // The correlation wraps: past the middle is a move the other way.
    if (x > static_cast<float>(response.cols) / 2)
        x -= static_cast<float>(response.cols);
    if (y > static_cast<float>(response.rows) / 2)
        y -= static_cast<float>(response.rows);
    return Point<float>{x, y};
}

}  // namespace BV
