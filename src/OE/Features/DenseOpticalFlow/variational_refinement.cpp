#include "src/OE/Features/DenseOpticalFlow/variational_refinement.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace cv::optflow {
namespace {

constexpr float ZETA = 0.1f;
constexpr float EPSILON = 0.001f;

// Central difference along one axis with replicated borders, not halved.
void centralDifference(const Mat& in, Mat& out, bool horizontal) {
    Sobel(in, out, CV_32F, horizontal ? 1 : 0, horizontal ? 0 : 1, 1, 1.0, 0.0, BORDER_REPLICATE);
}

// Pixel (r, c) is red when r + c is even. Neighbours outside the image read
// as the pixel itself for the flow; the weights and increments of missing
// neighbours count as 0.
class VariationalRefinementImpl final : public VariationalRefinement {
public:
    void calc(InputArray I0, InputArray I1, InputOutputArray flow) override {
        checkImages(I0, I1);
        CV_Assert(!flow.empty() && flow.depth() == CV_32F && flow.channels() == 2);
        CV_Assert(I0.sameSize(flow));
        Mat planes[2];
        split(flow.getMat(), planes);
        calcUV(I0, I1, planes[0], planes[1]);
        merge(planes, 2, flow);
    }

    void calcUV(InputArray I0, InputArray I1, InputOutputArray flow_u, InputOutputArray flow_v) override {
        checkImages(I0, I1);
        CV_Assert(!flow_u.empty() && flow_u.depth() == CV_32F && flow_u.channels() == 1);
        CV_Assert(!flow_v.empty() && flow_v.depth() == CV_32F && flow_v.channels() == 1);
        CV_Assert(I0.sameSize(flow_u));
        CV_Assert(flow_u.sameSize(flow_v));
        Mat u = flow_u.getMat(), v = flow_v.getMat();
        prepare(I0.getMat(), I1.getMat(), u, v);
        U_ = u.clone();
        V_ = v.clone();
        for (int i = 0; i < fixedPointIterations_; ++i) {
            for (int colour = 0; colour < 2; ++colour)
                dataTerm(colour);
            for (int colour = 0; colour < 2; ++colour)
                horizontalSmoothness(colour);
            for (int colour = 0; colour < 2; ++colour)
                verticalSmoothness(colour);
            for (int s = 0; s < sorIterations_; ++s)
                for (int colour = 0; colour < 2; ++colour)
                    sor(colour);
            u_ = U_ + du_;
            v_ = V_ + dv_;
        }
        if (fixedPointIterations_ > 0) {
            u_.copyTo(u);
            v_.copyTo(v);
        }
    }

    void collectGarbage() override {
        for (Mat* m : {&Ix_,  &Iy_, &Iz_, &Ixx_, &Ixy_, &Iyy_, &Ixz_, &Iyz_, &A11_, &A12_,
                       &A22_, &b1_, &b2_, &w_,   &u_,   &v_,   &du_,  &dv_,  &U_,   &V_})
            m->release();
    }

    int getFixedPointIterations() const override { return fixedPointIterations_; }
    void setFixedPointIterations(int val) override { fixedPointIterations_ = val; }
    int getSorIterations() const override { return sorIterations_; }
    void setSorIterations(int val) override { sorIterations_ = val; }
    float getOmega() const override { return omega_; }
    void setOmega(float val) override { omega_ = val; }
    float getAlpha() const override { return alpha_; }
    void setAlpha(float val) override { alpha_ = val; }
    float getDelta() const override { return delta_; }
    void setDelta(float val) override { delta_ = val; }
    float getGamma() const override { return gamma_; }
    void setGamma(float val) override { gamma_ = val; }

private:
    static void checkImages(InputArray I0, InputArray I1) {
        CV_Assert(!I0.empty() && I0.channels() == 1);
        CV_Assert(!I1.empty() && I1.channels() == 1);
        CV_Assert(I0.sameSize(I1));
        CV_Assert((I0.depth() == CV_8U && I1.depth() == CV_8U) || (I0.depth() == CV_32F && I1.depth() == CV_32F));
    }

