/*
 * Turns a picture into a sorted list of unique 64-bit patch signatures. ProcessFrame warps the
 * pattern, finds the region where it fits, lets the parallel body write one record per pixel of
 * that region into sigImage, then sorts and compacts the same memory in place. Records therefore
 * sit at their own pixel only until the sort. sigRoi is a view into sigImage that marks where the
 * list starts, and it is empty when there is no list.
 */
#include "src/PellinCV/Depth/ORVImgHash.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstring>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {
namespace {

ORVSignatureRecord* recordsOf(cv::Mat& m) { return reinterpret_cast<ORVSignatureRecord*>(m.data); }

constexpr int GROUP_TESTS = 8;
constexpr int TEST_GROUPS = PatchPatternLimits::PAIRS / GROUP_TESTS;
static_assert(TEST_GROUPS % 2 == 0, "tests are packed two groups at a time");

// The highest channel index the pattern samples, plus one: a pattern reading channels 0 and 2
// needs 3 channels.
int channelsUsed(const ORVPatchParams& p) {
    int used = 0;
    for (int t = 0; t < PatchPatternLimits::PAIRS; ++t)
        used = std::max({used, p.m_channels1[t] + 1, p.m_channels2[t] + 1});
    return used;
}

}  // namespace

// The sample offsets are held in pointer width: the rows of wide pictures are more
// than 32767 bytes apart.
ComputeSigForFastMatchParallel::ComputeSigForFastMatchParallel(int numStripes, const cv::Mat& image,
                                                               cv::Mat& signatures, const SignedThresholds& thresholds,
                                                               const ORVPatchParams& patchParams, cv::Rect roi)
    : m_numStripes(std::max(numStripes, 1)),
      m_rowsPerStripe(RowStripes(signatures.rows, m_numStripes).height),
      m_image(image),
      m_signatures(signatures),
      m_thresholds(thresholds),
      m_patchParams(patchParams),
      m_roi(roi) {}

// Each sample position becomes a byte offset from the centre pixel, computed once per call. With 3
// channels and rows 1920 bytes apart, point (-2, 1) in channel 1 lies at -6 + 1920 + 1 = 1915.
// Offsets may leave the image view, so the view must sit inside a larger picture that covers the
// pattern's reach.
void ComputeSigForFastMatchParallel::operator()(const cv::Range& range) const {
    const int cn = m_image.channels();
    const auto step = static_cast<std::ptrdiff_t>(m_image.step[0]);
    std::ptrdiff_t offA[PatchPatternLimits::PAIRS];
    std::ptrdiff_t offB[PatchPatternLimits::PAIRS];
    for (int t = 0; t < PatchPatternLimits::PAIRS; ++t) {
        offA[t] =
            m_patchParams.m_points1[t].x * cn + m_patchParams.m_points1[t].y * step + m_patchParams.m_channels1[t];
        offB[t] =
            m_patchParams.m_points2[t].x * cn + m_patchParams.m_points2[t].y * step + m_patchParams.m_channels2[t];
    }
    // The thresholds of each group of eight tests in 16-bit lanes.
    std::int16_t thresholds[PatchPatternLimits::PAIRS];
    // Widened to 16 bits so that the subtraction below cannot overflow.
    for (int t = 0; t < PatchPatternLimits::PAIRS; ++t)
        thresholds[t] = m_thresholds[t];
    cv::v_int16x8 groupThresholds[TEST_GROUPS];
    for (int g = 0; g < TEST_GROUPS; ++g)
        groupThresholds[g] = cv::v_load(thresholds + g * GROUP_TESTS);
    const int rows = m_image.rows;
    // Both bounds are clamped to the row count, so a stripe past the last row has nothing to do.
    const int first = std::max(0, std::min(range.start * m_rowsPerStripe, rows));
    const int last = std::min(range.end * m_rowsPerStripe, rows);
    std::uint8_t samplesA[PatchPatternLimits::PAIRS];
    std::uint8_t samplesB[PatchPatternLimits::PAIRS];
    for (int i = first; i < last; ++i) {
        const std::uint8_t* centre = m_image.ptr<std::uint8_t>(i);
        auto* out = reinterpret_cast<ORVSignatureRecord*>(m_signatures.ptr(i));
        for (int c = 0; c < m_signatures.cols; ++c, centre += cn) {
            for (int t = 0; t < PatchPatternLimits::PAIRS; ++t) {
                samplesA[t] = centre[offA[t]];
                samplesB[t] = centre[offB[t]];
            }
            // Two groups of eight tests per pass: A - B - threshold in 16-bit
            // lanes, packed to bytes, whose sign bits are the test results
            // (test 8g + j in bit j of group g).
            std::uint64_t bits = 0;
            for (int g = 0; g < TEST_GROUPS; g += 2) {
                cv::v_uint16x8 a[2], b[2];
                cv::v_expand(cv::v_load(samplesA + g * GROUP_TESTS), a[0], a[1]);
                cv::v_expand(cv::v_load(samplesB + g * GROUP_TESTS), b[0], b[1]);
                // The result stays within -382 to 383. Packing saturates it to a signed byte,
                // which keeps the sign, so a test bit is set exactly when A - B is less than the
                // threshold: 12 - 10 - 3 = -1 sets it, 13 - 10 - 3 = 0 does not.
                const cv::v_int16x8 low =
                    cv::v_reinterpret_as_s16(a[0]) - cv::v_reinterpret_as_s16(b[0]) - groupThresholds[g];
                const cv::v_int16x8 high =
                    cv::v_reinterpret_as_s16(a[1]) - cv::v_reinterpret_as_s16(b[1]) - groupThresholds[g + 1];
                const auto held = static_cast<std::uint64_t>(cv::v_signmask(cv::v_pack(low, high)));
                // The low eight mask bits belong to group g and the high eight to group g + 1: on
                // the first pass they go to bits 56 to 63 and 48 to 55.
                bits |= (held & 0xffu) << signatureBitOfTest(g * GROUP_TESTS);
                bits |= (held >> GROUP_TESTS) << signatureBitOfTest((g + 1) * GROUP_TESTS);
            }
            out[c].setKey(bits);
            // Positions are in whole-picture coordinates. They fit 16 bits because ProcessFrame
            // refuses sides above 32767.
            out[c].x = static_cast<std::int16_t>(m_roi.x + c);
            out[c].y = static_cast<std::int16_t>(m_roi.y + i);
        }
    }
}

