/*
 * Computes dense flow between two 8-bit grey pyramids by inverse search, from the coarsest usable
 * scale to the finest one asked for. calcFlow checks its input, lets prepareBuffers set up the
 * scales, then at each scale sums gradients per patch, searches one vector per patch, blends the
 * patch vectors into a flow per pixel and optionally refines it. The result, enlarged and doubled,
 * starts the next finer scale; the last is scaled to the full picture. The parallel bodies read
 * the current scale's size and buffers from the owning object, so one object serves one call at a
 * time.
 */
#include "src/OE/Features/DenseOpticalFlow/dis_flow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/OE/Features/DenseOpticalFlow/variational_refinement.h"

namespace cv::optflow {
namespace {

// Smallest determinant searchStripe divides by. A flat patch has gradient sums of 0 and so a
// determinant of 0; with this floor the inverse entries become 0 / 0.001 = 0 and the patch keeps
// its starting vector instead of turning into NaN.
constexpr float DET_FLOOR = 0.001f;
// Stands for "no earlier distance" on the first descent step. With 8 x 8 patches of 8-bit pixels
// the squared distance is at most 64 * 255 * 255 = 4,161,600, so the first step cannot count as a
// failure to improve.
constexpr float START_SSD = 1e10f;

}  // namespace

// Buffers live from call to call, so frames of a steady size reuse their memory. The patch vectors
// and gradient sums exist once for all scales: each scale overwrites those of the one before,
// which is why a scale must be finished before the next begins.
class DISOpticalFlowImpl final : public DISOpticalFlow {
public:
    // One refinement for each scale index that chooseScales can return, so calcFlow can index the
    // list by scale.
    DISOpticalFlowImpl() {
        for (int i = 0; i < DISLimits::MAX_SCALES; ++i)
            variationalRefinementProcessors_.push_back(createVariationalFlowRefinement());
    }

    // Does nothing and leaves the flow argument as it was; the search runs through calcFlow, on
    // pyramids the caller has built.
    void calc(InputArray, InputArray, InputOutputArray) override {}

    // Releases the buffers and also the refinements, which only the constructor creates. It is
    // therefore the last call on an object: a later calcFlow stops at its check of the refinement
    // count.
    void collectGarbage() override {
        for (std::vector<Mat>* list : {&I0s_, &I1s_, &I1sExt_, &I0xs_, &I0ys_, &Ux_, &Uy_, &initialUx_, &initialUy_})
            list->clear();
        for (Mat* m : {&Sx_, &Sy_, &I0xxBuf_, &I0yyBuf_, &I0xyBuf_, &I0xBuf_, &I0yBuf_, &I0xxBufAux_, &I0yyBufAux_,
                       &I0xyBufAux_, &I0xBufAux_, &I0yBufAux_, &finestUx_, &finestUy_})
            m->release();
        // Assigning a new vector gives the storage back, which clear() would keep.
        columnSums_ = std::vector<float>();
        for (auto& refinement : variationalRefinementProcessors_)
            refinement->collectGarbage();
        variationalRefinementProcessors_.clear();
    }

    // The setters only store. calcFlow picks the values up on its next run, through prepareBuffers
    // for the refinements and buffer sizes, so none may be changed while a call is running. The
    // getter for the finest scale returns the value asked for, not the one a small pyramid led to.
    int getFinestScale() const override { return finestScale_; }
    void setFinestScale(int val) override { finestScale_ = val; }
    int getPatchSize() const override { return patchSize_; }
    void setPatchSize(int val) override { patchSize_ = val; }
    int getPatchStride() const override { return patchStride_; }
    void setPatchStride(int val) override { patchStride_ = val; }
    int getGradientDescentIterations() const override { return gradientDescentIterations_; }
    void setGradientDescentIterations(int val) override { gradientDescentIterations_ = val; }
    int getVariationalRefinementIterations() const override { return variationalRefinementIterations_; }
    void setVariationalRefinementIterations(int val) override { variationalRefinementIterations_ = val; }
    float getVariationalRefinementAlpha() const override { return variationalRefinementAlpha_; }
    void setVariationalRefinementAlpha(float val) override { variationalRefinementAlpha_ = val; }
    float getVariationalRefinementDelta() const override { return variationalRefinementDelta_; }
    void setVariationalRefinementDelta(float val) override { variationalRefinementDelta_ = val; }
    float getVariationalRefinementGamma() const override { return variationalRefinementGamma_; }
    void setVariationalRefinementGamma(float val) override { variationalRefinementGamma_ = val; }
    bool getUseMeanNormalization() const override { return useMeanNormalization_; }
    void setUseMeanNormalization(bool val) override { useMeanNormalization_ = val; }
    bool getUseSpatialPropagation() const override { return useSpatialPropagation_; }
    void setUseSpatialPropagation(bool val) override { useSpatialPropagation_ = val; }

    void prepareBuffers(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX, Mat& flowY,
                        bool useInitialFlow) override;
    void calcFlow(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX, Mat& flowY) override;

private:
    // The two loop bodies read the settings, the current grid and the shared buffers directly.
    friend class PatchInverseSearch_ParBody;
    friend class Densification_ParBody;

    // The coarsest scale and the finest one solved, for these pyramids.
    std::pair<int, int> chooseScales(const std::vector<Mat>& I0Pyramid, const std::vector<Mat>& I1Pyramid) const;
    void precomputeStructureTensor(Mat& dst_I0xx, Mat& dst_I0yy, Mat& dst_I0xy, Mat& dst_I0x, Mat& dst_I0y,
                                   const Mat& I0x, const Mat& I0y);

    // The scale asked for. effectiveFinest_ holds the one really solved last, which is lower when
    // the pyramid does not reach this one.
    int finestScale_ = 2;
    int coarsestScale_ = 0;
    // Patches of 8 pixels set 4 apart overlap by half, so away from the edges a pixel lies in 2 x
    // 2 = 4 patches.
    int patchSize_ = 8;
    int patchStride_ = 4;
    // Descent steps per patch over all passes together: with propagation on, two passes get 16 / 2
    // = 8 each.
    int gradientDescentIterations_ = 16;
    int variationalRefinementIterations_ = 5;
    float variationalRefinementAlpha_ = 20.0f;
    float variationalRefinementGamma_ = 10.0f;
    float variationalRefinementDelta_ = 5.0f;
    // Compares patches without their mean difference, so an even change of brightness costs
    // nothing.
    bool useMeanNormalization_ = true;
    bool useSpatialPropagation_ = true;
    // Width of the replicated edge around the second picture. It must be at least the patch size,
    // because patchDistance lets a patch hang over the edge until one row or column is left inside
    // and reads one pixel further to interpolate.
    static constexpr int BORDER_SIZE = 16;

