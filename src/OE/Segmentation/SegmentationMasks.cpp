/*
 * Turns the stored mask of a label into the mask a caller receives. GetMask copies the stored mask
 * under the mutex and hands the copy to PostProcess, which runs the label's chain, the horizon
 * steps and, if enabled, an edge refinement: enlarge, erode, resize to the target, guided filter,
 * then a contrast ramp. The refinement works on the full image or only on the band of rows that
 * holds the mask. Its intermediate images and the filter are members reused from call to call, so
 * what is returned may share memory with them.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "src/OE/Segmentation/RecycledImages.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Rounds up to a multiple, which must be above 0: alignUp(17, 8) gives 24 - (24 % 8) = 24, and
// alignUp(16, 8) gives 23 - 7 = 16.
int alignUp(int value, int multiple) { return value + multiple - 1 - ((value + multiple - 1) % multiple); }

// The first use of a label creates an empty series for it.
TimingSeries& seriesOf(std::map<std::string, TimingSeries>& table, const std::string& label) { return table[label]; }

}  // namespace

// Stretches the filtered values between low and high to the full range, in place, and returns the
// same pixels. With low 50 and high 200, 49 becomes 0, 125 becomes 75 / 150 * 255 = 127 and 201
// becomes 255. A reference pixel above high forces 255, but only where the filtered value has
// reached low, as that test comes first. Both images must hold one byte per pixel and have the
// same size.
cv::Mat System::Impl::improveMask(const cv::Mat& reference, cv::Mat& filtered, int low, int high) {
    const float span = static_cast<float>(high - low);
    for (int i = 0; i < reference.rows; ++i) {
        const unsigned char* ref = reference.ptr<unsigned char>(i);
        unsigned char* out = filtered.ptr<unsigned char>(i);
        for (int j = 0; j < reference.cols; ++j) {
            const int d = out[j];
            if (d < low)
                out[j] = 0;
            else if (d > high || ref[j] > high)
                out[j] = 255;
            else if (span <= 0.0f)
                out[j] = 0;
            else
                out[j] = static_cast<unsigned char>(
                    static_cast<int>(std::min(255.0f, static_cast<float>(d - low) / span * 255.0f)));
        }
    }
    return filtered;
}

namespace {
// One pass of the minimum over each pixel and its two neighbours along the
// columns (`alongColumns`) or the rows; a missing neighbour is left out.
void minimumOfThree(const cv::Mat& source, cv::Mat& out, bool alongColumns) {
    const int length = alongColumns ? source.cols : source.rows;
    const auto part = [&](const cv::Mat& m, int from, int count) {
        return alongColumns ? m.colRange(from, from + count) : m.rowRange(from, from + count);
    };
    // A single row or column has no neighbours, so its minimum is itself.
    if (length < 2) {
        source.copyTo(out);
        return;
    }
    // These are views into `out`, so it must already have the size and type of the source;
    // otherwise cv::min would allocate a separate image and `out` would stay unwritten. It must
    // not share pixels with the source either, because the source is read again after the first
    // write.
    cv::Mat inner = part(out, 1, length - 2), first = part(out, 0, 1), last = part(out, length - 1, 1);
    // With length 5, inner covers positions 1 to 3: the first call takes the minimum of positions
    // 0 to 2 and 1 to 3, the second adds 2 to 4. With length 2 there is no inner part, and the two
    // ends below do all the work.
    if (length > 2) {
        cv::min(part(source, 0, length - 2), part(source, 1, length - 2), inner);
        cv::min(inner, part(source, 2, length - 2), inner);
    }
    cv::min(part(source, 0, 1), part(source, 1, 1), first);
    cv::min(part(source, length - 2, 1), part(source, length - 1, 1), last);
}
}  // namespace

// Erodes with a 3x3 square in two passes: the minimum of three along each row, then of three of
// those along each column, covers all nine pixels. `rows` holds the first pass and is a separate
// image that the caller keeps, so that repeated calls at one size allocate nothing for it.
void erodeSquare3Into(const cv::Mat& source, cv::Mat& eroded, cv::Mat& rows) {
    CV_Assert(source.channels() == 1 && (source.empty() || source.data != eroded.data));
    rows.create(source.size(), source.type());
    eroded.create(source.size(), source.type());
    minimumOfThree(source, rows, true);
    minimumOfThree(rows, eroded, false);
}

// Turns the mask's first and last used row into a range of target rows, end excluded, with a
// margin of 16 mask rows on both sides. With top 30, bottom 90, ratio 2, scaleRatio 8 and
// targetHeight 200, the start is 14 * 2 = 28, aligned to 32, and the end is 106 * 2 = 212, aligned
// to 216 and cut to 200.
std::pair<int, int> cropBand(int top, int bottom, float ratio, int scaleRatio, int targetHeight) {
    // A lens may set a ratio of 0 or less, which the filter also takes as 1: aligning to it divides by 0.
    const int multiple = std::max(scaleRatio, 1);
    const int y0 = alignUp(static_cast<int>(static_cast<float>(std::max(top - 16, 0)) * ratio), multiple);
    const int y1 = std::min(alignUp(static_cast<int>(static_cast<float>(bottom + 16) * ratio), multiple), targetHeight);
    // Keeps the start from passing the end, so a band beyond the target comes out empty rather
    // than inverted.
    return {std::min(y0, y1), y1};
}

cv::Mat System::Impl::GetMask(const std::string& label) {
    const auto start = Clock::now();
    MaskParams params;
    cv::Mat mask;
    {
        // The lock covers the lookup and the copy; the slower post-processing runs after it is
        // released, on this call's own pixels.
        std::lock_guard guard(mutex);
        const auto found = maskParams.find(label);
        const MaskTable& table =
            globalParams.opticalFlowEnabled || globalParams.faceLandmarksPortraitInterpolationEnabled ? propagatedMasks
                                                                                                      : rawMasks;
        const auto stored = table.find(label);
        // An unregistered label, or one with no mask yet, yields a black mask instead of an empty
        // image, and no time is recorded for it.
        if (found == maskParams.end() || stored == table.end() || stored->second.empty())
            return ZeroStoredMask();
        params = found->second;
        // Copied: the post-processing works in place, and without the guided filter this
        // copy is the mask handed out.
        mask = newRecycledImage(stored->second.size(), stored->second.type());
        // Size and type already match, so copyTo fills the recycled block instead of allocating
        // another.
        stored->second.copyTo(mask);
    }
    cv::Mat result = PostProcess(label, mask, params);
    seriesOf(performanceMetrics.getMask, label).add(secondsSince(start));
    return result;
}

// Returns a share from 0 to 1, not a percentage: 1250 pixels above the threshold in a 100x50 mask
// give 0.25. The result is -1 when the label is not registered or has no stored mask, which
// callers must tell apart from a true 0.
float System::Impl::GetMaskPixelPercentage(const std::string& label) {
    cv::Mat mask;
    {
        std::lock_guard guard(mutex);
        const MaskTable& table =
            globalParams.opticalFlowEnabled || globalParams.faceLandmarksPortraitInterpolationEnabled ? propagatedMasks
                                                                                                      : rawMasks;
        const auto stored = table.find(label);
        if (stored == table.end() || maskParams.count(label) == 0 || stored->second.empty())
            return -1.0f;
        // The threshold below overwrites its input, so it works on this copy and leaves the stored
        // mask as it is.
        stored->second.copyTo(percentageMask);
        mask = percentageMask;
    }
    cv::threshold(mask, mask, static_cast<double>(globalParams.maskPercentageThreshold), 255, cv::THRESH_BINARY);
    return static_cast<float>(cv::countNonZero(mask)) / static_cast<float>(mask.rows) / static_cast<float>(mask.cols);
}

// Without the guided filter the result keeps the size of the stored mask; with it, the result has
// the size of the camera frame times guidedFilterImageScale. The steps may write into the pixels
// of `mask`, so the caller must pass an image of its own.
cv::Mat System::Impl::PostProcess(const std::string& label, cv::Mat mask, const MaskParams& params) {
    cv::Mat work = mask;
    if (const auto chain = maskPostProcessors.find(label); chain != maskPostProcessors.end())
        for (const auto& processor : chain->second)
            (*processor)(&work);
    if (horizonAlignmentEnabled)
        work = alignWithHorizon(work, true, deviceInfo);
    if (label == "sky" && params.cutSkyBelowHorizonEnabled)
        work = cutSkyBelowHorizon(work);
    if (!params.guidedFilterEnabled)
        return work;

    const auto tPost = Clock::now();
    if (params.guidedFilterPreThresholdEnabled)
        cv::threshold(work, work, params.guidedFilterPreThreshold, 255, cv::THRESH_BINARY);
    const float scale = globalParams.guidedFilterImageScale;
    // The fraction is cut off: a 1280x720 frame at scale 0.5 gives a target of 640x360.
    const int targetW = static_cast<int>(static_cast<float>(imageFrame.cols) * scale);
    const int targetH = static_cast<int>(static_cast<float>(imageFrame.rows) * scale);
    const cv::Size target(targetW, targetH);

    // The steps' matrices are kept from frame to frame; a result of the crop path is a new
    // image, one of the full path shares the filter's output.
    cv::Mat& up = postProcessing.up;
    cv::Mat& eroded = postProcessing.eroded;
    // Doubling the mask before the erosion makes the 3x3 square take about half an original pixel
    // off the edge, instead of a whole one.
    const auto smoothEdge = [&] {
        cv::resize(work, up, cv::Size(work.cols * 2, work.rows * 2), 0, 0, cv::INTER_LINEAR);
        erodeSquare3Into(up, eroded, postProcessing.erodedRows);
    };

    if (params.cropMaskEnabled) {
        int top = -1, bottom = -1;
        // Finds the first and last row with a value above the ramp's low threshold; both loops
        // stop at the first hit from their end.
        for (int i = 0; i < work.rows && top < 0; ++i) {
            double maximum = 0;
            cv::minMaxLoc(work.row(i), nullptr, &maximum);
            if (maximum > params.improveMaskThresholdLow)
                top = i;
        }
        for (int i = work.rows - 1; i >= 0 && bottom < 0; --i) {
            double maximum = 0;
            cv::minMaxLoc(work.row(i), nullptr, &maximum);
            if (maximum > params.improveMaskThresholdLow)
                bottom = i;
        }
        // With no such row, or with row 0 alone, there is no band to refine: the mask is only
        // resized, without filter or ramp, and no times are recorded.
        if (top < 0 || bottom <= 0) {
            cv::Mat resized = newRecycledImage(target, work.type());
            cv::resize(work, resized, target, 0, 0, cv::INTER_LINEAR);
            return resized;
        }
        cv::Mat guide = guideImage;
        // A guide image that already has the target size is used directly, without a copy.
        if (guide.size() != target) {
            cv::resize(guideImage, postProcessing.guide, target, 0, 0, cv::INTER_LINEAR);
            guide = postProcessing.guide;
        }
        // Target pixels per mask pixel, taken from the widths and applied to the rows: a frame
        // 1280 wide at scale 0.5 over a mask 320 wide gives 2.
        const float ratio = scale * static_cast<float>(imageFrame.cols) / static_cast<float>(work.cols);
        const auto [y0, y1] = cropBand(top, bottom, ratio, params.guidedFilterScaleRatio, targetH);
        smoothEdge();
        const auto tGF = Clock::now();
        cv::Mat& m = postProcessing.target;
        cv::resize(eroded, m, target, 0, 0, cv::INTER_LINEAR);
        // The result goes to the caller, so it can't be one of the kept images, which the next
        // call overwrites.
        cv::Mat result = newRecycledImage(m.size(), m.type());
        // Zeros outside the band (the band is written below), row by row: Mat::setTo
        // allocates its scalar block each call.
        const int bandTop = y1 > y0 ? y0 : result.rows, bandBottom = y1 > y0 ? y1 : result.rows;
        const std::size_t rowBytes = result.elemSize() * static_cast<std::size_t>(result.cols);
        for (int y = 0; y < result.rows; ++y)
            if (y < bandTop || y >= bandBottom)
                std::memset(result.ptr(y), 0, rowBytes);
        if (y1 > y0) {
            const cv::Rect band(0, y0, targetW, y1 - y0);
            // Filtered into the result's band, where the ramp then works in place.
            cv::Mat filtered = result(band);
            // The filter returns a view of its own kept output. Copying it into the band, which
            // has the same size and type, detaches the result from that buffer.
            ApplyGuidedFilter(guide(band), m(band), params).copyTo(filtered);
            seriesOf(performanceMetrics.guidedFilter, label).add(secondsSince(tGF));
            improveMask(m(band), filtered, params.improveMaskThresholdLow, params.improveMaskThresholdHigh);
        }
        seriesOf(performanceMetrics.postProcess, label).add(secondsSince(tPost));
        return result;
    }

    smoothEdge();
    const auto tGF = Clock::now();
    cv::Mat& m = postProcessing.target;
    cv::Mat& guide = postProcessing.guide;
    cv::resize(eroded, m, target, 0, 0, cv::INTER_LINEAR);
    cv::resize(guideImage, guide, target, 0, 0, cv::INTER_LINEAR);
    // The filter's output, which the next full-path read overwrites.
    cv::Mat filtered = ApplyGuidedFilter(guide, m, params);
    seriesOf(performanceMetrics.guidedFilter, label).add(secondsSince(tGF));
    improveMask(m, filtered, params.improveMaskThresholdLow, params.improveMaskThresholdHigh);
    seriesOf(performanceMetrics.postProcess, label).add(secondsSince(tPost));
    return filtered;
}

// Filters the mask along the edges of the guide and returns a view, of the guide's size, into
// guidedFilterOutput. A later call with the same padded size writes into the same buffer, so a
// caller that needs the pixels for longer must copy them. Guide and mask must be equally large.
cv::Mat System::Impl::ApplyGuidedFilter(const cv::Mat& guide, const cv::Mat& mask, const MaskParams& params) {
    const float scale = globalParams.guidedFilterImageScale;
    GuidedFilterEntry& entry = guidedFilter;
    if (!entry.filter) {
        // Built once, with the settings of the first label that gets here, for the frame's guide
        // size, which every band fits; kept for every label until Init.
        entry.radius = static_cast<int>(static_cast<float>(params.guidedFilterRadius) * scale);
        entry.epsilon = params.guidedFilterEpsilon;
        entry.ratio = std::max(1, params.guidedFilterScaleRatio);
    }
    // The filter works on sides that are multiples of its ratio: pad by
    // repeating the last row and column, filter, and cut the padding off.
    const int ratio = entry.ratio;
    // With ratio 4, a guide of 642x361 is padded to 644x364, on the right and at the bottom only,
    // so the pixels of the original keep their positions.
    const int paddedW = alignUp(std::max(guide.cols, ratio), ratio);
    const int paddedH = alignUp(std::max(guide.rows, ratio), ratio);
    cv::Mat paddedGuide = guide, paddedMask = mask;
    if (paddedW != guide.cols || paddedH != guide.rows) {
        cv::copyMakeBorder(guide, paddedGuide, 0, paddedH - guide.rows, 0, paddedW - guide.cols, cv::BORDER_REPLICATE);
        cv::copyMakeBorder(mask, paddedMask, 0, paddedH - mask.rows, 0, paddedW - mask.cols, cv::BORDER_REPLICATE);
    }
    // Built again, with the same settings, only for a guide larger than it (a raised guide
    // scale), which would overrun its planes.
    if (!entry.filter || entry.width < paddedW || entry.height < paddedH) {
        const auto side = [&](int frameSide) {
            return alignUp(std::max(static_cast<int>(static_cast<float>(frameSide) * scale), ratio), ratio);
        };
        // The filter is sized for the whole scaled frame even if the first call brings a narrow
        // band; a taller band later then needs no new filter.
        entry.width = std::max(paddedW, side(imageFrame.cols));
        entry.height = std::max(paddedH, side(imageFrame.rows));
        entry.filter = std::make_unique<FastGuidedFilter::FastGuidedFilter>(entry.width, entry.height, entry.radius,
                                                                            entry.epsilon, ratio, 1, CV_32F);
    }
    if (guidedFilterOutput.rows != paddedH || guidedFilterOutput.cols != paddedW ||
        guidedFilterOutput.type() != CV_MAKETYPE(mask.depth(), 1))
        guidedFilterOutput.create(paddedH, paddedW, CV_MAKETYPE(mask.depth(), 1));
    cv::Mat result = guidedFilterOutput;
    entry.filter->ProcessGuideImage(paddedGuide);
    entry.filter->Filter(paddedMask, result);
    return result(cv::Rect(0, 0, guide.cols, guide.rows));
}

// Sets to 0 each pixel whose viewing ray lies on the far side of the horizon plane. Without valid
// device information it returns the input itself, sharing its pixels; otherwise the result is a
// new image. The mask must hold one byte per pixel.
cv::Mat System::Impl::cutSkyBelowHorizon(const cv::Mat& mask) const {
    if (!deviceInfo.isValid)
        return mask;
    cv::Mat out(mask.size(), mask.type());
    const float rows = static_cast<float>(mask.rows), cols = static_cast<float>(mask.cols);
    // Focal length in pixels, from the image width and the field of view in degrees: 640 columns
    // at 90 degrees give 320 / tan(45°) = 320.
    const float f = (cols * 0.5f) / std::tan(deviceInfo.horizontalFieldOfView * 0.017453292f * 0.5f);
    const float* m = deviceInfo.rotation;
    const float sign = deviceInfo.isFrontCamera ? 1.0f : -1.0f;
    // The normal of the horizon plane in camera axes, its first component along the rows and its
    // second along the columns, as in `ray` below. Its last component changes sign with the
    // camera's facing.
    cv::Vec3f n(m[7], -m[6], -sign * m[8]);
    const float nLength = static_cast<float>(cv::norm(n));
    // A zero vector can't be normalised; left as it is, it makes every dot product 0, and no pixel
    // is cut.
    if (nLength > 0.0f)
        n /= nLength;
    for (int i = 0; i < mask.rows; ++i) {
        const unsigned char* in = mask.ptr<unsigned char>(i);
        unsigned char* o = out.ptr<unsigned char>(i);
        for (int j = 0; j < mask.cols; ++j) {
            cv::Vec3f ray((static_cast<float>(i) - rows * 0.5f) / f, (static_cast<float>(j) - cols * 0.5f) / f, 1.0f);
            ray /= static_cast<float>(cv::norm(ray));
            o[j] = ray.dot(n) > 0.0f ? 0 : in[j];
        }
    }
    return out;
}

}  // namespace OE::Segmentation