ORVImgHash::ORVImgHash(const ORVImgHash& other)
    : sigImage(other.sigImage.clone()),
      numSignatures(other.numSignatures),
      homography(other.homography),
      hasSigCopy(other.hasSigCopy),
      sigCopy(other.sigCopy.clone()) {
    // Cloning the view by itself would detach it from the new sigImage, so its offset is looked up
    // in the old image and the same rectangle is cut from the new one.
    if (!other.sigRoi.empty()) {
        cv::Size whole;
        cv::Point at;
        other.sigRoi.locateROI(whole, at);
        sigRoi = sigImage(cv::Rect(at, other.sigRoi.size()));
    }
}

ORVImgHash& ORVImgHash::operator=(const ORVImgHash& other) {
    if (this != &other) {
        // The deep copy is finished before any member changes, so a failed allocation leaves this
        // object as it was. The headers taken from it keep the pixels alive through their
        // reference counts.
        ORVImgHash copy(other);
        sigImage = copy.sigImage;
        numSignatures = copy.numSignatures;
        sigRoi = copy.sigRoi;
        homography = copy.homography;
        hasSigCopy = copy.hasSigCopy;
        sigCopy = copy.sigCopy;
    }
    return *this;
}

// Null when sigRoi is empty, as after a refused picture. The records run on across full rows of
// sigImage, so they must be indexed linearly from this pointer and not by row and column of
// sigRoi.
const ORVSignatureRecord* ORVImgHash::list() const {
    return sigRoi.empty() ? nullptr : reinterpret_cast<const ORVSignatureRecord*>(sigRoi.data);
}

// Returns without writing when sigRoi does not match. Otherwise it runs all stripes on the calling
// thread and neither sorts nor updates numSignatures.
void ORVImgHash::ComputeSig(const cv::Mat& imageRoi, const ORVPatchParams& params, const cv::Rect& roi) {
    if (sigRoi.type() != CV_32SC3 || sigRoi.size() != imageRoi.size() || imageRoi.depth() != CV_8U)
        return;
    const ComputeSigForFastMatchParallel body(ORVMultiThreadingManager::m_numThreads.load(), imageRoi, sigRoi,
                                              signedThresholds(params), params, roi);
    body(cv::Range(0, std::max(1, ORVMultiThreadingManager::m_numThreads.load())));
}

