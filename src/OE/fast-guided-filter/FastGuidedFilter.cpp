/*
 * Smooths a target image while following the edges of a guide image: within each window the output
 * is modelled as a linear function of the guide, and the model is fitted on images reduced by a
 * ratio. ProcessGuideImage must run first and stores the guide's statistics; Filter then applies
 * them to a target and can be repeated for further targets. FastGuidedFilter chooses the
 * implementation for one or three guide channels, and the free Filter functions do both steps in
 * one call. The single-channel variant works in one preallocated pool shared by its steps.
 */
#include "src/OE/fast-guided-filter/FastGuidedFilter.h"

#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace FastGuidedFilter {

namespace {

// Bytes per element, indexed by OpenCV's depth codes CV_8U to CV_64F; other depths give 0.
size_t elementSize(int depth) {
    static constexpr size_t SIZES[] = {1, 1, 2, 2, 4, 4, 8};
    return depth >= 0 && depth <= CV_64F ? SIZES[depth] : 0;
}

// Rounds down: 65 pixels at ratio 4 give 16.
int subsampled(int size, int ratio) { return static_cast<int>(static_cast<double>(size) / ratio); }

// Normalised mean over k x k pixels, with the border mirrored. An output of matching size and type
// is filled in place, which keeps pool planes in the pool.
void box(const cv::Mat& in, cv::Mat& out, int k) {
    cv::blur(in, out, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_DEFAULT);
}

// `in` in `depth`: converted when its depth differs, shared otherwise.
cv::Mat inDepth(const cv::Mat& in, int depth) {
    if (in.depth() == depth)
        return in;
    cv::Mat converted;
    in.convertTo(converted, depth, 1, 0);
    return converted;
}

// Hands the result over in the requested depth. Conversion to an integer depth rounds and
// saturates; an output of another size or type is reallocated.
void deliver(const cv::Mat& result, cv::Mat& output, int depth) {
    if (result.depth() != depth)
        result.convertTo(output, depth, 1, 0);
    else
        result.copyTo(output);
}

// A default-constructed output has depth CV_8U.
int outputDepthOf(const cv::Mat& output) { return output.depth(); }

}  // namespace

// Sizes the pool for the largest guide that will be used. The memory is not initialised, so a
// plane holds nothing useful until a step has written it.
FastGuidedFilterMonoMemoryManagement::FastGuidedFilterMonoMemoryManagement(int width, int height, int ratio, int depth)
    : width_(width), height_(height) {
    CV_Assert(depth == CV_32F || depth == CV_64F);
    CV_Assert(ratio >= 1 && width >= ratio && height >= ratio);
    const size_t n = static_cast<size_t>(subsampled(height, ratio)) * static_cast<size_t>(subsampled(width, ratio));
    const size_t upsampled = static_cast<size_t>(ratio) * static_cast<size_t>(ratio) * n;
    const size_t full = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t element = elementSize(depth);
    // For 80 x 64 float pixels at ratio 4, n is 20 * 16 = 320 and both full and upsampled are
    // 5120: (5120 + 3840 + 20480) * 4 = 117760 bytes.
    poolBytes_ = (full + 12 * n + 4 * upsampled) * element;
    pool_.reset(new (std::nothrow) uint8_t[poolBytes_]);
    if (!pool_)
        throw std::runtime_error("[FastGuidedFilter] memory allocation failure!");
    // Pool order: the full guide, twelve subsampled planes, four upsampled.
    static constexpr Plane ORDER[PLANE_COUNT] = {I_FULL, MEAN_I,    VAR_I,     CORR_I,  I_SUB,  MEAN_A,
                                                 MEAN_B, MEAN_P,    P_SUB,     CORR_IP, COV_IP, A,
                                                 B,      MEAN_A_UP, MEAN_B_UP, O,       P};
    uint8_t* next = pool_.get();
    for (Plane plane : ORDER) {
        planes_[plane] = next;
        // The comparison relies on the Plane enum placing the four upsampled planes last;
        // PrepareBuffers relies on the same order.
        const size_t elements = plane == I_FULL ? full : plane >= MEAN_A_UP ? upsampled : n;
        next += elements * element;
    }
}