    void prepare(const Mat& I0, const Mat& I1, const Mat& u, const Mat& v) {
        const Size size = I0.size();
        Mat i0, i1;
        I0.convertTo(i0, CV_32F);
        I1.convertTo(i1, CV_32F);
        Mat mapX(size, CV_32F), mapY(size, CV_32F);
        for (int r = 0; r < size.height; ++r)
            for (int c = 0; c < size.width; ++c) {
                mapX.at<float>(r, c) = static_cast<float>(c) + u.at<float>(r, c);
                mapY.at<float>(r, c) = static_cast<float>(r) + v.at<float>(r, c);
            }
        Mat warped;
        remap(i1, warped, mapX, mapY, INTER_LINEAR, BORDER_REPLICATE);
        const Mat average = 0.5f * i0 + 0.5f * warped;
        Iz_ = warped - i0;
        centralDifference(average, Ix_, true);
        centralDifference(average, Iy_, false);
        centralDifference(Iz_, Ixz_, true);
        centralDifference(Iz_, Iyz_, false);
        centralDifference(Ix_, Ixx_, true);
        centralDifference(Ix_, Ixy_, false);
        centralDifference(Iy_, Iyy_, false);
        for (Mat* m : {&A11_, &A12_, &A22_, &b1_, &b2_})
            m->create(size, CV_32F);
        w_ = Mat::zeros(size, CV_32F);
        du_ = Mat::zeros(size, CV_32F);
        dv_ = Mat::zeros(size, CV_32F);
        u_ = u.clone();
        v_ = v.clone();
    }

    template <class F>
    void forColour(int colour, int rows, F&& body) {
        const int cols = Iz_.cols;
        for (int r = 0; r < rows; ++r)
            for (int c = (r + colour) & 1; c < cols; c += 2)
                body(r, c);
    }

    void dataTerm(int colour) {
        const float zeta2 = ZETA * ZETA;
        const float eps2 = EPSILON * EPSILON;
        forColour(colour, Iz_.rows, [&](int r, int c) {
            const float ix = Ix_.at<float>(r, c), iy = Iy_.at<float>(r, c), iz = Iz_.at<float>(r, c);
            const float ixx = Ixx_.at<float>(r, c), ixy = Ixy_.at<float>(r, c), iyy = Iyy_.at<float>(r, c);
            const float ixz = Ixz_.at<float>(r, c), iyz = Iyz_.at<float>(r, c);
            const float du = du_.at<float>(r, c), dv = dv_.at<float>(r, c);
            const float nc = ix * ix + iy * iy + zeta2;
            const float t = iz + ix * du + iy * dv;
            const float wc = (delta_ / 2.0f) / std::sqrt(t * t / nc + eps2) / nc;
            float a11 = wc * ix * ix + zeta2;
            float a12 = wc * ix * iy;
            float a22 = wc * iy * iy + zeta2;
            float b1 = -wc * iz * ix;
            float b2 = -wc * iz * iy;
            const float nx = ixx * ixx + ixy * ixy + zeta2;
            const float ny = iyy * iyy + ixy * ixy + zeta2;
            const float tx = ixz + ixx * du + ixy * dv;
            const float ty = iyz + ixy * du + iyy * dv;
            const float wg = (gamma_ / 2.0f) / std::sqrt(tx * tx / nx + ty * ty / ny + eps2);
            a11 += wg * (ixx * ixx / nx + ixy * ixy / ny);
            a12 += wg * (ixx * ixy / nx + ixy * iyy / ny);
            a22 += wg * (ixy * ixy / nx + iyy * iyy / ny);
            b1 -= wg * (ixx * ixz / nx + ixy * iyz / ny);
            b2 -= wg * (ixy * ixz / nx + iyy * iyz / ny);
            A11_.at<float>(r, c) = a11;
            A12_.at<float>(r, c) = a12;
            A22_.at<float>(r, c) = a22;
            b1_.at<float>(r, c) = b1;
            b2_.at<float>(r, c) = b2;
        });
    }

