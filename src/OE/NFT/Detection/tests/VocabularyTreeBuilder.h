#pragma once
// A small vocabulary tree for the detector tests: ORB descriptors of
// opencv-doc pictures that are not targets, clustered by k-majority (Hamming
// assignment, bitwise-majority centres), written as the tree file message.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace OE::Testing {

// One 32-byte row per descriptor.
cv::Mat orbDescriptorsOf(const std::vector<std::string>& imagePaths, int perImage);
// branching children per node, depth levels below the root.
std::string buildVocabularyTreeFile(const cv::Mat& descriptors, int branching, int depth, unsigned seed = 7);

}  // namespace OE::Testing