// Lays Mat headers of the current guide's size over the pool. The headers do not own the memory,
// and a guide smaller than the one planned for uses only the start of each plane.
void FastGuidedFilterMonoMemoryManagement::PrepareBuffers(int width, int height, int ratio, int depth) {
    // A larger guide would run past the planes.
    CV_Assert(width <= width_ && height <= height_);
    const int rowsSub = subsampled(height, ratio);
    const int colsSub = subsampled(width, ratio);
    CV_Assert(rowsSub >= 1 && colsSub >= 1);
    const int type = CV_MAKETYPE(depth, 1);
    for (int plane = 0; plane < PLANE_COUNT; ++plane) {
        const Plane p = static_cast<Plane>(plane);
        if (p == I_FULL)
            headers_[p] = cv::Mat(height, width, type, planes_[p]);
        else if (p >= MEAN_A_UP)
            headers_[p] = cv::Mat(rowsSub * ratio, colsSub * ratio, type, planes_[p]);
        else
            headers_[p] = cv::Mat(rowsSub, colsSub, type, planes_[p]);
    }
}

// The window shrinks with the image: 17 pixels at ratio 4 become 4. A window smaller than the
// ratio would become 0 and is refused. Testing the ratio first avoids a division by zero before
// memory_ can reject it.
FastGuidedFilterMono::FastGuidedFilterMono(int width, int height, int window, double epsilon, int ratio, int depth)
    : k_(ratio >= 1 ? window / ratio : 0),
      epsilon_(epsilon),
      ratio_(ratio),
      depth_(depth),
      memory_(width, height, ratio, depth) {
    CV_Assert(k_ >= 1);
}

// Loads the guide at full size, which the last step of filtering needs, and reduced, which the
// statistics need. CORR_I receives the plain square here and becomes its mean in boxPair.
void FastGuidedFilterMono::prepareGuide(const cv::Mat& guide) {
    memory_.PrepareBuffers(guide.cols, guide.rows, ratio_, depth_);
    cv::Mat& full = memory_[FastGuidedFilterMonoMemoryManagement::I_FULL];
    if (guide.depth() == CV_32F || guide.depth() == CV_64F)
        guide.copyTo(full);
    else
        guide.convertTo(full, CV_32F, 1, 0);
    // Targets are later converted to this depth, because the arithmetic below needs both operands
    // in one depth. Setting it also marks the guide as ready for Filter.
    workDepth_ = full.depth();
    using M = FastGuidedFilterMonoMemoryManagement;
    cv::Mat& sub = memory_[M::I_SUB];
    cv::resize(full, sub, cv::Size(subsampled(guide.cols, ratio_), subsampled(guide.rows, ratio_)), 0, 0,
               cv::INTER_NEAREST);
    cv::multiply(sub, sub, memory_[M::CORR_I]);
}

// Variance as mean of squares minus square of mean; VAR_I holds the squared mean in between. Equal
// shares of 10 and 20 give 250 - 225 = 25.
void FastGuidedFilterMono::finishGuide() {
    using M = FastGuidedFilterMonoMemoryManagement;
    cv::multiply(memory_[M::MEAN_I], memory_[M::MEAN_I], memory_[M::VAR_I]);
    cv::subtract(memory_[M::CORR_I], memory_[M::VAR_I], memory_[M::VAR_I]);
}

void FastGuidedFilterMono::ProcessGuideImage(const cv::Mat& guide) {
    using M = FastGuidedFilterMonoMemoryManagement;
    prepareGuide(guide);
    boxPair(memory_[M::I_SUB], memory_[M::CORR_I], memory_[M::MEAN_I], memory_[M::CORR_I]);
    finishGuide();
}

