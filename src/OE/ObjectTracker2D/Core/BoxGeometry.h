#pragma once
// Box and score helpers shared by detectors, trackers and filters: the
// normalised-box test, pixel/normalised conversion, IoU, softmax and greedy
// hard or Gaussian-soft non-maximum suppression.

#include <functional>
#include <map>
#include <memory>
#include <opencv2/core/types.hpp>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE::ObjectTracker2D {

// Every member within [-1e-6, 1 + 1e-6]; NaN fails.
bool IsBoundingBoxNormalized(const cv::Rect_<float>& box);
cv::Rect_<float> NormalizeBoundingBox(const cv::Rect_<float>& box, float width, float height);
cv::Rect_<float> DenormalizeBoundingBox(const cv::Rect_<float>& box, float width, float height);
// 0 when either area is at most 1e-6, so never NaN.
float IntersectionOverUnion(const cv::Rect_<float>& a, const cv::Rect_<float>& b);

// Shifted by the maximum so large inputs do not overflow; count <= 0 does nothing.
void InplaceSoftmax(float* values, int count);
void Softmax(const float* values, int count, std::vector<float>& output);

// Scores above the threshold, at most k of them (k < 0: all), greatest first;
// of equal scores only the first index stays.
std::map<float, int, std::greater<float>> GetTopKScoreObjectIndexes(const std::vector<float>& scores,
                                                                    float scoreThreshold, int k);

// Keeps the winners in the order they were picked. eta < 0 decays overlapping
// scores by exp(iou^2 / eta) (soft), eta >= 0 drops overlaps above the
// threshold (hard). Confidences are never changed. Always true.
bool ApplyNMS(std::vector<std::shared_ptr<Object>>& objects, float scoreThreshold, float eta, float nmsThreshold,
              int k);

}  // namespace OE::ObjectTracker2D
