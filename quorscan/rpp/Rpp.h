#pragma once
// Robust pose of a planar target (Schweighofer and Pinz): a first pose by
// orthogonal iteration, every second pose that a rotation about one axis
// admits (the real minima of a quartic in tan(beta / 2)), each refined again,
// and the one with the lowest object-space error kept.

#include <opencv2/core.hpp>

#include <vector>

namespace RPP {

struct Solution {
    Solution();
    // Deep copies of R and t.
    Solution(const Solution& other);
    // Shares R's and t's data.
    Solution& operator=(const Solution& other) = default;

    cv::Mat R;
    cv::Mat t;
    double initialObjErr = 0.0;
    double beta = 0.0;
    double tanHalfBeta = 0.0;
    double objErr = 0.0;
    double imgErr = 0.0;
};

// model: 3xN points in z = 0; iprts: 3xN normalised image points (x, y, 1).
// R holds a starting rotation or is empty. True when a second-pose candidate
// was chosen; false leaves the first pose (R, t, its iteration count and
// errors) in the outputs.
bool Rpp(const cv::Mat& model, const cv::Mat& iprts, cv::Mat& R, cv::Mat& t, int& iterations, double& objErr,
         double& imgErr);
bool Get2ndPose_Exact(const cv::Mat& v, const cv::Mat& P, const cv::Mat& R, const cv::Mat& t,
                      std::vector<Solution>& solutions);
bool GetRfor2ndPose_V_Exact(const cv::Mat& v, const cv::Mat& P, const cv::Mat& R, const cv::Mat& t,
                            std::vector<Solution>& solutions);
// angles in degrees, one per minimum; translations 3xK; roots tan(beta / 2).
void GetRotationY_wrtT(const cv::Mat& v, const cv::Mat& p, const cv::Mat& t, const cv::Mat& Rz,
                       std::vector<double>& angles, cv::Mat& translations, std::vector<double>& roots);

}  // namespace RPP
