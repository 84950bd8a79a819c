#pragma once
// Groups the overlapping candidate boxes a detector decodes for one object
// into one detection each: selection by descending score with hard or
// Gaussian soft suppression, then averaging of the nearly coincident boxes.

#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE::ObjectDetector {

// Intersection over union, single precision; 0 intersection for touching or
// disjoint boxes.
float jaccardOverlap(const cv::Rect_<float>& a, const cv::Rect_<float>& b);

// Keeps candidates scoring above `scoreThreshold`, at most `topCount` of them
// (a negative count keeps all). `eta` < 0 decays the scores of overlapping
// candidates by exp(o² / eta) and keeps those above `nmsThreshold`; otherwise
// overlaps above `nmsThreshold` are removed. Each selected box becomes the
// mean of every kept candidate overlapping it by more than 0.9. The list holds
// the result in selection order; always returns true.
bool groupObjectsNMS(std::vector<ObjectDetector::ObjectInfo>& objects, float scoreThreshold, float eta,
                     float nmsThreshold, int topCount);

}  // namespace OE::ObjectDetector
