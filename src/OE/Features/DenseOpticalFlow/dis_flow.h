#pragma once
// Dense inverse-search optical flow over caller-made image pyramids (level i
// is scale i): per scale, coarse to fine, a patch inverse search on a grid of
// patches, densification into a flow value per pixel and an optional
// variational refinement. Results are two one-channel float maps (x, y).

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

namespace cv::optflow {

namespace DISLimits {
// One refinement per scale: scales 0 to 9.
constexpr int MAX_SCALES = 10;
// With spatial propagation the stripes are fixed, so results never depend on
// the number of threads.
constexpr int PROPAGATION_STRIPES = 8;
constexpr int DENSIFICATION_STRIPES = 8;
}  // namespace DISLimits

class DISOpticalFlow : public cv::DenseOpticalFlow {
public:
    virtual int getFinestScale() const = 0;
    virtual void setFinestScale(int val) = 0;
    virtual int getPatchSize() const = 0;
    virtual void setPatchSize(int val) = 0;
    virtual int getPatchStride() const = 0;
    virtual void setPatchStride(int val) = 0;
    virtual int getGradientDescentIterations() const = 0;
    virtual void setGradientDescentIterations(int val) = 0;
    virtual int getVariationalRefinementIterations() const = 0;
    virtual void setVariationalRefinementIterations(int val) = 0;
    virtual float getVariationalRefinementAlpha() const = 0;
    virtual void setVariationalRefinementAlpha(float val) = 0;
    virtual float getVariationalRefinementDelta() const = 0;
    virtual void setVariationalRefinementDelta(float val) = 0;
    virtual float getVariationalRefinementGamma() const = 0;
    virtual void setVariationalRefinementGamma(float val) = 0;
    virtual bool getUseMeanNormalization() const = 0;
    virtual void setUseMeanNormalization(bool val) = 0;
    virtual bool getUseSpatialPropagation() const = 0;
    virtual void setUseSpatialPropagation(bool val) = 0;

    // Sizes the per-scale lists and buffers for the levels of `calcFlow` and
    // fills each scale's levels, derivatives and (with useInitialFlow) its
    // share of the initial flow; `calcFlow` calls it once per calculation.
    virtual void prepareBuffers(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX, Mat& flowY,
                                bool useInitialFlow) = 0;
    // Levels of the first and second frame, level 0 first (8-bit, one
    // channel, continuous level 0 of equal size). Maps with rows are the
    // initial flow when they have level 0's size and float type; others are
    // replaced. They receive the result.
    virtual void calcFlow(std::vector<Mat>& I0Pyramid, std::vector<Mat>& I1Pyramid, Mat& flowX, Mat& flowY) = 0;
};

// Patch size 8 and stride 4, everything else at its default.
Ptr<DISOpticalFlow> createOptFlow_DIS();

// The coarsest scale for a level-0 width, before the level-count cap.
int DISCoarsestScale(int width, int patchSize);

}  // namespace cv::optflow