void ORVImgHash::ProcessFrame(const cv::Mat& image, const ORVPatchParams& params,
                              const cv::Matx<float, 3, 3>& homographyIn, bool keepCopy) {
    homography = homographyIn;
    // Everything below uses the warped pattern p, whose patch size can differ from that of params.
    const ORVPatchParams p(params, homographyIn);
    sigImage.create(image.rows, image.cols, CV_32SC3);
    sigImage.setTo(cv::Scalar::all(0));
    numSignatures = 0;
    sigRoi = cv::Mat();

    // The centres whose patch stays inside the picture. A 640 x 480 picture with m_halfSize 4 and
    // m_patchSize 9 gives x = 4, y = 4, 632 wide and 472 high.
    const cv::Rect roi(std::max(p.m_halfSize, 1), p.m_halfSize, image.cols - p.m_patchSize + 1,
                       image.rows - p.m_patchSize + 1);
    const bool fits = image.rows >= p.m_patchSize && image.cols >= p.m_patchSize && roi.width > 0 && roi.height > 0 &&
                      roi.x + roi.width <= image.cols && roi.y + roi.height <= image.rows;
    const bool readable = image.depth() == CV_8U && image.rows <= ImgHashLimits::MAX_SIDE &&
                          image.cols <= ImgHashLimits::MAX_SIDE && channelsUsed(p) <= image.channels();
    if (!readable)
        STEREO_LOG(logERROR) << "Image hash: the picture must be 8-bit, at most 32767 pixels wide and high, with "
                             << channelsUsed(p) << " channels or more";
    else if (!fits)
        STEREO_LOG(logDEBUG2) << "ROI is larger than the img that was provided and therefore all signatures for the "
                                 "given block size are 0 (this block will not generate matches)";
    // sigRoi is still empty here and numSignatures 0, so list() gives null; a requested copy is an
    // all-zero image.
    if (!readable || !fits) {
        if (keepCopy)
            sigCopy = sigImage.clone();
        hasSigCopy = keepCopy;
        return;
    }

    sigRoi = sigImage(roi);
    const cv::Mat imageRoi = image(roi);
    const int stripes = std::max(1, ORVMultiThreadingManager::m_numThreads.load());
    // The body keeps references to imageRoi, sigRoi and p, which stay valid because the call
    // blocks until the stripes are done.
    cv::parallel_for_(cv::Range(0, stripes),
                      ComputeSigForFastMatchParallel(stripes, imageRoi, sigRoi, signedThresholds(p), p, roi));
    // Must come after the loop and before the sort, which moves records away from their pixels.
    // Without keepCopy an older sigCopy stays in place, and hasSigCopy alone tells that it is not
    // current.
    if (keepCopy)
        sigCopy = sigImage.clone();
    hasSigCopy = keepCopy;

    // The span from the first region element over region-height whole rows:
    // the region and the zero border columns between its rows.
    ORVSignatureRecord* const first = recordsOf(sigImage) + static_cast<std::ptrdiff_t>(roi.y) * image.cols + roi.x;
    // In the 640 x 480 example the span starts at record 4 * 640 + 4 = 2564 and covers 472 * 640 =
    // 302080 records. Walking across row ends relies on sigImage being continuous, as create makes
    // it.
    ORVSignatureRecord* const last = first + static_cast<std::ptrdiff_t>(roi.height) * image.cols;
    StereoTimer timer;
    // Sorting brings equal keys next to each other, which the compaction depends on.
    SortSignatureRecords(first, last);
    timer.log("sort", logDEBUG2);

    numSignatures = CompactUniqueSignatures(first, last);
}

std::int64_t CompactUniqueSignatures(ORVSignatureRecord* first, ORVSignatureRecord* last) {
    // Every shared key vanishes, the zero border among them. A write never
    // passes the record being read, and the neighbour read next is unwritten.
    ORVSignatureRecord* kept = first;
    for (ORVSignatureRecord* r = first; r != last; ++r) {
        const std::uint64_t key = r->key();
        // Keys 3, 5, 5, 7 keep 3 and 7 and return 2. The record behind r still has its own key,
        // since its slot can only have been overwritten with itself. The tests against first and
        // last come first so that no neighbour outside the range is read.
        if ((r == first || (r - 1)->key() != key) && (r + 1 == last || (r + 1)->key() != key))
            *kept++ = *r;
    }
    return kept - first;
}

// After ProcessFrame these images hold the compacted list followed by leftover records. A later
// frame of the same size reuses the buffer, so headers handed out earlier then show the new data.
void ORVImgHashVec::GetSignatureVector(std::vector<cv::Mat>& out) const {
    out.clear();
    for (const ORVImgHash& hash : hashes)
        out.push_back(hash.sigImage);
}

}  // namespace ORV_STEREO
