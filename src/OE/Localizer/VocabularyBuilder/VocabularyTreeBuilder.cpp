/*
 * Clusters binary descriptors into a tree and serialises it. orbDescriptorsOf stacks the
 * descriptors of all readable pictures into one matrix, and buildVocabularyTreeFile passes its row
 * indices to split, which groups them around bitwise-majority centres and recurses into each
 * group. One generator runs through the whole recursion, so the depth-first visiting order is part
 * of what makes a seed repeatable.
 */
#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"

#include <algorithm>

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "OE/Localizer/vocab_tree.pb.h"

namespace OE::Localizer {

namespace {

// Both pointers must have 32 readable bytes; the result lies between 0 and 256.
int hamming(const unsigned char* a, const unsigned char* b) {
    int d = 0;
    for (int i = 0; i < 32; ++i)
        d += __builtin_popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return d;
}

std::string bytesOf(const cv::Mat& row) { return std::string(reinterpret_cast<const char*>(row.data), 32); }

// A bit is set when more than half of the members have it, so a tie such as 2 of 4 gives 0, as
// does an empty list. Bit 11 is bit 3 of byte 1.
cv::Mat majority(const cv::Mat& descriptors, const std::vector<int>& members) {
    cv::Mat centre = cv::Mat::zeros(1, 32, CV_8U);
    for (int bit = 0; bit < 256; ++bit) {
        int ones = 0;
        for (const int m : members)
            ones += (descriptors.at<unsigned char>(m, bit / 8) >> (bit % 8)) & 1;
        if (2 * ones > static_cast<int>(members.size()))
            centre.at<unsigned char>(0, bit / 8) |= static_cast<unsigned char>(1 << (bit % 8));
    }
    return centre;
}

void split(const cv::Mat& descriptors, const std::vector<int>& members, int branching, int depth,
           io_vocab_tree::Tree& node, std::mt19937& rng) {
    // A group with fewer members than branching cannot seed every centre, so it stays a leaf even
    // when depth is left.
    if (depth == 0 || static_cast<int>(members.size()) < branching)
        return;
    std::vector<cv::Mat> centres;
    std::vector<int> shuffled = members;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // The first entries of the shuffled list are distinct rows, though their contents may
    // coincide.
    for (int c = 0; c < branching; ++c)
        centres.push_back(descriptors.row(shuffled[static_cast<std::size_t>(c)]).clone());
    std::vector<std::vector<int>> groups(static_cast<std::size_t>(branching));
    // A fixed eight rounds with no convergence test, which bounds the cost of each node.
    for (int iteration = 0; iteration < 8; ++iteration) {
        for (auto& g : groups)
            g.clear();
        for (const int m : members) {
            int best = 0;
            // One more than the largest distance, so the first centre is always taken; ties go to
            // the lower index.
            int bestDistance = 257;
            for (int c = 0; c < branching; ++c) {
                const int d = hamming(descriptors.ptr(m), centres[static_cast<std::size_t>(c)].ptr());
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            groups[static_cast<std::size_t>(best)].push_back(m);
        }
        // An empty group keeps its previous centre, so the node still gets exactly `branching`
        // children.
        for (int c = 0; c < branching; ++c)
            if (!groups[static_cast<std::size_t>(c)].empty())
                centres[static_cast<std::size_t>(c)] = majority(descriptors, groups[static_cast<std::size_t>(c)]);
    }
    for (int c = 0; c < branching; ++c) {
        io_vocab_tree::Tree* child = node.add_subtree();
        child->mutable_centre()->set_orb(bytesOf(centres[static_cast<std::size_t>(c)]));
        // The groups come from the last assignment, made before the centres were updated for the
        // final time.
        split(descriptors, groups[static_cast<std::size_t>(c)], branching, depth - 1, *child, rng);
    }
}

}  // namespace

cv::Mat orbDescriptorsOf(const std::vector<std::string>& imagePaths, int perImage) {
    cv::Mat all;
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(perImage);
    for (const std::string& path : imagePaths) {
        const cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
        // Unreadable pictures are skipped without notice.
        if (grey.empty())
            continue;
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        orb->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
        all.push_back(descriptors);
    }
    return all;
}

std::string buildVocabularyTreeFile(const cv::Mat& descriptors, int branching, int depth, unsigned seed) {
    io_vocab_tree::VocabularyTree message;
    io_vocab_tree::Tree* root = message.mutable_tree();
    std::vector<int> members(static_cast<std::size_t>(descriptors.rows));
    for (int i = 0; i < descriptors.rows; ++i)
        members[static_cast<std::size_t>(i)] = i;
    // The root covers all descriptors. Without any, it gets 32 zero bytes and split adds no
    // children.
    root->mutable_centre()->set_orb(descriptors.rows > 0 ? bytesOf(majority(descriptors, members))
                                                         : std::string(32, '\0'));
    std::mt19937 rng(seed);
    split(descriptors, members, branching, depth, *root, rng);
    return message.SerializeAsString();
}

}  // namespace OE::Localizer
