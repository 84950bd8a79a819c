/*
 * Fits a four-variable similarity so that template points, warped into the frame, land on image
 * intensities equal to their stored colours. compute() stores its inputs by address and hands
 * itself to the solver, which calls back into update() to linearise and computeError() to price a
 * trial. Both callbacks first load the solver's vector into variables_, from which pose_ is
 * rebuilt; project() reads pose_ while the Jacobians read variables_, so the two must change
 * together. Positions stay in level-0 pixels throughout, and only the sampler scales them down to
 * the pyramid level.
 */
#include "src/OE/plane_tracking/TemplateOpticalFlow2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace OE::PlaneTracking {

// variables_ starts as zeros, which would mean scale 0; resetPose() brings it into line with the
// identity in pose_.
TemplateOpticalFlow2D::TemplateOpticalFlow2D()
    : h_(Eigen::MatrixXf::Zero(4, 4)), g_(Eigen::VectorXf::Zero(4)), pose_(Eigen::Matrix3f::Identity()) {
    resetPose();
}

void TemplateOpticalFlow2D::resetPose() { setPose(cv::Mat::eye(3, 3, CV_32F)); }

// Worked example: rows (0, -2, 5), (2, 0, 7), (0, 0, 1) give tx = 5, ty = 7, scale sqrt(0 + 4) = 2
// and angle atan2(2, 0) = pi/2. The second column is not read, so shear or a mirror in it is
// dropped when pose_ is rebuilt.
void TemplateOpticalFlow2D::setPose(const cv::Mat& m) {
    CV_Assert(m.rows == 3 && m.cols == 3 && m.type() == CV_32F && m.isContinuous());
    const float* e = m.ptr<float>(0);
    variables_[0] = e[2];
    variables_[1] = e[5];
    variables_[2] = std::sqrt(e[0] * e[0] + e[3] * e[3] + e[6] * e[6]);
    variables_[3] = std::atan2(e[3], e[0]);
    rebuildPose();
}