// Averages two planes with one blur by interleaving them as channels, which the blur treats
// independently. An output may be one of the inputs, since merge has copied both before anything
// is written.
void FastGuidedFilterMono::boxPair(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstOut, cv::Mat& secondOut) {
    if (first.channels() != 1 || second.channels() != 1) {
        // A colour guide handed to this variant: its planes do not make one pair, and its
        // product with the target fails later with OpenCV's own error.
        box(first, firstOut, k_);
        box(second, secondOut, k_);
        return;
    }
    const cv::Mat planes[2] = {first, second};
    cv::merge(planes, 2, pairIn_);
    box(pairIn_, pairOut_, k_);
    // Headers of the caller's planes: split writes into them.
    cv::Mat outputs[2] = {firstOut, secondOut};
    // The caller's planes must already have the size and depth of pairOut_; otherwise split would
    // give the local headers new memory and the planes would keep their old content.
    cv::split(pairOut_, outputs);
}

void FastGuidedFilterMono::prepareTarget(const cv::Mat& target) {
    using M = FastGuidedFilterMonoMemoryManagement;
    cv::Mat& pSub = memory_[M::P_SUB];
    // Nearest-neighbour sampling to the same size as the reduced guide picks matching positions,
    // so each product below pairs a target pixel with its own guide pixel.
    cv::resize(target, pSub, pSub.size(), 0, 0, cv::INTER_NEAREST);
    cv::multiply(memory_[M::I_SUB], pSub, memory_[M::CORR_IP]);
}

