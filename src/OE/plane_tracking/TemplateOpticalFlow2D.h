#pragma once
// Aligns a sparse grey template (points with intensities in 0..1) to one
// pyramid level as a similarity (tx, ty, scale, angle about the origin) in
// level-0 pixels, by forwards-additive Lucas-Kanade linearisation and a
// small Levenberg-Marquardt loop. With a camera set, the warp lives in
// undistorted pixels and the image is read where the distortion puts them.

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <vector>

#include "src/OE/plane_tracking/SolverEvaluator.h"

namespace OE::PlaneTracking {

namespace TemplateFlowLimits {
constexpr int NUM_VARIABLES = 4;
constexpr int UNDISTORT_STEPS = 5;
constexpr float INTENSITY_SCALE = 0.00392156886f;
}  // namespace TemplateFlowLimits

class TemplateOpticalFlow2D : private SolverEvaluatorDense<float> {
public:
    TemplateOpticalFlow2D();
    ~TemplateOpticalFlow2D() override = default;

    void resetPose();
    // Keeps the similarity part of a 3 x 3 float matrix (translation, the
    // first column's length and angle).
    void setPose(const cv::Mat& m);
    void setHomographyX4(const cv::Mat& m) { setPose(m); }
    cv::Mat getPose() const;
    // focal <= 0: no camera.
    void setCamera(float focal, float cx, float cy, float k1, float k2);

    // Mean squared residual after alignment; FLT_MAX without valid points
    // (the variables then stay). A colour list shorter than the points throws
    // std::out_of_range once a point past its end is valid.
    float compute(const std::vector<cv::Point2f>& points, const std::vector<float>& colours, const cv::Mat& image,
                  int level);

    std::vector<float> getVariables() const;
    void getVariables(std::vector<float>& out) const;
    int getNumVariables() const { return numVariables_; }
    void setVariables(const std::vector<float>& v) { setVariablesX4(v.data()); }
    void setVariablesX4(const float* v);
    void getJacobianX4(float x, float y, float* jacobian) const;

    cv::Point2f transformPointDistort(const cv::Mat& m, const cv::Point2f& p) const;
    void computePyrColorDistort(const cv::Mat& image, float x, float y, float& value, int level) const;
    void computePyrGradDistort(const cv::Mat& image, float x, float y, float& gx, float& gy, int level) const;
    void computeLinearSystem();

    cv::Point2f distort(const cv::Point2f& u) const;
    cv::Point2f undistort(const cv::Point2f& d) const;
    bool hasCamera() const { return focal_ > 0.0f; }

private:
    void update(Eigen::VectorXf& x) override;
    const Eigen::MatrixXf& computeMatrix() override { return h_; }
    const Eigen::VectorXf& computeVector() override { return g_; }
    float computeError(Eigen::VectorXf& x) override;

    void rebuildPose();
    // The projected template point and whether it may be sampled.
    bool project(const cv::Point2f& p, cv::Point2f& u) const;

    Eigen::MatrixXf h_;
    Eigen::VectorXf g_;
    Eigen::Matrix<float, 3, 3, Eigen::RowMajor> pose_;
    float variables_[44] = {};
    int numVariables_ = TemplateFlowLimits::NUM_VARIABLES;
    const std::vector<cv::Point2f>* points_ = nullptr;
    const std::vector<float>* colours_ = nullptr;
    const cv::Mat* image_ = nullptr;
    int level_ = 0;
    float focal_ = 0.0f, cx_ = 0.0f, cy_ = 0.0f, k1_ = 0.0f, k2_ = 0.0f;
};

}  // namespace OE::PlaneTracking