    // Scale being worked on.
    int levelWidth_ = 0, levelHeight_ = 0, gridWidth_ = 0, gridHeight_ = 0;
    int effectiveFinest_ = 0;
    // Tells the search whether initialUx_ and initialUy_ may be read; without a warm start both
    // lists are empty.
    bool useInitialFlow_ = false;

    // Indexed by scale, with scale 0 the full picture. Entries below effectiveFinest_ are not
    // prepared and must not be used for the search.
    std::vector<Mat> I0s_, I1s_, I1sExt_, I0xs_, I0ys_, Ux_, Uy_, initialUx_, initialUy_;
    // One value per patch, packed row after row at is * gridWidth_ + js from the start of the
    // storage, whatever the width of the Mat.
    Mat Sx_, Sy_, I0xxBuf_, I0yyBuf_, I0xyBuf_, I0xBuf_, I0yBuf_;
    Mat I0xxBufAux_, I0yyBufAux_, I0xyBufAux_, I0xBufAux_, I0yBufAux_;
    std::vector<Ptr<VariationalRefinement>> variationalRefinementProcessors_;
    // The finest scale's flow at the pictures' size before scaling, and the
    // structure tensor's column sums: kept from frame to frame.
    Mat finestUx_, finestUy_;
    std::vector<float> columnSums_;
};

// One scale's patch search, stripe by stripe of patch rows: writes the patch
// vectors only.
class PatchInverseSearch_ParBody final : public ParallelLoopBody {
public:
    // The stripe height is rounded up so that the stripes cover every patch row: 14 rows in 8
    // stripes give ceil(1.75) = 2, so seven stripes take all the rows and the eighth is empty. The
    // Mats are held by reference and must outlive the loop.
    PatchInverseSearch_ParBody(DISOpticalFlowImpl& dis, int stripes, int gridHeight, Mat& dst_Sx, Mat& dst_Sy,
                               const Mat& src_Ux, const Mat& src_Uy, const Mat& I0, const Mat& I1Ext, const Mat& I0x,
                               const Mat& I0y, int passes, int scale)
        : dis_(dis),
          stripes_(stripes),
          gridHeight_(gridHeight),
          Sx_(dst_Sx),
          Sy_(dst_Sy),
          Ux_(src_Ux),
          Uy_(src_Uy),
          I0_(I0),
          I1Ext_(I1Ext),
          I0x_(I0x),
          I0y_(I0y),
          passes_(passes),
          scale_(scale),
          stripeHeight_(static_cast<int>(std::ceil(gridHeight_ / static_cast<double>(stripes_)))) {}
    // However parallel_for_ groups the stripes into ranges, each is searched on its own, so the
    // grouping does not change the result.
    void operator()(const Range& range) const override {
        // Stripe by stripe: candidates never cross a stripe boundary.
        for (int s = range.start; s < range.end; ++s)
            searchStripe(std::min(s * stripeHeight_, gridHeight_), std::min((s + 1) * stripeHeight_, gridHeight_));
    }

private:
    void searchStripe(int firstRow, int endRow) const;
    // Patch distance and descent gradient at displacement (vx, vy) for the patch at pixel (r, c).
    float patchDistance(int r, int c, int gridIndex, float vx, float vy, float* dUx, float* dUy) const;

    DISOpticalFlowImpl& dis_;
    int stripes_, gridHeight_;
    Mat& Sx_;
    Mat& Sy_;
    const Mat& Ux_;
    const Mat& Uy_;
    const Mat& I0_;
    const Mat& I1Ext_;
    const Mat& I0x_;
    const Mat& I0y_;
    int passes_, scale_, stripeHeight_;
};

// One scale's densification, stripe by stripe of pixel rows: writes the dense
// flow only.
class Densification_ParBody final : public ParallelLoopBody {
public:
    Densification_ParBody(DISOpticalFlowImpl& dis, int stripes, int levelHeight, Mat& dst_Ux, Mat& dst_Uy,
                          const Mat& src_Sx, const Mat& src_Sy, const Mat& I0, const Mat& I1)
        : dis_(dis),
          stripes_(stripes),
          levelHeight_(levelHeight),
          Ux_(dst_Ux),
          Uy_(dst_Uy),
          Sx_(src_Sx),
          Sy_(src_Sy),
          I0_(I0),
          I1_(I1),
          stripeHeight_(static_cast<int>(std::ceil(levelHeight_ / static_cast<double>(stripes_)))) {}
    // A range of stripes is done as one run of rows. Pixels depend on patch vectors and pictures
    // only, not on each other, so the cut has no effect on the values, and one run counts its
    // patch rows from the top just once.
    void operator()(const Range& range) const override {
        densifyRows(std::min(range.start * stripeHeight_, levelHeight_),
                    std::min(range.end * stripeHeight_, levelHeight_));
    }

private:
    void densifyRows(int firstRow, int endRow) const;
    // Pixels x..x+3 of row y from the patches is in [startIs, endIs], js in [startJs, endJs].
    void densifyFour(int x, int y, int startIs, int endIs, int startJs, int endJs, float* ux, float* uy) const;