    void couple(int r, int c, int rq, int cq, float w) {
        const float eu = w * (U_.at<float>(rq, cq) - U_.at<float>(r, c));
        const float ev = w * (V_.at<float>(rq, cq) - V_.at<float>(r, c));
        b1_.at<float>(r, c) += eu;
        A11_.at<float>(r, c) += w;
        b2_.at<float>(r, c) += ev;
        A22_.at<float>(r, c) += w;
        b1_.at<float>(rq, cq) -= eu;
        A11_.at<float>(rq, cq) += w;
        b2_.at<float>(rq, cq) -= ev;
        A22_.at<float>(rq, cq) += w;
    }

    void horizontalSmoothness(int colour) {
        const int rows = Iz_.rows, cols = Iz_.cols;
        const float eps2 = EPSILON * EPSILON;
        forColour(colour, rows, [&](int r, int c) {
            const int cq = std::min(c + 1, cols - 1);
            const int rs = std::min(r + 1, rows - 1);
            const float up = u_.at<float>(r, c), vp = v_.at<float>(r, c);
            const float uq = u_.at<float>(r, cq) - up, us = u_.at<float>(rs, c) - up;
            const float vq = v_.at<float>(r, cq) - vp, vs = v_.at<float>(rs, c) - vp;
            const float w = (alpha_ / 2.0f) / std::sqrt(uq * uq + us * us + vq * vq + vs * vs + eps2);
            w_.at<float>(r, c) = w;
            if (c + 1 < cols)
                couple(r, c, r, c + 1, w);
        });
    }

    void verticalSmoothness(int colour) {
        forColour(colour, Iz_.rows - 1, [&](int r, int c) { couple(r, c, r + 1, c, w_.at<float>(r, c)); });
    }

    void sor(int colour) {
        const int rows = Iz_.rows, cols = Iz_.cols;
        forColour(colour, rows, [&](int r, int c) {
            const float wp = w_.at<float>(r, c);
            const float wl = c > 0 ? w_.at<float>(r, c - 1) : 0.0f;
            const float wt = r > 0 ? w_.at<float>(r - 1, c) : 0.0f;
            auto neighbours = [&](const Mat& d) {
                const float left = c > 0 ? d.at<float>(r, c - 1) : 0.0f;
                const float right = c + 1 < cols ? d.at<float>(r, c + 1) : 0.0f;
                const float top = r > 0 ? d.at<float>(r - 1, c) : 0.0f;
                const float bottom = r + 1 < rows ? d.at<float>(r + 1, c) : 0.0f;
                return wl * left + wp * right + wt * top + wp * bottom;
            };
            const float sigmaU = neighbours(du_);
            const float sigmaV = neighbours(dv_);
            float& du = du_.at<float>(r, c);
            float& dv = dv_.at<float>(r, c);
            du += omega_ * ((sigmaU + b1_.at<float>(r, c) - A12_.at<float>(r, c) * dv) / A11_.at<float>(r, c) - du);
            dv += omega_ * ((sigmaV + b2_.at<float>(r, c) - A12_.at<float>(r, c) * du) / A22_.at<float>(r, c) - dv);
        });
    }

    int fixedPointIterations_ = 5;
    int sorIterations_ = 5;
    float omega_ = 1.6f;
    float alpha_ = 20.0f;
    float delta_ = 5.0f;
    float gamma_ = 10.0f;

    Mat Ix_, Iy_, Iz_, Ixx_, Ixy_, Iyy_, Ixz_, Iyz_;
    Mat A11_, A12_, A22_, b1_, b2_, w_;
    Mat u_, v_, du_, dv_, U_, V_;
};

}  // namespace

Ptr<VariationalRefinement> createVariationalFlowRefinement() { return makePtr<VariationalRefinementImpl>(); }

}  // namespace cv::optflow