cv::Mat TemplateOpticalFlow2D::getPose() const {
    cv::Mat m(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.at<float>(r, c) = pose_(r, c);
    return m;
}

void TemplateOpticalFlow2D::setCamera(float focal, float cx, float cy, float k1, float k2) {
    focal_ = focal;
    cx_ = cx;
    cy_ = cy;
    k1_ = k1;
    k2_ = k2;
}

void TemplateOpticalFlow2D::rebuildPose() {
    const float tx = variables_[0], ty = variables_[1], s = variables_[2], theta = variables_[3];
    pose_ << s * std::cos(theta), -s * std::sin(theta), tx, s * std::sin(theta), s * std::cos(theta), ty, 0.0f, 0.0f,
        1.0f;
}

std::vector<float> TemplateOpticalFlow2D::getVariables() const {
    return std::vector<float>(variables_, variables_ + numVariables_);
}

// The copy does not grow out: it must already hold at least getNumVariables() elements.
void TemplateOpticalFlow2D::getVariables(std::vector<float>& out) const {
    std::copy(variables_, variables_ + numVariables_, out.begin());
}

void TemplateOpticalFlow2D::setVariablesX4(const float* v) {
    std::copy(v, v + TemplateFlowLimits::NUM_VARIABLES, variables_);
    rebuildPose();
}

// Two rows of four, u then v, in the order tx, ty, scale, angle. For u = s(x cos - y sin) + tx the
// scale entry is x cos - y sin, and the angle entry is its derivative times s.
void TemplateOpticalFlow2D::getJacobianX4(float x, float y, float* j) const {
    const float s = variables_[2], c = std::cos(variables_[3]), n = std::sin(variables_[3]);
    j[0] = 1.0f;
    j[1] = 0.0f;
    j[2] = x * c - y * n;
    j[3] = -s * n * x - s * c * y;
    j[4] = 0.0f;
    j[5] = 1.0f;
    j[6] = x * n + y * c;
    j[7] = s * c * x - s * n * y;
}

cv::Point2f TemplateOpticalFlow2D::distort(const cv::Point2f& u) const {
    if (!hasCamera())
        return u;
    const cv::Point2f c(cx_, cy_);
    const cv::Point2f n = (u - c) / focal_;
    const float r2 = n.dot(n);
    return c + focal_ * (1.0f + k1_ * r2 + k2_ * r2 * r2) * n;
}

cv::Point2f TemplateOpticalFlow2D::undistort(const cv::Point2f& d) const {
    if (!hasCamera())
        return d;
    const cv::Point2f c(cx_, cy_);
    const cv::Point2f m = (d - c) / focal_;
    cv::Point2f u = m;
    // Each step divides the distorted offset by the distortion factor at the current estimate.
    // With k1 = -0.2, k2 = 0 and an offset of 0.5, the estimates run 0.5, 0.5263, 0.5293 towards
    // the solution near 0.53.
    for (int i = 0; i < TemplateFlowLimits::UNDISTORT_STEPS; ++i) {
        const float r2 = u.dot(u);
        u = m / (1.0f + k1_ * r2 + k2_ * r2 * r2);
    }
    return c + focal_ * u;
}

// Takes a full homography, perspective row included, as nine consecutive floats. A point with w =
// 0 has no image and is treated as the undistorted origin.
cv::Point2f TemplateOpticalFlow2D::transformPointDistort(const cv::Mat& m, const cv::Point2f& p) const {
    const float* e = m.ptr<float>(0);
    const float w = e[6] * p.x + e[7] * p.y + e[8];
    cv::Point2f u(0.0f, 0.0f);
    if (w != 0.0f)
        u = cv::Point2f((e[0] * p.x + e[1] * p.y + e[2]) / w, (e[3] * p.x + e[4] * p.y + e[5]) / w);
    return distort(u);
}

bool TemplateOpticalFlow2D::project(const cv::Point2f& p, cv::Point2f& u) const {
    const float w = pose_(2, 0) * p.x + pose_(2, 1) * p.y + pose_(2, 2);
    u = cv::Point2f(0.0f, 0.0f);
    if (w != 0.0f)
        u = cv::Point2f((pose_(0, 0) * p.x + pose_(0, 1) * p.y + pose_(0, 2)) / w,
                        (pose_(1, 0) * p.x + pose_(1, 1) * p.y + pose_(1, 2)) / w);
    u = distort(u);
    // The strict upper limit leaves a right and a lower neighbour for the bilinear read: 80
    // columns at level 2 give 79 * 4 = 316, and 315.9 / 4 lies in column 78, with 79 still in the
    // image.
    const float maxX = static_cast<float>((image_->cols - 1) << level_);
    const float maxY = static_cast<float>((image_->rows - 1) << level_);
    // Written as a negated conjunction so that NaN coordinates, which fail every comparison, are
    // rejected too.
    if (!(u.x >= 0.0f && u.x < maxX && u.y >= 0.0f && u.y < maxY))
        return false;
    // With a camera, only the circle about the principal point that reaches the nearer of the left
    // and top edges is sampled.
    if (hasCamera()) {
        const cv::Point2f d = u - cv::Point2f(cx_, cy_);
        const float radius = std::min(cx_, cy_);
        if (d.dot(d) > radius * radius)
            return false;
    }
    return true;
}

namespace {

struct Bilinear {
    int ix, iy;
    float fx, fy;
    float i00, i01, i10, i11;
};

Bilinear sampleAt(const cv::Mat& image, float x, float y, int level) {
    const float scale = 1.0f / static_cast<float>(1 << level);
    x *= scale;
    y *= scale;
    Bilinear b;
    // The clamp keeps the 2 x 2 block inside the image, which must be at least 2 x 2. Outside
    // positions then get a fraction beyond 0..1 and extrapolate.
    b.ix = std::clamp(static_cast<int>(std::floor(x)), 0, image.cols - 2);
    b.iy = std::clamp(static_cast<int>(std::floor(y)), 0, image.rows - 2);
    b.fx = x - static_cast<float>(b.ix);
    b.fy = y - static_cast<float>(b.iy);
    const unsigned char* top = image.ptr<unsigned char>(b.iy) + b.ix;
    const unsigned char* bottom = image.ptr<unsigned char>(b.iy + 1) + b.ix;
    b.i00 = top[0];
    b.i01 = top[1];
    b.i10 = bottom[0];
    b.i11 = bottom[1];
    return b;
}

}  // namespace

void TemplateOpticalFlow2D::computePyrColorDistort(const cv::Mat& image, float x, float y, float& value,
                                                   int level) const {
    const Bilinear b = sampleAt(image, x, y, level);
    value = ((1.0f - b.fx) * (b.i00 * (1.0f - b.fy) + b.i10 * b.fy) + b.fx * (b.i01 * (1.0f - b.fy) + b.i11 * b.fy)) *
            TemplateFlowLimits::INTENSITY_SCALE;
}

void TemplateOpticalFlow2D::computePyrGradDistort(const cv::Mat& image, float x, float y, float& gx, float& gy,
                                                  int level) const {
    const Bilinear b = sampleAt(image, x, y, level);
    // Undoes the byte range and the level's scaling, giving intensity per level-0 pixel: a step of
    // 51 between neighbours at level 2 is 51 / (255 * 4) = 0.05.
    const float k = 1.0f / (255.0f * static_cast<float>(1 << level));
    gx = ((b.i01 - b.i00) * (1.0f - b.fy) + (b.i11 - b.i10) * b.fy) * k;
    gy = ((b.i10 - b.i00) * (1.0f - b.fx) + (b.i11 - b.i01) * b.fx) * k;
    if (!hasCamera())
        return;
    // The warp is differentiated in undistorted pixels, so the image gradient is multiplied by the
    // Jacobian of distort() at the undistorted point. That matrix is symmetric, hence the single
    // j12.
    const cv::Point2f n = (undistort(cv::Point2f(x, y)) - cv::Point2f(cx_, cy_)) / focal_;
    const float r2 = n.dot(n);
    const float j11 = 1.0f + k1_ * (r2 + 2.0f * n.x * n.x) + k2_ * r2 * (r2 + 4.0f * n.x * n.x);
    const float j22 = 1.0f + k1_ * (r2 + 2.0f * n.y * n.y) + k2_ * r2 * (r2 + 4.0f * n.y * n.y);
    const float j12 = 2.0f * n.x * n.y * (k1_ + 2.0f * k2_ * r2);
    const float ux = j11 * gx + j12 * gy;
    const float uy = j12 * gx + j22 * gy;
    gx = ux;
    gy = uy;
}

// Needs the points, colours and image stored by compute() to be still alive. Points that project()
// rejects add nothing, so with none valid both results stay zero.
void TemplateOpticalFlow2D::computeLinearSystem() {
    h_ = Eigen::MatrixXf::Zero(numVariables_, numVariables_);
    g_ = Eigen::VectorXf::Zero(numVariables_);
    const std::vector<cv::Point2f>& points = *points_;
    const float s = variables_[2], c = std::cos(variables_[3]), n = std::sin(variables_[3]);
    for (std::size_t i = 0; i < points.size(); ++i) {
        cv::Point2f u;
        if (!project(points[i], u))
            continue;
        float a, gx, gy;
        computePyrColorDistort(*image_, u.x, u.y, a, level_);
        computePyrGradDistort(*image_, u.x, u.y, gx, gy, level_);
        const float r = a - colours_->at(i);
        const float x = points[i].x, y = points[i].y;
        const float ju[4] = {1.0f, 0.0f, x * c - y * n, -s * n * x - s * c * y};
        const float jv[4] = {0.0f, 1.0f, x * n + y * c, s * c * x - s * n * y};
        float j[4];
        for (int k = 0; k < 4; ++k)
            j[k] = gx * ju[k] + gy * jv[k];
        for (int k = 0; k < 4; ++k) {
            // Accumulates minus J^T r, so that solving h_ * step = g_ gives a step that lowers the
            // cost. Only the upper triangle of h_ is summed; it is mirrored after the loop.
            g_[k] -= j[k] * r;
            for (int l = k; l < 4; ++l)
                h_(k, l) += j[k] * j[l];
        }
    }
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < k; ++l)
            h_(k, l) = h_(l, k);
}