    DISOpticalFlowImpl& dis_;
    int stripes_, levelHeight_;
    Mat& Ux_;
    Mat& Uy_;
    const Mat& Sx_;
    const Mat& Sy_;
    const Mat& I0_;
    const Mat& I1_;
    int stripeHeight_;
};

// Writes the flow from the first picture to the second, in full-size pixels. Maps that arrive as
// CV_32FC1 in the size of level 0 serve as the warm start; otherwise the search starts cold and
// the maps are created as needed. A failed check throws cv::Exception.
void DISOpticalFlowImpl::calcFlow(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX, Mat& flowY) {
    CV_Assert(!I0Pyramid.empty() && !I1Pyramid.empty());
    CV_Assert(!I0Pyramid[0].empty() && I0Pyramid[0].depth() == CV_8U && I0Pyramid[0].channels() == 1);
    CV_Assert(!I1Pyramid[0].empty() && I1Pyramid[0].depth() == CV_8U && I1Pyramid[0].channels() == 1);
    CV_Assert(I0Pyramid[0].size == I1Pyramid[0].size);
    CV_Assert(I0Pyramid[0].isContinuous());
    CV_Assert(I1Pyramid[0].isContinuous());
    // The refinements are gone after collectGarbage.
    CV_Assert(variationalRefinementProcessors_.size() == static_cast<std::size_t>(DISLimits::MAX_SCALES));

    // Every level to be searched is checked before the maps are touched, so a
    // refused call leaves nothing for the next one to take as initial flow.
    const auto [coarsest, finest] = chooseScales(I0Pyramid, I1Pyramid);
    // With scales 3 down to 2, levels 2 and 3 are checked here. Level 1 gives only its size and
    // none of its pixels, so its type does not matter.
    for (std::size_t i = static_cast<std::size_t>(finest); i <= static_cast<std::size_t>(coarsest); ++i)
        CV_Assert(I0Pyramid[i].type() == CV_8UC1 && I1Pyramid[i].type() == CV_8UC1 &&
                  I1Pyramid[i].size() == I0Pyramid[i].size());

    const Size size = I1Pyramid[0].size();
    // One non-empty map is enough to ask for a warm start; if the other is empty, the size test
    // below turns it off again.
    bool useInitialFlow = flowX.rows != 0 || flowY.rows != 0;
    // A warm start of another size or type would be read past its end.
    if (useInitialFlow &&
        (flowX.size() != size || flowY.size() != size || flowX.type() != CV_32FC1 || flowY.type() != CV_32FC1))
        useInitialFlow = false;
    if (!useInitialFlow) {
        flowX.create(size, CV_32FC1);
        flowY.create(size, CV_32FC1);
    }
    // From here until the final convertTo the maps are only read. That matters because the initial
    // flow of scale 0 shares their memory.
    prepareBuffers(I0Pyramid, I1Pyramid, flowX, flowY, useInitialFlow);

    // Assigning zero clears the memory directly (setTo converts its value on the heap).
    Ux_[coarsestScale_] = Scalar::all(0);
    Uy_[coarsestScale_] = Scalar::all(0);
    const int threads = std::max(1, getNumThreads());
    // The coarsest scale starts from zero motion even on a warm start; the previous flow enters
    // the search only as one more candidate, so a bad one can be turned down.
    for (int i = coarsestScale_; i >= effectiveFinest_; --i) {
        levelWidth_ = I0s_[i].cols;
        levelHeight_ = I0s_[i].rows;
        // Counts the patches that fit whole: a width of 80 gives 1 + 72 / 4 = 19, the last one
        // covering columns 72 to 79.
        gridWidth_ = 1 + (levelWidth_ - patchSize_) / patchStride_;
        gridHeight_ = 1 + (levelHeight_ - patchSize_) / patchStride_;
        // Has to run before the search of every scale, which inverts these sums and finds them in
        // the shared buffers.
        precomputeStructureTensor(I0xxBuf_, I0yyBuf_, I0xyBuf_, I0xBuf_, I0yBuf_, I0xs_[i], I0ys_[i]);
        // With propagation a vector depends on its neighbours in the same stripe, so a fixed
        // stripe count keeps the result the same on any number of threads. Without it the patches
        // are independent and the count may follow the threads.
        const int stripes = useSpatialPropagation_ ? DISLimits::PROPAGATION_STRIPES : threads;
        const int passes = useSpatialPropagation_ ? 2 : 1;
        parallel_for_(Range(0, stripes),
                      PatchInverseSearch_ParBody(*this, stripes, gridHeight_, Sx_, Sy_, Ux_[i], Uy_[i], I0s_[i],
                                                 I1sExt_[i], I0xs_[i], I0ys_[i], passes, i));
        // Needs the whole search finished, because a pixel row near a stripe boundary blends patch
        // rows from two stripes. It overwrites Ux_[i] and Uy_[i], from which the search took its
        // starting vectors.
        parallel_for_(Range(0, DISLimits::DENSIFICATION_STRIPES),
                      Densification_ParBody(*this, DISLimits::DENSIFICATION_STRIPES, levelHeight_, Ux_[i], Uy_[i], Sx_,
                                            Sy_, I0s_[i], I1s_[i]));
        // Comes before the enlarging below, so that the next scale starts from what the refinement
        // leaves. With 0 iterations the densified flow goes on as it is.
        if (variationalRefinementIterations_ > 0)
            variationalRefinementProcessors_[static_cast<std::size_t>(i)]->calcUV(I0s_[i], I1s_[i], Ux_[i], Uy_[i]);
        // The next scale has twice as many pixels a side, so a motion of 1.5 here is 3.0 there.
        // The destinations already have their size from prepareBuffers.
        if (i > effectiveFinest_) {
            resize(Ux_[i], Ux_[i - 1], Ux_[i - 1].size(), 0, 0, INTER_LINEAR);
            resize(Uy_[i], Uy_[i - 1], Uy_[i - 1].size(), 0, 0, INTER_LINEAR);
            Ux_[i - 1] *= 2.0f;
            Uy_[i - 1] *= 2.0f;
        }
    }
    // The vectors are still in pixels of the finest solved scale: for scale 2 the factor is 1 << 2
    // = 4, and a motion of 1.5 becomes 6 in the full picture.
    const float factor = static_cast<float>(1 << effectiveFinest_);
    Mat& x = finestUx_;
    Mat& y = finestUy_;
    resize(Ux_[effectiveFinest_], x, flowX.size(), 0, 0, INTER_LINEAR);
    resize(Uy_[effectiveFinest_], y, flowY.size(), 0, 0, INTER_LINEAR);
    // In place: holders of the maps' headers see the new flow.
    x.convertTo(flowX, CV_32F, factor);
    y.convertTo(flowY, CV_32F, factor);
}

// Called by calcFlow for its checks and again by prepareBuffers to set the members. It changes
// nothing, so both get the same answer for the same pyramids.
std::pair<int, int> DISOpticalFlowImpl::chooseScales(const std::vector<Mat>& I0Pyramid,
                                                     const std::vector<Mat>& I1Pyramid) const {
    const int levels = static_cast<int>(std::min(I0Pyramid.size(), I1Pyramid.size()));
    // The width rule looks at level 0 only and knows nothing of the height, hence the loop below.
    // For a halving pyramid of 320 x 40 with enough levels and patches of 8, the width allows
    // scale 3, but that level is 40 x 5; the loop steps back to scale 2 with 80 x 10.
    int coarsest = std::min({levels - 1, DISCoarsestScale(I0Pyramid[0].cols, patchSize_), DISLimits::MAX_SCALES - 1});
    // Every searched level must hold a patch.
    while (coarsest > 0 && (I0Pyramid[static_cast<std::size_t>(coarsest)].cols < patchSize_ ||
                            I0Pyramid[static_cast<std::size_t>(coarsest)].rows < patchSize_))
        --coarsest;
    // A coarsest scale below the finest lowers the finest, so there is always a scale to solve.
    return {coarsest, std::clamp(finestScale_, 0, coarsest)};
}

// Sets up what the scale loop of calcFlow relies on: the scale range, the picture headers, the
// extended second picture, the gradients, the flow buffers, the refinement settings and, on a warm
// start, the previous flow in each scale's size and units.
void DISOpticalFlowImpl::prepareBuffers(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX,
                                        Mat& flowY, bool useInitialFlow) {
    useInitialFlow_ = useInitialFlow;
    std::tie(coarsestScale_, effectiveFinest_) = chooseScales(I0Pyramid, I1Pyramid);
    const std::size_t count = static_cast<std::size_t>(coarsestScale_) + 1;
    // resize keeps the Mats already in the lists, so their memory is used again when the sizes
    // match.
    for (std::vector<Mat>* list : {&I0s_, &I1s_, &I1sExt_, &I0xs_, &I0ys_, &Ux_, &Uy_})
        list->resize(count);
    if (useInitialFlow) {
        initialUx_.resize(count);
        initialUy_.resize(count);
        // Headers on the caller's maps rather than copies, already in the units of scale 0.
        initialUx_[0] = flowX;
        initialUy_[0] = flowY;
    } else {
        initialUx_.clear();
        initialUy_.clear();
    }
    // Holds 2 to the power i. It doubles at every level, including those below the finest, so that
    // scale 2 finds 4 here.
    int factor = 1;
    for (int i = 0; i <= coarsestScale_; ++i) {
        const int rows = I0Pyramid[i].rows, cols = I0Pyramid[i].cols;
        if (i >= effectiveFinest_) {
            // Headers only: the pixels still belong to the caller's pyramids and must stay
            // unchanged until calcFlow returns.
            I0s_[i] = I0Pyramid[i];
            I1s_[i] = I1Pyramid[i];
            // The finest scale has the largest grid, so buffers made for it also serve the coarser
            // ones. With patches of 8 and a stride of 4, a level of 80 x 60 gets 20 x 15 entries,
            // of which the grid uses 19 x 14.
            if (i == effectiveFinest_) {
                const Size grid(cols / patchStride_, rows / patchStride_);
                for (Mat* m : {&Sx_, &Sy_, &I0xxBuf_, &I0yyBuf_, &I0xyBuf_, &I0xBuf_, &I0yBuf_})
                    m->create(grid, CV_32FC1);
                // The row pass keeps every pixel row but just one column per patch column, hence
                // the full height.
                for (Mat* m : {&I0xxBufAux_, &I0yyBufAux_, &I0xyBufAux_, &I0xBufAux_, &I0yBufAux_})
                    m->create(rows, cols / patchStride_, CV_32FC1);
            }
            // Read by the search, whose patches may hang over the edge. Densification uses I1s_
            // itself and clamps its positions into the picture.
            copyMakeBorder(I1s_[i], I1sExt_[i], BORDER_SIZE, BORDER_SIZE, BORDER_SIZE, BORDER_SIZE, BORDER_REPLICATE);
            // Both gradients in one call that builds no filter engine (Sobel makes
            // one per call); the same values for a whole picture, while a region's
            // Sobel reads the pixels around it.
            if (I0s_[i].isSubmatrix()) {
                Sobel(I0s_[i], I0xs_[i], CV_16S, 1, 0, 3, 1, 0, BORDER_REFLECT_101);
                Sobel(I0s_[i], I0ys_[i], CV_16S, 0, 1, 3, 1, 0, BORDER_REFLECT_101);
            } else {
                spatialGradient(I0s_[i], I0xs_[i], I0ys_[i], 3, BORDER_REFLECT_101);
            }
            Ux_[i].create(rows, cols, CV_32FC1);
            Uy_[i].create(rows, cols, CV_32FC1);
            // Passed on at every call, so that settings changed since the last one take effect.
            VariationalRefinement& refinement = *variationalRefinementProcessors_[static_cast<std::size_t>(i)];
            refinement.setAlpha(variationalRefinementAlpha_);
            refinement.setDelta(variationalRefinementDelta_);
            refinement.setGamma(variationalRefinementGamma_);
            refinement.setSorIterations(5);
            refinement.setFixedPointIterations(variationalRefinementIterations_);
        }
        // Shrinks the previous flow in size and in length: a motion of 8 pixels in the full
        // picture is 8 * 1/4 = 2 at scale 2. Scales below the finest get memory but no values, as
        // no search reads them.
        if (useInitialFlow && i > 0) {
            initialUx_[i].create(rows, cols, CV_32FC1);
            initialUy_[i].create(rows, cols, CV_32FC1);
            if (i >= effectiveFinest_) {
                resize(flowX, initialUx_[i], Size(cols, rows), 0, 0, INTER_LINEAR);
                resize(flowY, initialUy_[i], Size(cols, rows), 0, 0, INTER_LINEAR);
                initialUx_[i] *= 1.0f / static_cast<float>(factor);
                initialUy_[i] *= 1.0f / static_cast<float>(factor);
            }
        }
        factor *= 2;
    }
}

// Sums Ix * Ix, Iy * Iy, Ix * Iy, Ix and Iy over every patch. Running sums go along the rows first
// and then down the columns, so the work per pixel does not grow with the patch size. Entry (is,
// js) belongs to the patch whose corner is at row is * stride, column js * stride.
void DISOpticalFlowImpl::precomputeStructureTensor(Mat& dst_I0xx, Mat& dst_I0yy, Mat& dst_I0xy, Mat& dst_I0x,
                                                   Mat& dst_I0y, const Mat& I0x, const Mat& I0y) {
    const Mat& ix = I0x;
    const Mat& iy = I0y;
    const int ps = patchSize_, stride = patchStride_;
    Mat* aux[5] = {&I0xxBufAux_, &I0yyBufAux_, &I0xyBufAux_, &I0xBufAux_, &I0yBufAux_};
    Mat* out[5] = {&dst_I0xx, &dst_I0yy, &dst_I0xy, &dst_I0x, &dst_I0y};
    // Rows: running sums over patchSize columns, kept at grid columns.
    for (int r = 0; r < levelHeight_; ++r) {
        const short* x = ix.ptr<short>(r);
        const short* y = iy.ptr<short>(r);
        // A 3 x 3 Sobel value of 8-bit pixels is at most 4 * 255 = 1020. With patches of 8, no
        // more than nine squares are in a sum at once, about 9.4 million and below 2^24, so float
        // adds and subtracts them exactly.
        float sums[5] = {0, 0, 0, 0, 0};
        float* rows[5];
        // Rows lie gridWidth_ apart, not a Mat step apart, so that one buffer fits grids of any
        // smaller width. This relies on the continuous storage that Mat::create gives. The column
        // pass and the search must use the same spacing.
        for (int k = 0; k < 5; ++k)
            rows[k] = aux[k]->ptr<float>(0) + static_cast<std::ptrdiff_t>(r) * gridWidth_;
        int js = 0;
        for (int c = 0; c < levelWidth_; ++c) {
            const int vx = x[c], vy = y[c];
            sums[0] += static_cast<float>(vx * vx);
            sums[1] += static_cast<float>(vy * vy);
            sums[2] += static_cast<float>(vx * vy);
            sums[3] += static_cast<float>(vx);
            sums[4] += static_cast<float>(vy);
            // Column c - ps has just left the window, so after this step the sums cover columns c
            // - ps + 1 to c.
            if (c >= ps) {
                const int ox = x[c - ps], oy = y[c - ps];
                sums[0] -= static_cast<float>(ox * ox);
                sums[1] -= static_cast<float>(oy * oy);
                sums[2] -= static_cast<float>(ox * oy);
                sums[3] -= static_cast<float>(ox);
                sums[4] -= static_cast<float>(oy);
            }
            // For patches of 8 and a stride of 4 the first sum is stored at c = 7 for columns 0 to
            // 7, the next at c = 11 for columns 4 to 11.
            if (c >= ps - 1 && (c - ps + 1) % stride == 0 && js < gridWidth_) {
                for (int k = 0; k < 5; ++k)
                    rows[k][js] = sums[k];
                ++js;
            }
        }
    }
    // Columns: running sums down the rows of the row-pass buffers.
    std::vector<float>& sums = columnSums_;
    // Cleared for each scale, since the vector still holds the sums of the last one; its storage
    // is kept.
    sums.assign(static_cast<std::size_t>(5 * gridWidth_), 0.0f);
    int is = 0;
    for (int r = 0; r < levelHeight_; ++r) {
        for (int k = 0; k < 5; ++k) {
            // Adds row r and drops row r - ps. During the first ps rows there is nothing to drop
            // yet, and from r = ps - 1 on the sums cover exactly ps rows.
            const float* add = aux[k]->ptr<float>(0) + static_cast<std::ptrdiff_t>(r) * gridWidth_;
            const float* drop =
                r >= ps ? aux[k]->ptr<float>(0) + static_cast<std::ptrdiff_t>(r - ps) * gridWidth_ : nullptr;
            float* s = sums.data() + static_cast<std::ptrdiff_t>(k) * gridWidth_;
            for (int j = 0; j < gridWidth_; ++j)
                s[j] += add[j] - (drop != nullptr ? drop[j] : 0.0f);
        }
        if (r >= ps - 1 && (r - ps + 1) % stride == 0 && is < gridHeight_) {
            for (int k = 0; k < 5; ++k) {
                float* dst = out[k]->ptr<float>(0) + static_cast<std::ptrdiff_t>(is) * gridWidth_;
                std::copy_n(sums.data() + static_cast<std::ptrdiff_t>(k) * gridWidth_, gridWidth_, dst);
            }
            ++is;
        }
    }
}

// Compares a patch of the first picture with the second picture at a sub-pixel position,
// interpolating between four pixels. dUx and dUy are either both given or both null; null skips
// the gradient, which a mere test of a candidate does not need.
float PatchInverseSearch_ParBody::patchDistance(int r, int c, int gridIndex, float vx, float vy, float* dUx,
                                                float* dUy) const {
    const int ps = dis_.patchSize_;
    const int levelHeight = dis_.levelHeight_, levelWidth = dis_.levelWidth_;
    const int border = DISOpticalFlowImpl::BORDER_SIZE;
    // Position in the extended picture, clamped so that the patch still touches the real one. With
    // patches of 8, r = 0 and vy = -30 give -14, which becomes 16 - 8 + 1 = 9: rows 9 to 16, the
    // last being the picture's top row. Without the clamp a large vector would read outside the
    // buffer.
    const float yi = std::clamp(static_cast<float>(r) + vy + border, static_cast<float>(border - ps + 1),
                                static_cast<float>(border + levelHeight - 1));
    const float xj = std::clamp(static_cast<float>(c) + vx + border, static_cast<float>(border - ps + 1),
                                static_cast<float>(border + levelWidth - 1));
    const int i0 = static_cast<int>(std::floor(yi));
    const int j0 = static_cast<int>(std::floor(xj));
    const float a = yi - static_cast<float>(i0), b = xj - static_cast<float>(j0);
    // Weights of the four pixels around the position; they add up to 1. For a = 0.25 and b = 0.5
    // they are 0.375, 0.375, 0.125 and 0.125.
    const float w00 = (1.0f - a) * (1.0f - b), w01 = (1.0f - a) * b, w10 = a * (1.0f - b), w11 = a * b;
    const Mat& ext = I1Ext_;
    const Mat& i0m = I0_;
    float sumD = 0.0f, sumD2 = 0.0f, sumDx = 0.0f, sumDy = 0.0f;
#if defined(__SSE2__)
    if (ps == 8) {
        // Eight columns as two vectors of four: each value as the loop below
        // makes it, the sums gathered per lane and added up at the end.
        const __m128 v00 = _mm_set1_ps(w00), v01 = _mm_set1_ps(w01), v10 = _mm_set1_ps(w10), v11 = _mm_set1_ps(w11);
        const __m128i zero = _mm_setzero_si128();
        __m128 accD = _mm_setzero_ps(), accD2 = accD, accDx = accD, accDy = accD;
        // Widens eight unsigned bytes to floats by interleaving them with zeros. The load takes
        // exactly eight bytes, so it reads no further than the patch does.
        const auto floats = [&](const uchar* p, __m128& low, __m128& high) {
            const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
            high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
        };
        // Gradients are signed, so zeros will not do here: each value is doubled up into both
        // halves of a 32-bit lane and shifted down with its sign. For example -3 becomes FFFD FFFD
        // and then -3 again.
        const auto shorts = [](const short* p, __m128& low, __m128& high) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
            high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16));
        };
        for (int pr = 0; pr < 8; ++pr) {
            const uchar* top = ext.ptr<uchar>(i0 + pr) + j0;
            const uchar* bottom = ext.ptr<uchar>(i0 + pr + 1) + j0;
            __m128 t0[2], t1[2], b0[2], b1[2], f[2];
            floats(top, t0[0], t0[1]);
            floats(top + 1, t1[0], t1[1]);
            floats(bottom, b0[0], b0[1]);
            floats(bottom + 1, b1[0], b1[1]);
            floats(i0m.ptr<uchar>(r + pr) + c, f[0], f[1]);
            __m128 gx[2], gy[2];
            // gx and gy stay unset without a gradient request; the same test guards their use
            // below.
            if (dUx != nullptr) {
                shorts(I0x_.ptr<short>(r + pr) + c, gx[0], gx[1]);
                shorts(I0y_.ptr<short>(r + pr) + c, gy[0], gy[1]);
            }
            for (int h = 0; h < 2; ++h) {
                const __m128 value = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(v00, t0[h]), _mm_mul_ps(v01, t1[h])), _mm_mul_ps(v10, b0[h])),
                    _mm_mul_ps(v11, b1[h]));
                const __m128 d = _mm_sub_ps(value, f[h]);
                accD = _mm_add_ps(accD, d);
                accD2 = _mm_add_ps(accD2, _mm_mul_ps(d, d));
                if (dUx != nullptr) {
                    accDx = _mm_add_ps(accDx, _mm_mul_ps(d, gx[h]));
                    accDy = _mm_add_ps(accDy, _mm_mul_ps(d, gy[h]));
                }
            }
        }
        // Adds the four lanes in pairs. Float sums depend on the order, so changing it could alter
        // the last bits of the result.
        const auto total = [](__m128 v) {
            float lanes[4];
            _mm_storeu_ps(lanes, v);
            return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        };
        sumD = total(accD);
        sumD2 = total(accD2);
        sumDx = total(accDx);
        sumDy = total(accDy);
    } else
