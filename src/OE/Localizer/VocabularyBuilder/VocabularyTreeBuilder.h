#pragma once
// A small vocabulary tree made from pictures: their ORB descriptors clustered
// by k-majority (Hamming assignment, bitwise-majority centres), written as the
// tree file message the natural-feature detectors read.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace OE::Localizer {

// One 32-byte row per descriptor.
cv::Mat orbDescriptorsOf(const std::vector<std::string>& imagePaths, int perImage);
// branching children per node, depth levels below the root.
std::string buildVocabularyTreeFile(const cv::Mat& descriptors, int branching, int depth, unsigned seed = 7);

}  // namespace OE::Localizer
