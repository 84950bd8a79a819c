#pragma once
// The planar pose solver's numerical core: the orthogonal iteration of Lu,
// Hager and Mjolsness (ObjPose, with its absolute-orientation step AbsKernel
// and closed-form translation EstimateT) and the small matrix, quaternion and
// roll-pitch-yaw helpers. Everything works on CV_64F matrices with one point
// per column; nothing keeps state. Failed checks print one fixed line to
// standard error and answer false (or an empty matrix).

#include <opencv2/core.hpp>

#include <vector>

namespace RPP {

struct Quaternion {
    cv::Vec<double, 3> vector;
    double scalar = 0.0;
};

// Refines a pose of model P (3xn) seen along the rays Qp (3xn) from initR
// (3x3), or from its own start when initR is empty. Stops when the summed
// object-space error falls below 1e-8, changes by less than 1e-5 relatively,
// or after 1000 refinements. objErr is sqrt(E / n); t is for the caller's model.
void ObjPose(const cv::Mat P, cv::Mat Qp, cv::Mat initR, cv::Mat& R, cv::Mat& t, int& iterations, double& objErr,
             double& imgErr);
void AbsKernel(cv::Mat P, cv::Mat Q, const std::vector<cv::Mat>& F, const cv::Mat& G, cv::Mat& R, cv::Mat& t,
               cv::Mat& Qout, double& err);
cv::Mat EstimateT(const cv::Mat& R, const cv::Mat& G, const std::vector<cv::Mat>& F, const cv::Mat& P);

cv::Mat Xform(const cv::Mat& P, const cv::Mat& R, const cv::Mat& t);
// dim 1: each column's sum (1 x cols); any other value: each row's sum (rows x 1).
cv::Mat Sum(const cv::Mat& M, int dim = 1);
// 1 x cols: each column's sum divided by the number of columns.
cv::Mat Mean(const cv::Mat& M);
cv::Mat Sq(const cv::Mat& M);
cv::Mat Mul(const cv::Mat& A, const cv::Mat& B);
// The largest singular value (a vector's length).
double Norm(const cv::Mat& M);
cv::Mat NormRv(const cv::Mat& M);
cv::Mat NormRv(const cv::Vec<double, 3>& a);
cv::Mat Vec2Mat(const cv::Vec<double, 3>& a);
cv::Mat Point2Mat(const std::vector<cv::Point3_<double>>& points);
cv::Mat Point2Mat(const std::vector<cv::Point_<double>>& points);

Quaternion Quaternion_byAngleAndVector(double angle, const cv::Vec<double, 3>& axis);
cv::Mat quat2mat(const Quaternion& q);
// The rotation that carries unit vector b onto unit vector a. When the result
// does not (a or b not of unit length) it prints "Error in GetRotationbyVector()"
// and returns an empty matrix. Parallel vectors give the identity, opposite ones
// a half turn about an axis perpendicular to them.
cv::Mat GetRotationbyVector(const cv::Vec<double, 3>& a, const cv::Vec<double, 3>& b);

// R = Rz(yaw) * Ry(pitch) * Rx(roll) for (roll, pitch, yaw).
cv::Mat RpyMat(const cv::Vec<double, 3>& angles);
bool RpyAng(const cv::Mat& R, cv::Vec<double, 3>& angles);
bool RpyAng_X(const cv::Mat& R, cv::Vec<double, 3>& angles);
bool DecomposeR(const cv::Mat& R, cv::Mat& first, cv::Mat& second);

void Print(const cv::Mat& M);
void Print(const Quaternion& q);

}  // namespace RPP