#endif
        for (int pr = 0; pr < ps; ++pr) {
            const uchar* top = ext.ptr<uchar>(i0 + pr) + j0;
            const uchar* bottom = ext.ptr<uchar>(i0 + pr + 1) + j0;
            const uchar* first = i0m.ptr<uchar>(r + pr) + c;
            const short* gx = I0x_.ptr<short>(r + pr) + c;
            const short* gy = I0y_.ptr<short>(r + pr) + c;
            for (int pc = 0; pc < ps; ++pc) {
                const float value = w00 * top[pc] + w01 * top[pc + 1] + w10 * bottom[pc] + w11 * bottom[pc + 1];
                const float d = value - static_cast<float>(first[pc]);
                sumD += d;
                sumD2 += d * d;
                if (dUx != nullptr) {
                    sumDx += d * static_cast<float>(gx[pc]);
                    sumDy += d * static_cast<float>(gy[pc]);
                }
            }
        }
    const float n = static_cast<float>(ps * ps);
    if (dUx != nullptr) {
        // Taking the mean difference sumD / n off each pixel changes the gradient by that mean
        // times the patch's sum of Ix or Iy, which precomputeStructureTensor has left at this
        // patch's index.
        if (dis_.useMeanNormalization_) {
            *dUx = sumDx - sumD * dis_.I0xBuf_.ptr<float>(0)[gridIndex] / n;
            *dUy = sumDy - sumD * dis_.I0yBuf_.ptr<float>(0)[gridIndex] / n;
        } else {
            *dUx = sumDx;
            *dUy = sumDy;
        }
    }
    // Squared distance with the mean difference removed. If the second patch is brighter by 10
    // throughout, sumD is 640 and sumD2 is 6400, and 6400 - 640 * 640 / 64 = 0.
    return dis_.useMeanNormalization_ ? sumD2 - sumD * sumD / n : sumD2;
}

