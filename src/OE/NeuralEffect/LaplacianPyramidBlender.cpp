/*
 * The constructor does the pyramid work: it splits both pictures into detail levels, mixes each
 * level with the weights reduced to its size, and mixes the two smallest pictures left over.
 * blend() starts from that smallest mix, expands it and adds the details back, coarsest first. It
 * changes no member, so it can be called repeatedly.
 */
#include "src/OE/NeuralEffect/LaplacianPyramidBlender.h"

#include <opencv2/imgproc.hpp>

namespace OE::NeuralEffect {
namespace {

cv::Mat mix(const cv::Mat& a, const cv::Mat& b, const cv::Mat& m) { return a.mul(m) + b.mul(cv::Scalar::all(1.0) - m); }

}  // namespace

LaplacianPyramidBlender::LaplacianPyramidBlender(const cv::Mat& leftPicture, const cv::Mat& rightPicture,
                                                 const cv::Mat& weightMap, int levelCount)
    : left(leftPicture), right(rightPicture), weights(weightMap), levels(levelCount) {
    cv::Mat m;
    weights.convertTo(m, CV_32F);
    cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
    cv::Mat l;
    cv::Mat r;
    left.convertTo(l, CV_32F);
    right.convertTo(r, CV_32F);
    for (int i = 0; i < levels; ++i) {
        // Each level keeps the detail one reduction loses.
        cv::Mat lDown, lUp;
        cv::pyrDown(l, lDown);
        // The explicit size matters for odd sides: 5 reduces to 3, which would expand to 6 by
        // default and could not be subtracted from 5.
        cv::pyrUp(lDown, lUp, l.size());
        const cv::Mat lLap = l - lUp;
        l = lDown;
        cv::Mat rDown, rUp;
        cv::pyrDown(r, rDown);
        cv::pyrUp(rDown, rUp, r.size());
        const cv::Mat rLap = r - rUp;
        r = rDown;
        blendedPyramid.push_back(mix(lLap, rLap, m));
        cv::Mat smaller;
        cv::pyrDown(m, smaller, l.size());
        m = smaller;
    }
    leftSmallest = l;
    rightSmallest = r;
    resultSmallest = mix(l, r, m);
}

cv::Mat LaplacianPyramidBlender::blend() const {
    cv::Mat current = resultSmallest;
    for (int i = levels - 1; i >= 0; --i) {
        cv::Mat up;
        cv::pyrUp(current, up, blendedPyramid[static_cast<size_t>(i)].size());
        current = up + blendedPyramid[static_cast<size_t>(i)];
    }
    cv::Mat result;
    // Rounds and clamps to 0..255, because the summed details can overshoot either end.
    current.convertTo(result, CV_8U);
    return result;
}

}  // namespace OE::NeuralEffect