// Fits target = A * guide + B per window, averages the coefficients over neighbouring windows,
// enlarges them and applies them to the full guide. Edges therefore come from the full-resolution
// guide although the fit was made on reduced images.
void FastGuidedFilterMono::finishTarget(cv::Mat& output) {
    using M = FastGuidedFilterMonoMemoryManagement;
    cv::multiply(memory_[M::MEAN_I], memory_[M::MEAN_P], memory_[M::COV_IP]);
    cv::subtract(memory_[M::CORR_IP], memory_[M::COV_IP], memory_[M::COV_IP]);
    // var + epsilon into A (as OpenCV evaluates the sum, without a temporary),
    // then cov / (var + epsilon) in place.
    memory_[M::VAR_I].convertTo(memory_[M::A], -1, 1.0, epsilon_);
    // With variance 25, covariance 25 and epsilon 100, A is 25 / 125 = 0.2. Where the guide is
    // flat the covariance vanishes and A tends to 0, leaving the local mean; a variance far above
    // epsilon keeps the edge.
    cv::divide(memory_[M::COV_IP], memory_[M::A], memory_[M::A]);
    cv::multiply(memory_[M::A], memory_[M::MEAN_I], memory_[M::B]);
    // B makes the line pass through both means: with A = 0.2 and means of 15, B is 15 - 3 = 12,
    // and a guide value of 20 yields 16.
    cv::subtract(memory_[M::MEAN_P], memory_[M::B], memory_[M::B]);
    boxPair(memory_[M::A], memory_[M::B], memory_[M::MEAN_A], memory_[M::MEAN_B]);
    // Both coefficient planes upsampled in one call, as for the box filter
    // (each resize call makes its tables and its stripes' buffers).
    const cv::Mat means[2] = {memory_[M::MEAN_A], memory_[M::MEAN_B]};
    cv::merge(means, 2, pairIn_);
    cv::resize(pairIn_, pairUp_, memory_[M::MEAN_A_UP].size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat upsampled[2] = {memory_[M::MEAN_A_UP], memory_[M::MEAN_B_UP]};
    cv::split(pairUp_, upsampled);
    // Both operands need equal size, so the guide's sides must be multiples of the ratio: 65
    // columns at ratio 4 would come back as 64.
    cv::multiply(memory_[M::MEAN_A_UP], memory_[M::I_FULL], output);
    cv::add(output, memory_[M::MEAN_B_UP], output);
}

// Reads the guide planes but overwrites only target planes, so one processed guide serves several
// channels or targets in turn.
void FastGuidedFilterMono::filterSingleChannel(const cv::Mat& target, cv::Mat& output) {
    using M = FastGuidedFilterMonoMemoryManagement;
    prepareTarget(target);
    boxPair(memory_[M::P_SUB], memory_[M::CORR_IP], memory_[M::MEAN_P], memory_[M::CORR_IP]);
    finishTarget(output);
}

const cv::Mat& FastGuidedFilterMono::targetInWorkDepth(const cv::Mat& target) {
    cv::Mat& p = memory_[FastGuidedFilterMonoMemoryManagement::P];
    if (target.depth() != workDepth_)
        target.convertTo(p, workDepth_, 1, 0);
    else
        p = target;
    return p;
}

void FastGuidedFilterMono::Filter(const cv::Mat& target, cv::Mat& output) {
    CV_Assert(workDepth_ >= 0);  // ProcessGuideImage first
    // The depth of the Mat passed in selects the depth of the result; an empty one therefore asks
    // for 8 bits.
    const int depth = outputDepthOf(output);
    using M = FastGuidedFilterMonoMemoryManagement;
    cv::Mat& o = memory_[M::O];
    if (target.channels() == 1) {
        filterSingleChannel(targetInWorkDepth(target), o);
        deliver(o, output, depth);
        return;
    }
    std::vector<cv::Mat> channels;
    cv::split(target, channels);
    for (cv::Mat& channel : channels) {
        // Each channel needs its own result, because the shared plane O would be overwritten by
        // the next channel before the merge.
        cv::Mat result(o.size(), o.type());
        filterSingleChannel(inDepth(channel, workDepth_), result);
        channel = result;
    }
    cv::Mat merged;
    cv::merge(channels, merged);
    deliver(merged, output, depth);
}

FastGuidedFilterColor::FastGuidedFilterColor(int window, double epsilon, int ratio)
    : k_(ratio >= 1 ? window / ratio : 0), epsilon_(epsilon), ratio_(ratio) {
    CV_Assert(k_ >= 1);
}

// Prepares a three-channel guide: per window it stores the channel means and the inverse of the 3
// x 3 channel covariance matrix. The full guide is cloned, so the caller may change its image
// before Filter runs.
void FastGuidedFilterColor::ProcessGuideImage(const cv::Mat& guide) {
    CV_Assert(guide.channels() == 3);
    fullGuide_ = guide.clone();
    cv::Mat g = guide.depth() == CV_32F || guide.depth() == CV_64F ? guide.clone() : inDepth(guide, CV_32F);
    workDepth_ = g.depth();
    const double f = static_cast<double>(1.0f / static_cast<float>(ratio_));
    cv::resize(g, g, cv::Size(), f, f, cv::INTER_NEAREST);
    cv::split(g, guideChannels_);
    const int k = static_cast<int>(k_);
    const cv::Mat &r = guideChannels_[0], &gr = guideChannels_[1], &b = guideChannels_[2];
    box(r, meanR_, k);
    box(gr, meanG_, k);
    box(b, meanB_, k);
    auto covariance = [&](const cv::Mat& x, const cv::Mat& y, const cv::Mat& meanX, const cv::Mat& meanY) {
        cv::Mat product = x.mul(y);
        box(product, product, k);
        return cv::Mat(product - meanX.mul(meanY));
    };
    // Epsilon goes on the diagonal only. A positive value keeps the matrix invertible even where
    // the channels are constant or proportional to each other.
    const cv::Mat rr = covariance(r, r, meanR_, meanR_) + epsilon_;
    const cv::Mat rg = covariance(r, gr, meanR_, meanG_);
    const cv::Mat rb = covariance(r, b, meanR_, meanB_);
    const cv::Mat gg = covariance(gr, gr, meanG_, meanG_) + epsilon_;
    const cv::Mat gb = covariance(gr, b, meanG_, meanB_);
    const cv::Mat bb = covariance(b, b, meanB_, meanB_) + epsilon_;
    // Cofactors of the symmetric matrix; six entries describe all nine. With 2 on the diagonal and
    // 0 elsewhere, invRR_ is 4 here and 4 / 8 = 0.5 after the division.
    invRR_ = gg.mul(bb) - gb.mul(gb);
    invRG_ = gb.mul(rb) - rg.mul(bb);
    invRB_ = rg.mul(gb) - gg.mul(rb);
    invGG_ = rr.mul(bb) - rb.mul(rb);
    invGB_ = rb.mul(rg) - rr.mul(gb);
    invBB_ = rr.mul(gg) - rg.mul(rg);
    // Expansion along the first row. It needs the undivided cofactors, so it must precede the loop
    // that scales them.
    const cv::Mat det = invRR_.mul(rr) + invRG_.mul(rg) + invRB_.mul(rb);
    for (cv::Mat* entry : {&invRR_, &invRG_, &invRB_, &invGG_, &invGB_, &invBB_})
        cv::divide(*entry, det, *entry);
}

// Three-channel counterpart of the single-channel fit: one coefficient per guide channel plus an
// offset, found on the reduced target and applied to the full guide.
void FastGuidedFilterColor::filterSingleChannel(const cv::Mat& target, cv::Mat& output) {
    const int k = static_cast<int>(k_);
    const double f = 1.0 / ratio_;
    cv::Mat pSub;
    cv::resize(target, pSub, cv::Size(), f, f, cv::INTER_LINEAR);
    cv::Mat meanP;
    box(pSub, meanP, k);
    auto covarianceWithP = [&](const cv::Mat& channel, const cv::Mat& mean) {
        cv::Mat product = channel.mul(pSub);
        box(product, product, k);
        return cv::Mat(product - mean.mul(meanP));
    };
    const cv::Mat covR = covarianceWithP(guideChannels_[0], meanR_);
    const cv::Mat covG = covarianceWithP(guideChannels_[1], meanG_);
    const cv::Mat covB = covarianceWithP(guideChannels_[2], meanB_);
    // Inverse covariance times the covariance vector; the mirrored entries are reused because the
    // matrix is symmetric.
    cv::Mat aR = invRR_.mul(covR) + invRG_.mul(covG) + invRB_.mul(covB);
    cv::Mat aG = invRG_.mul(covR) + invGG_.mul(covG) + invGB_.mul(covB);
    cv::Mat aB = invRB_.mul(covR) + invGB_.mul(covG) + invBB_.mul(covB);
    cv::Mat b = meanP - aR.mul(meanR_) - aG.mul(meanG_) - aB.mul(meanB_);
    // Averages and enlarges each coefficient plane. Multiplying the reduced size by the ratio must
    // restore the guide's size, or the products with the full channels below fail.
    for (cv::Mat* m : {&aR, &aG, &aB, &b}) {
        box(*m, *m, k);
        cv::resize(*m, *m, cv::Size(), ratio_, ratio_, cv::INTER_LINEAR);
    }
    std::vector<cv::Mat> full;
    cv::split(inDepth(fullGuide_, workDepth_), full);
    output = aR.mul(full[0]) + aG.mul(full[1]) + aB.mul(full[2]) + b;
}

void FastGuidedFilterColor::Filter(const cv::Mat& target, cv::Mat& output) {
    CV_Assert(workDepth_ >= 0);  // ProcessGuideImage first
    const int depth = outputDepthOf(output);
    std::vector<cv::Mat> channels;
    cv::split(inDepth(target, workDepth_), channels);
    // The clone keeps the input apart from the Mat that receives the result. Each target channel
    // is filtered against all three guide channels.
    for (cv::Mat& channel : channels)
        filterSingleChannel(channel.clone(), channel);
    cv::Mat merged;
    cv::merge(channels, merged);
    deliver(merged, output, depth);
}

// channels counts the guide's channels, not the target's. A radius r becomes a window of 2r + 1
// pixels. The three-channel variant allocates as it goes and takes no size or depth.
FastGuidedFilter::FastGuidedFilter(int width, int height, int radius, double epsilon, int ratio, int channels,
                                   int depth) {
    if (!(channels == 1 || channels == 3))
        cv::error(cv::Error::StsAssert, "channels == 1 || channels == 3", "FastGuidedFilter", __FILE__, __LINE__);
    if (channels == 1)
        impl_ = std::make_unique<FastGuidedFilterMono>(width, height, 2 * radius + 1, epsilon, ratio, depth);
    else
        impl_ = std::make_unique<FastGuidedFilterColor>(2 * radius + 1, epsilon, ratio);
}

FastGuidedFilter::~FastGuidedFilter() = default;

void FastGuidedFilter::ProcessGuideImage(const cv::Mat& guide) { impl_->ProcessGuideImage(guide); }

// const protects only the pointer: the single-channel implementation writes its shared planes
// here, so calls on one object must not overlap.
void FastGuidedFilter::Filter(const cv::Mat& target, cv::Mat& output) const { impl_->Filter(target, output); }

namespace {

// -1 keeps the target's depth; otherwise the mask keeps OpenCV's depth and channel bits.
int resultType(const cv::Mat& target, int outputDepth) {
    return outputDepth == -1 ? target.depth() : (outputDepth & 0xfff);
}

}  // namespace

// One-shot filtering with a single-channel guide. Nothing is padded, so the guide's sides must be
// multiples of the ratio.
cv::Mat Filter(const cv::Mat& guide, const cv::Mat& target, int radius, double epsilon, int ratio, int outputDepth) {
    FastGuidedFilterMono filter(guide.cols, guide.rows, 2 * radius + 1, epsilon, ratio, CV_32F);
    filter.ProcessGuideImage(guide);
    cv::Mat result(target.rows, target.cols, resultType(target, outputDepth));
    filter.Filter(target, result);
    return result;
}

// One-shot filtering for one or three guide channels, where the numeric value of the quality level
// is the reduction ratio. Sizes the ratio does not divide are padded first and cropped at the end.
cv::Mat Filter(const cv::Mat& guide, const cv::Mat& target, int radius, double epsilon, QualityLevel quality,
               int outputDepth) {
    if (!(guide.cols == target.cols && guide.rows == target.rows))
        cv::error(cv::Error::StsAssert, "guideImageWidth == targetImageWidth && guideImageHeight == targetImageHeight",
                  "Filter", __FILE__, __LINE__);
    const int ratio = static_cast<int>(quality);
    CV_Assert(ratio >= 1);
    const int type = resultType(target, outputDepth);
    if (guide.cols % ratio == 0 && guide.rows % ratio == 0) {
        FastGuidedFilter filter(guide.cols, guide.rows, radius, epsilon, ratio, guide.channels(), CV_32F);
        filter.ProcessGuideImage(guide);
        // This Mat mainly carries the wanted depth; for a target with several channels it is
        // reallocated on delivery.
        cv::Mat result(target.rows, target.cols, type);
        filter.Filter(target, result);
        return result;
    }
    // For 65 columns at ratio 4 this is (4 - 1) % 4 = 3, giving 68. The outer remainder turns a
    // full ratio into 0 when that side already fits.
    const int extraCols = (ratio - guide.cols % ratio) % ratio;
    const int extraRows = (ratio - guide.rows % ratio) % ratio;
    // The added border repeats the last column and row so the box means near
    // the edges read defined values.
    cv::Mat bigGuide, bigTarget;
    cv::copyMakeBorder(guide, bigGuide, 0, extraRows, 0, extraCols, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(target, bigTarget, 0, extraRows, 0, extraCols, cv::BORDER_REPLICATE);
    FastGuidedFilter filter(bigGuide.cols, bigGuide.rows, radius, epsilon, ratio, guide.channels(), CV_32F);
    filter.ProcessGuideImage(bigGuide);
    cv::Mat result(bigTarget.rows, bigTarget.cols, type);
    filter.Filter(bigTarget, result);
    // The crop shares the larger result's memory, so its rows are not contiguous when columns were
    // added.
    return result(cv::Rect(0, 0, guide.cols, guide.rows));
}

}  // namespace FastGuidedFilter