// For each patch it picks the best starting vector among the candidates, then improves it by
// inverse gradient descent. It writes only the vectors of its own rows and reads no neighbour
// outside them, which lets stripes run at the same time.
void PatchInverseSearch_ParBody::searchStripe(int firstRow, int endRow) const {
    if (firstRow >= endRow)
        return;
    const int ps = dis_.patchSize_, stride = dis_.patchStride_, gridWidth = dis_.gridWidth_, passes = passes_;
    // The remainder is dropped: 5 steps over two passes give 2 in each. Fewer steps than passes
    // give none, and the choice among the candidates alone decides.
    const int iterations =
        static_cast<int>(std::floor(static_cast<float>(dis_.gradientDescentIterations_) / static_cast<float>(passes)));
    float* sx = Sx_.ptr<float>(0);
    float* sy = Sy_.ptr<float>(0);
    const float* xx = dis_.I0xxBuf_.ptr<float>(0);
    const float* yy = dis_.I0yyBuf_.ptr<float>(0);
    const float* xy = dis_.I0xyBuf_.ptr<float>(0);
    const bool temporal = dis_.useInitialFlow_;
    const bool propagation = dis_.useSpatialPropagation_;
    for (int pass = 0; pass < passes; ++pass) {
        // The first pass carries good vectors to the right and downwards, the second to the left
        // and upwards.
        const bool forward = pass % 2 == 0;
        for (int n = 0; n < endRow - firstRow; ++n) {
            const int is = forward ? firstRow + n : endRow - 1 - n;
            for (int m = 0; m < gridWidth; ++m) {
                const int js = forward ? m : gridWidth - 1 - m;
                const int index = is * gridWidth + js;
                const int r = is * stride, c = js * stride;
                const int cr = r + ps / 2, cc = c + ps / 2;
                // The starting vector is the coarser scale's flow at the patch centre. The second
                // pass must not load it again, or it would throw away the first pass's result.
                if (pass == 0) {
                    sx[index] = Ux_.at<float>(cr, cc);
                    sy[index] = Uy_.at<float>(cr, cc);
                }
                // Stays 0 when there will be no candidate to compare it with, which saves one
                // distance.
                float minSSD = 0.0f;
                if (temporal || propagation)
                    minSSD = patchDistance(r, c, index, sx[index], sy[index], nullptr, nullptr);
                auto tryCandidate = [&](float cx, float cy) {
                    const float ssd = patchDistance(r, c, index, cx, cy, nullptr, nullptr);
                    // On a tie the vector already held stays.
                    if (ssd < minSSD) {
                        sx[index] = cx;
                        sy[index] = cy;
                        minSSD = ssd;
                    }
                };
                if (temporal)
                    tryCandidate(dis_.initialUx_[static_cast<std::size_t>(scale_)].at<float>(cr, cc),
                                 dis_.initialUy_[static_cast<std::size_t>(scale_)].at<float>(cr, cc));
                if (propagation) {
                    // Tries only neighbours already visited in this pass: left and above going
                    // forward, right and below going back. In the first pass those still ahead
                    // have no vector of this scale yet.
                    if (forward ? js > 0 : js < gridWidth - 1) {
                        const int neighbour = forward ? index - 1 : index + 1;
                        tryCandidate(sx[neighbour], sy[neighbour]);
                    }
                    // The stripe's first and last rows stop here, since the next row may be in the
                    // hands of another thread.
                    if (forward ? is > firstRow : is < endRow - 1) {
                        const int neighbour = forward ? index - gridWidth : index + gridWidth;
                        tryCandidate(sx[neighbour], sy[neighbour]);
                    }
                }
                float det = xx[index] * yy[index] - xy[index] * xy[index];
                if (std::abs(det) < DET_FLOOR)
                    det = DET_FLOOR;
                // Inverse of the 2 x 2 matrix of gradient sums, fixed for all steps because it
                // comes from the first picture. With xx = 400, yy = 100 and xy = 0 the determinant
                // is 40000 and h11 is 0.0025, so a gradient dUx of 200 moves ux by 0.5.
                const float h11 = yy[index] / det, h12 = -xy[index] / det, h22 = xx[index] / det;
                float ux = sx[index], uy = sy[index];
                float prevSSD = START_SSD;
                for (int t = 0; t < iterations; ++t) {
                    float dUx = 0.0f, dUy = 0.0f;
                    const float ssd = patchDistance(r, c, index, ux, uy, &dUx, &dUy);
                    // The step is taken before the test, so the step computed at a distance that
                    // no longer improves is still applied and then the loop ends.
                    ux -= h11 * dUx + h12 * dUy;
                    uy -= h12 * dUx + h22 * dUy;
                    if (ssd >= prevSSD)
                        break;
                    prevSSD = ssd;
                }
                const double dx = static_cast<double>(ux) - sx[index], dy = static_cast<double>(uy) - sy[index];
                // A result further than one patch size from the starting vector is dropped as a
                // runaway, and the starting vector stays.
                if (std::sqrt(dx * dx + dy * dy) <= static_cast<double>(ps)) {
                    sx[index] = ux;
                    sy[index] = uy;
                }
            }
        }
    }
}

