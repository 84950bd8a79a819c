/*
 * Builds the pictures, faces and frames that the tests send, and opens the system's private state
 * to them through the friend struct that System declares.
 */
#pragma once
// Pictures, faces and waiting helpers shared by the expression system's tests.

#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "src/OE/FacialExpression/FacialExpressionSystem.h"
#include "src/OE/FacialExpression/internal/FacialExpressionSystemImpl.h"
#include "src/OE/FacialExpression/testing/ExpressionTestModel.h"
#include "src/OE/NeuralEffect/testing/SyntheticFaceLandmarks.h"

namespace OE::FacialExpression {

struct SystemTestAccess {
    static System::Impl& impl(System& system) { return *system.impl; }
};

namespace Testing {

inline System::Impl& implOf(System& system) { return SystemTestAccess::impl(system); }

// Rows come first: the picture is 320 wide and 240 high, so its centre is (160, 120).
inline cv::Mat rgbPicture(cv::Scalar colour = cv::Scalar(200, 120, 40), int channels = 3) {
    return {240, 320, CV_8UC(channels), colour};
}

// A 68-point face of 100 pixels around the centre.
inline std::vector<cv::Point> faceAt(cv::Point2f centre) {
    return NeuralEffect::Testing::syntheticFaceLandmarks(centre, 100.0f);
}

inline InputData frameOf(const cv::Mat& picture, std::vector<std::vector<cv::Point>> faces) {
    return InputData{picture, std::move(faces)};
}

// Spins without a time limit. A failed set-up leaves the state at INITIALISING for good, so call
// this only after a set-up that is expected to succeed.
inline void waitUntilReady(System& system) {
    while (implOf(system).state.load() != SystemState::READY)
        std::this_thread::yield();
}

}  // namespace Testing
}  // namespace OE::FacialExpression
