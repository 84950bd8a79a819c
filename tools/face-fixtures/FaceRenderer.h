#pragma once
// Cartoon pictures of the synthetic face: its projected planes filled by region and lit
// by a random light, brows, lash lines and nostrils stroked on, hair and neck behind it,
// over a cluttered background; random pose, expression, identity and noise. Every
// picture comes with the true positions of the 86 tracked landmarks.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/face-fixtures/FaceLayout.h"
#include "tools/face-fixtures/SeededRandom.h"

namespace QuorFaceFixtures {

struct FaceRender {
    cv::Mat image;                       // 8-bit grey
    std::vector<cv::Point2f> landmarks;  // FaceLayoutConstants::TRACKED_LANDMARKS, in pixels
};

// A random face on a random background, the face between 30 % and 55 % of the
// picture's width across.
FaceRender renderFace(const FaceModel& model, cv::Size size, SeededRandom& random);

// A picture with no face: clutter, or (one time in four) a nearly flat grey.
cv::Mat renderBackground(cv::Size size, SeededRandom& random);

// The square a frontal face detector (the Haar frontal cascade) reports for a face: the
// brows about a quarter down from its top, the chin at its bottom.
cv::Rect2f detectorBoxOf(const std::vector<cv::Point2f>& landmarks);

}  // namespace QuorFaceFixtures