// Blends four neighbouring pixels at once, lane 0 being x. All four must share the same covering
// patches, and x + 3 must lie inside the row. Without SSE2 the body is empty, as densifyRows then
// has no call to it.
void Densification_ParBody::densifyFour(int x, int y, int startIs, int endIs, int startJs, int endJs, float* ux,
                                        float* uy) const {
#if defined(__SSE2__)
    const int gridWidth = dis_.gridWidth_, levelWidth = dis_.levelWidth_;
    const float* sx = Sx_.ptr<float>(0);
    const float* sy = Sy_.ptr<float>(0);
    const Mat& i1 = I1_;
    const uchar* first = I0_.ptr<uchar>(y) + x;
    const float maxX = static_cast<float>(levelWidth - 1) - 0.001f;
    const float maxY = static_cast<float>(levelHeight_ - 1) - 0.001f;
    const __m128 xs = _mm_setr_ps(static_cast<float>(x), static_cast<float>(x + 1), static_cast<float>(x + 2),
                                  static_cast<float>(x + 3));
    const __m128 firsts = _mm_setr_ps(first[0], first[1], first[2], first[3]);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), highest = _mm_set1_ps(maxX);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 sumW = zero, sumX = zero, sumY = zero;
    for (int is = startIs; is <= endIs; ++is) {
        for (int js = startJs; js <= endJs; ++js) {
            const int index = is * gridWidth + js;
            const float py = std::clamp(static_cast<float>(y) + sy[index], 0.0f, maxY);
            const int iy = static_cast<int>(std::floor(py));
            const float a = py - static_cast<float>(iy);
            const __m128 vx = _mm_set1_ps(sx[index]);
            // Clamped into [0, maxX], so truncation is the floor.
            const __m128 px = _mm_min_ps(_mm_max_ps(_mm_add_ps(xs, vx), zero), highest);
            const __m128i ix = _mm_cvttps_epi32(px);
            const __m128 b = _mm_sub_ps(px, _mm_cvtepi32_ps(ix));
            // SSE2 cannot load from four separate addresses, so the columns go through memory and
            // the pixels are fetched one by one.
            alignas(16) int cols[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(cols), ix);
            const uchar* top = i1.ptr<uchar>(iy);
            const uchar* bottom = i1.ptr<uchar>(iy + 1);
            const __m128 t0 = _mm_setr_ps(top[cols[0]], top[cols[1]], top[cols[2]], top[cols[3]]);
            const __m128 t1 = _mm_setr_ps(top[cols[0] + 1], top[cols[1] + 1], top[cols[2] + 1], top[cols[3] + 1]);
            const __m128 b0 = _mm_setr_ps(bottom[cols[0]], bottom[cols[1]], bottom[cols[2]], bottom[cols[3]]);
            const __m128 b1 =
                _mm_setr_ps(bottom[cols[0] + 1], bottom[cols[1] + 1], bottom[cols[2] + 1], bottom[cols[3] + 1]);
            const __m128 notB = _mm_sub_ps(one, b);
            const __m128 upper = _mm_add_ps(_mm_mul_ps(notB, t0), _mm_mul_ps(b, t1));
            const __m128 lower = _mm_add_ps(_mm_mul_ps(notB, b0), _mm_mul_ps(b, b1));
            const __m128 value =
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - a), upper), _mm_mul_ps(_mm_set1_ps(a), lower));
            const __m128 residual = _mm_sub_ps(value, firsts);
            // std::max(1, |r|) keeps 1 unless |r| is greater, as maxps with |r| first.
            const __m128 w = _mm_div_ps(one, _mm_max_ps(_mm_and_ps(residual, magnitude), one));
            sumW = _mm_add_ps(sumW, w);
            sumX = _mm_add_ps(sumX, _mm_mul_ps(w, vx));
            sumY = _mm_add_ps(sumY, _mm_mul_ps(w, _mm_set1_ps(sy[index])));
        }
    }
    _mm_storeu_ps(ux, _mm_div_ps(sumX, sumW));
    _mm_storeu_ps(uy, _mm_div_ps(sumY, sumW));