float TemplateOpticalFlow2D::computeError(Eigen::VectorXf& x) {
    setVariablesX4(x.data());
    const std::vector<cv::Point2f>& points = *points_;
    float sum = 0.0f;
    int count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        cv::Point2f u;
        if (!project(points[i], u))
            continue;
        float a;
        computePyrColorDistort(*image_, u.x, u.y, a, level_);
        const float r = a - colours_->at(i);
        sum += r * r;
        ++count;
    }
    // The mean keeps costs comparable when trials see different numbers of points. Without valid
    // points a sum of 0 would look like a perfect fit, so the largest float is returned instead.
    return count == 0 ? FLT_MAX : sum / static_cast<float>(count);
}

void TemplateOpticalFlow2D::update(Eigen::VectorXf& x) {
    setVariablesX4(x.data());
    computeLinearSystem();
}

float TemplateOpticalFlow2D::compute(const std::vector<cv::Point2f>& points, const std::vector<float>& colours,
                                     const cv::Mat& image, int level) {
    // Images the sampler cannot read are refused; a colour list shorter than the
    // points is caught by the bounds-checked reads (std::out_of_range) when a
    // point past its end is valid.
    if (image.empty() || image.type() != CV_8UC1 || image.cols < 2 || image.rows < 2 || level < 0)
        return FLT_MAX;
    points_ = &points;
    colours_ = &colours;
    image_ = &image;
    level_ = level;
    Eigen::VectorXf x = Eigen::Map<const Eigen::VectorXf>(variables_, numVariables_);
    const float cost = solveLevenbergMarquardt({5, 0.01f, 0.00001f}, *this, x);
    // The solver's last trial may have been rejected and still sit in variables_; x holds the
    // accepted parameters.
    setVariablesX4(x.data());
    return cost;
}

}  // namespace OE::PlaneTracking
