#pragma once
// Camera poses from three 3D points and their pixels, in closed form (the
// main-branch solution of Gao et al.): the distances to the points come from
// a quartic, each distance triple becomes a rigid motion by Horn's absolute
// orientation. A pose maps world X to R X + t. No iterative refinement.

#include <opencv2/core.hpp>

namespace OE::Localizer {

class p3p {
public:
    // fx, fy, cx, cy from K (3 x 3), read as floats when K is single precision.
    explicit p3p(const cv::Mat& cameraMatrix);
    p3p(double fx, double fy, double cx, double cy);

    // Up to four poses in root order; returns their number.
    int solve(double R[4][3][3], double t[4][3], double mu0, double mv0, double X0, double Y0, double Z0, double mu1,
              double mv1, double X1, double Y1, double Z1, double mu2, double mv2, double X2, double Y2, double Z2);
    // Solves with points 0-2 and keeps the first pose that best reprojects point 3.
    bool solve(double R[3][3], double t[3], double mu0, double mv0, double X0, double Y0, double Z0, double mu1,
               double mv1, double X1, double Y1, double Z1, double mu2, double mv2, double X2, double Y2, double Z2,
               double mu3, double mv3, double X3, double Y3, double Z3);
    // At least four correspondences; image points in normalised coordinates.
    // R (3 x 3) and tvec (3 x 1) are written as doubles in any case.
    bool solve(cv::Mat& R, cv::Mat& tvec, const cv::Mat& opoints, const cv::Mat& ipoints);

    int solve_for_lengths(double lengths[4][3], double distances[3], double cosines[3]);
    bool align(double M_end[3][3], double X0, double Y0, double Z0, double X1, double Y1, double Z1, double X2,
               double Y2, double Z2, double R[3][3], double T[3]);
    // Cyclic Jacobi on a symmetric row-major 4 x 4 matrix (destroyed):
    // eigenvalues D, eigenvectors as the columns of U; false after 50 sweeps.
    bool jacobi_4x4(double* A, double* D, double* U);

    void init_inverse_parameters();

    double fx = 0;
    double fy = 0;
    double cx = 0;
    double cy = 0;
    double inverse_fx = 0;
    double inverse_fy = 0;
    double cx_over_fx = 0;
    double cy_over_fy = 0;
};

}  // namespace OE::Localizer