#else
    (void)x, (void)y, (void)startIs, (void)endIs, (void)startJs, (void)endJs, (void)ux, (void)uy;
#endif
}

// Gives each pixel the weighted mean of the vectors of the patches covering it. A patch counts for
// less the worse its vector matches this very pixel, which keeps motion edges sharper than a plain
// mean would.
void Densification_ParBody::densifyRows(int firstRow, int endRow) const {
    const int ps = dis_.patchSize_, stride = dis_.patchStride_, gridWidth = dis_.gridWidth_,
              levelWidth = dis_.levelWidth_;
    const float* sx = Sx_.ptr<float>(0);
    const float* sy = Sy_.ptr<float>(0);
    const Mat& i0 = I0_;
    const Mat& i1 = I1_;
    // Kept just under the last column so that the right-hand neighbour exists: for a width of 40
    // the limit is 38.999, giving ix = 38 and ix + 1 = 39. maxY does the same for rows.
    const float maxX = static_cast<float>(levelWidth - 1) - 0.001f;
    const float maxY = static_cast<float>(levelHeight_ - 1) - 0.001f;
    int startIs = 0, endIs = -1;
    // Starts at row 0 even for a later stripe, because startIs and endIs are counted up row by
    // row. With patches of 8 and a stride of 4, row 8 ends up with patch rows 1 to 2, covering
    // rows 4 to 11 and 8 to 15.
    for (int y = 0; y < endRow; ++y) {
        if (y % stride == 0 && y + ps <= levelHeight_)
            ++endIs;
        // The last patch row is never dropped, so rows beyond it still get a vector. In a level 62
        // high, patch row 13 ends at row 59 and also serves rows 60 and 61.
        if (y - ps >= 0 && (y - ps) % stride == 0 && startIs < endIs)
            ++startIs;
        if (y < firstRow)
            continue;
        float* ux = Ux_.ptr<float>(y);
        float* uy = Uy_.ptr<float>(y);
        const uchar* first = i0.ptr<uchar>(y);
        int startJs = 0, endJs = -1;
        for (int x = 0; x < levelWidth; ++x) {
            if (x % stride == 0 && x + ps <= levelWidth)
                ++endJs;
            if (x - ps >= 0 && (x - ps) % stride == 0 && startJs < endJs)
                ++startJs;
#if defined(__SSE2__)
            // With a stride of 4 and a patch size that is a multiple of 4, patches
            // are added and dropped only at multiples of 4: four pixels a step,
            // each lane doing exactly the pixel's own sums. Other patch sizes
            // drop patches in between.
            if (stride == 4 && ps % 4 == 0 && x % 4 == 0 && x + 4 <= levelWidth) {
                densifyFour(x, y, startIs, endIs, startJs, endJs, ux + x, uy + x);
                // Together with the loop's own increment this moves on by four; pixels left over
                // at the end of the row take the scalar path.
                x += 3;
                continue;
            }
#endif
            float sumW = 0.0f, sumX = 0.0f, sumY = 0.0f;
            for (int is = startIs; is <= endIs; ++is) {
                for (int js = startJs; js <= endJs; ++js) {
                    const int index = is * gridWidth + js;
                    const float px = std::clamp(static_cast<float>(x) + sx[index], 0.0f, maxX);
                    const float py = std::clamp(static_cast<float>(y) + sy[index], 0.0f, maxY);
                    const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
                    const float a = py - static_cast<float>(iy), b = px - static_cast<float>(ix);
                    const uchar* top = i1.ptr<uchar>(iy) + ix;
                    const uchar* bottom = i1.ptr<uchar>(iy + 1) + ix;
                    const float value =
                        (1.0f - a) * ((1.0f - b) * top[0] + b * top[1]) + a * ((1.0f - b) * bottom[0] + b * bottom[1]);
                    const float residual = value - static_cast<float>(first[x]);
                    // Differences up to 1 grey level count in full. Residuals of 0.5 and 4 give
                    // weights 1 and 0.25, so vectors of 2 and 6 blend to (2 + 1.5) / 1.25 = 2.8.
                    const float w = 1.0f / std::max(1.0f, std::abs(residual));
                    sumW += w;
                    sumX += w * sx[index];
                    sumY += w * sy[index];
                }
            }
            ux[x] = sumX / sumW;
            uy[x] = sumY / sumW;
        }
    }
}

// Coarsest scale a width allows: log2(width / (2 * patchSize)), rounded by adding 0.5 and
// truncating, less one. For 320 and patches of 8 this is log2(20) = 4.32, so 4 and then scale 3,
// where the level is about 40 wide. Narrow pictures end at 0 because r is raised to at least 1.
int DISCoarsestScale(int width, int patchSize) {
    const int r = static_cast<int>(std::log(2.0 * width / (4.0 * patchSize)) / 0.6931471805599453 + 0.5);
    return std::max(r, 1) - 1;
}

// Patch size and stride are set to the same values as the field defaults; all other settings come
// from the defaults alone.
Ptr<DISOpticalFlow> createOptFlow_DIS() {
    Ptr<DISOpticalFlow> dis = makePtr<DISOpticalFlowImpl>();
    dis->setPatchSize(8);
    dis->setPatchStride(4);
    return dis;
}

}  // namespace cv::optflow
