#pragma once
// Variational refinement of a dense flow field between two grey images: a
// normalised colour- and gradient-constancy data term and a smoothness term,
// each under a robust penaliser, minimised by fixed-point iterations with
// lagged weights and red-black successive over-relaxation. Takes 8-bit or
// 32-bit float images (intensities as they are).

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

namespace cv::optflow {

class VariationalRefinement : public cv::DenseOpticalFlow {
public:
    // Refines flow_u, flow_v (32-bit float planes of I0's size) in place.
    virtual void calcUV(InputArray I0, InputArray I1, InputOutputArray flow_u, InputOutputArray flow_v) = 0;

    virtual int getFixedPointIterations() const = 0;
    virtual void setFixedPointIterations(int val) = 0;
    virtual int getSorIterations() const = 0;
    virtual void setSorIterations(int val) = 0;
    virtual float getOmega() const = 0;
    virtual void setOmega(float val) = 0;
    virtual float getAlpha() const = 0;
    virtual void setAlpha(float val) = 0;
    virtual float getDelta() const = 0;
    virtual void setDelta(float val) = 0;
    virtual float getGamma() const = 0;
    virtual void setGamma(float val) = 0;
};

Ptr<VariationalRefinement> createVariationalFlowRefinement();

}  // namespace cv::optflow
