#pragma once
// The patch signatures of one picture for one sampling pattern: a 64-bit
// signature per pixel of the region the warped pattern fits in, sorted, with
// every signature that occurs more than once dropped, so that two pictures
// are matched by merging their sorted lists. ORVImgHashVec holds one hash per
// pattern of a feature extractor.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORVPatchParams.h"
#include "src/PellinCV/Depth/ORVSignatureSort.h"

namespace ORV_STEREO {

namespace ImgHashLimits {
constexpr int MAX_SIDE = 32767;  // positions are 16-bit
}

using SignedThresholds = std::int8_t[PatchPatternLimits::PAIRS];

// The pattern keeps its thresholds as bytes; the tests read them as signed
// values, so a stored 128 is -128.
inline const SignedThresholds& signedThresholds(const ORVPatchParams& params) {
    return reinterpret_cast<const SignedThresholds&>(params.m_thresholds);
}

// The signature loop over the rows of its stripes: pixel (i, c) of the image view gets
// the 64 tests of the pattern against the thresholds, at position roi + (c, i).
class ComputeSigForFastMatchParallel : public cv::ParallelLoopBody {
public:
    ComputeSigForFastMatchParallel(int numStripes, const cv::Mat& image, cv::Mat& signatures,
                                   const SignedThresholds& thresholds, const ORVPatchParams& patchParams, cv::Rect roi);
    void operator()(const cv::Range& range) const override;

private:
    int m_numStripes;
    int m_rowsPerStripe;
    const cv::Mat& m_image;
    cv::Mat& m_signatures;
    const SignedThresholds& m_thresholds;
    const ORVPatchParams& m_patchParams;
    cv::Rect m_roi;
};

class ORVImgHash {
public:
    ORVImgHash() = default;
    // Deep copies; the region view keeps its place in the new signature image.
    ORVImgHash(const ORVImgHash& other);
    ORVImgHash& operator=(const ORVImgHash& other);

    // Signatures of `image` (8-bit, any channel count) for `params` warped by
    // `homography`. With `keepCopy`, sigCopy keeps the unsorted signature image
    // for the Hamming check. A picture the pattern does not fit, one wider or
    // higher than 32767, or one with fewer channels than the pattern samples
    // gives no signatures.
    void ProcessFrame(const cv::Mat& image, const ORVPatchParams& params, const cv::Matx<float, 3, 3>& homography,
                      bool keepCopy);
    // The signature loop alone over `imageRoi` (a view of the picture whose
    // every centre has the pattern's reach around it) into sigRoi, whose size
    // it must have; `params` unwarped.
    void ComputeSig(const cv::Mat& imageRoi, const ORVPatchParams& params, const cv::Rect& roi);

    // The sorted list: numSignatures records from sigRoi's first element on.
    const ORVSignatureRecord* list() const;

    cv::Mat sigImage;  // CV_32SC3, one ORVSignatureRecord per pixel
    std::int64_t numSignatures = 0;
    cv::Mat sigRoi;
    cv::Matx<float, 3, 3> homography = cv::Matx<float, 3, 3>::zeros();
    bool hasSigCopy = false;
    cv::Mat sigCopy;
};

struct ORVImgHashVec {
    // Headers of every hash's signature image, sharing the pixels.
    void GetSignatureVector(std::vector<cv::Mat>& out) const;

    std::vector<ORVImgHash> hashes;
};

// Moves to the front, in order, the records of the sorted [first, last) whose
// key differs from both neighbours' keys; returns their number.
std::int64_t CompactUniqueSignatures(ORVSignatureRecord* first, ORVSignatureRecord* last);

// The signature bit that test `t` (0..63) sets: tests 0..7 fill the most
// significant byte, test 0 at bit 56.
constexpr int signatureBitOfTest(int t) { return 8 * (7 - t / 8) + t % 8; }

}  // namespace ORV_STEREO
