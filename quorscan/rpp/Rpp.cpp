/*
 * Resolves the ambiguity of a planar pose by finding the other poses that locally minimise the
 * object-space error and keeping the best after refinement. Rpp refines a first pose, then
 * Get2ndPose_Exact turns the scene so that the mean ray lies on the z axis. GetRfor2ndPose_V_Exact
 * reduces the unknown to one angle about y, and GetRotationY_wrtT solves for it through a quartic
 * given to rpoly_ak1. The candidates travel back up, are turned into the original frame and
 * refined again by ObjPose.
 */
#include "quorscan/rpp/Rpp.h"

#include <cmath>

#include "quorscan/rpp/PoseMath.h"
#include "quorscan/rpp/Rpoly.h"

namespace RPP {

namespace {

constexpr double PI = 3.141592653589793;
// Also the acceptance limit: a candidate whose error is not below this cannot be chosen.
constexpr double NO_CANDIDATE_ERROR = 1000000.0;

cv::Mat identity() { return cv::Mat::eye(3, 3, CV_64F); }

std::vector<cv::Mat> lineOfSightProjections(const cv::Mat& v) {
    std::vector<cv::Mat> F(static_cast<std::size_t>(v.cols));
    for (int i = 0; i < v.cols; ++i) {
        const cv::Mat u = v.col(i);
        // The projection onto the ray's line. The ray's length cancels, so (0, 0, 2) gives diag(0,
        // 0, 1), but a ray must not be zero.
        F[static_cast<std::size_t>(i)] = (u * u.t()) / u.dot(u);
    }
    return F;
}

cv::Mat rotationY(double beta) {
    return (cv::Mat_<double>(3, 3) << std::cos(beta), 0, std::sin(beta), 0, 1, 0, -std::sin(beta), 0, std::cos(beta));
}

// (1 + tau^2) Ry(beta) p = M(p) (tau^2, tau, 1)^T with tau = tan(beta / 2).
cv::Mat halfAngleMatrix(const cv::Mat& p) {
    const double px = p.at<double>(0), py = p.at<double>(1), pz = p.at<double>(2);
    return (cv::Mat_<double>(3, 3) << -px, 2 * pz, px, py, 0, py, -pz, -2 * px, pz);
}

}  // namespace

Solution::Solution() : R(cv::Mat::zeros(3, 3, CV_64F)), t(cv::Mat::zeros(3, 1, CV_64F)) {}

// Copying a cv::Mat shares its data, so the matrices are cloned to keep copies independent.
Solution::Solution(const Solution& other)
    : R(other.R.clone()),
      t(other.t.clone()),
      initialObjErr(other.initialObjErr),
      beta(other.beta),
      tanHalfBeta(other.tanHalfBeta),
      objErr(other.objErr),
      imgErr(other.imgErr) {}

// An empty R lets ObjPose choose its own start; otherwise R is the initial rotation. On false, R,
// t and the errors still describe the first refined pose.
bool Rpp(const cv::Mat& model, const cv::Mat& iprts, cv::Mat& R, cv::Mat& t, int& iterations, double& objErr,
         double& imgErr) {
    ObjPose(model, iprts, R.empty() ? cv::Mat() : R, R, t, iterations, objErr, imgErr);

    std::vector<Solution> solutions;
    if (!Get2ndPose_Exact(iprts, model, R, t, solutions))
        return false;

    const cv::Mat firstR = R;
    const cv::Mat firstT = t;
    const int firstIterations = iterations;
    const double firstObjErr = objErr;
    const double firstImgErr = imgErr;

    int best = -1;
    double lowest = NO_CANDIDATE_ERROR;
    for (std::size_t k = 0; k < solutions.size(); ++k) {
        Solution& candidate = solutions[k];
        ObjPose(model, iprts, candidate.R, R, candidate.t, iterations, objErr, imgErr);
        candidate.R = R;
        candidate.objErr = objErr;
        candidate.imgErr = imgErr;
        // A NaN error fails this comparison and is passed over; on a tie the earlier candidate
        // stays.
        if (objErr < lowest) {
            lowest = objErr;
            best = static_cast<int>(k);
        }
    }
    if (best < 0) {
        // No refined candidate has a usable error (all NaN or huge): keep the first pose.
        R = firstR;
        t = firstT;
        iterations = firstIterations;
        objErr = firstObjErr;
        imgErr = firstImgErr;
        return false;
    }
    const Solution& chosen = solutions[static_cast<std::size_t>(best)];
    R = chosen.R;
    t = chosen.t;
    objErr = chosen.objErr;
    imgErr = chosen.imgErr;
    return true;
}

bool Get2ndPose_Exact(const cv::Mat& v, const cv::Mat& P, const cv::Mat& R, const cv::Mat& t,
                      std::vector<Solution>& solutions) {
    const cv::Mat unitRays = NormRv(v);
    const cv::Mat sum = Sum(unitRays, 2);
    const cv::Mat c = NormRv(cv::Vec<double, 3>(sum.at<double>(0), sum.at<double>(1), sum.at<double>(2)));
    // Rim carries the mean viewing direction c onto the z axis. Rays and rotation are turned
    // together, so the geometry is unchanged, and Rim.t() undoes the turn for each candidate.
    const cv::Mat Rim =
        GetRotationbyVector({0.0, 0.0, 1.0}, cv::Vec<double, 3>(c.at<double>(0), c.at<double>(1), c.at<double>(2)));
    if (Rim.empty())
        return false;
    const cv::Mat vRotated = Rim * v;
    const cv::Mat RRotated = Rim * R;
    std::vector<Solution> local;
    if (!GetRfor2ndPose_V_Exact(vRotated, P, RRotated, t, local))
        return false;
    for (Solution& s : local) {
        s.R = Rim.t() * s.R;
        s.t = Rim.t() * s.t;
    }
    solutions.assign(local.begin(), local.end());
    return true;
}

bool GetRfor2ndPose_V_Exact(const cv::Mat& v, const cv::Mat& P, const cv::Mat& R, const cv::Mat& t,
                            std::vector<Solution>& solutions) {
    cv::Mat first;
    cv::Mat Rz0;
    if (!DecomposeR(R, first, Rz0))
        return false;
    // Turning the model by Rz0.t() compensates for this factor: R1 * PTurned equals R * P.
    const cv::Mat R1 = R * Rz0;
    const cv::Mat PTurned = Rz0.t() * P;
    cv::Vec<double, 3> angles;
    if (!RpyAng(R1, angles))
        return false;
    double ax = angles[0];
    double az = angles[2];
    // Brings the roll into [-PI/2, PI/2], shifting the yaw by the same half turn: ax = 3.0, az =
    // 0.5 become -0.14 and -2.64. Of the angles, just this yaw enters the candidates; the pitch is
    // replaced by each solved beta.
    while (std::fabs(ax) > PI / 2) {
        if (ax > 0) {
            ax -= PI;
            az -= PI;
        } else {
            ax += PI;
            az += PI;
        }
    }
    const cv::Mat Rz =
        (cv::Mat_<double>(3, 3) << std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);

    std::vector<double> betas;
    cv::Mat translations;
    std::vector<double> roots;
    GetRotationY_wrtT(v, PTurned, t, Rz, betas, translations, roots);
    if (betas.empty())
        return false;
    for (double& beta : betas)
        beta = beta / 180.0 * PI;

    const std::vector<cv::Mat> F = lineOfSightProjections(v);
    std::vector<Solution> local(betas.size());
    for (std::size_t k = 0; k < betas.size(); ++k) {
        Solution& s = local[k];
        s.beta = betas[k];
        s.tanHalfBeta = roots[k];
        s.R = Rz * rotationY(s.beta) * Rz0.t();
        s.t = translations.col(static_cast<int>(k)).clone();
        double err = 0.0;
        for (int i = 0; i < P.cols; ++i) {
            // This is the part of the transformed point perpendicular to its ray. For a ray along
            // z, the point (0.1, 0, 5) adds 0.01 to the error.
            const cv::Mat d = (identity() - F[static_cast<std::size_t>(i)]) * (s.R * P.col(i) + s.t);
            err += d.dot(d);
        }
        s.initialObjErr = err;
    }
    solutions.assign(local.begin(), local.end());
    return true;
}

// Expresses the error as a function of tau = tan(beta / 2) and returns its local minima. angles
// (in degrees), roots and the columns of translations correspond by index.
void GetRotationY_wrtT(const cv::Mat& v, const cv::Mat& p, const cv::Mat& t, const cv::Mat& Rz,
                       std::vector<double>& angles, cv::Mat& translations, std::vector<double>& roots) {
    const int N = v.cols;
    const std::vector<cv::Mat> F = lineOfSightProjections(v);
    cv::Mat S = cv::Mat::zeros(3, 3, CV_64F);
    for (const cv::Mat& f : F)
        S += f;
    const cv::Mat I = identity();
    // For a given rotation the best translation is G times the sum of (F - I) * R * p. The inverse
    // exists only if the rays are not all parallel.
    const cv::Mat G = (I - S / N).inv(cv::DECOMP_LU) / N;

    cv::Mat T = cv::Mat::zeros(3, 3, CV_64F);
    // T holds that best translation as a quadratic in tau, scaled by 1 + tau^2, so translation
    // drops out of the unknowns.
    for (int i = 0; i < N; ++i)
        T += (F[static_cast<std::size_t>(i)] - I) * Rz * halfAngleMatrix(p.col(i));
    T = G * T;

    double e4 = 0, e3 = 0, e2 = 0, e1 = 0, e0 = 0;
    for (int i = 0; i < N; ++i) {
        const cv::Mat C = (I - F[static_cast<std::size_t>(i)]) * (Rz * halfAngleMatrix(p.col(i)) + T);
        const cv::Mat c2 = C.col(0), c1 = C.col(1), c0 = C.col(2);
        e4 += c2.dot(c2);
        e3 += 2 * c1.dot(c2);
        e2 += c1.dot(c1) + 2 * c0.dot(c2);
        e1 += 2 * c0.dot(c1);
        e0 += c0.dot(c0);
    }
    // The error is f(tau) / (1 + tau^2)^2 with f built from e4 to e0. Its derivative has the
    // numerator f' * (1 + tau^2) - 4 * tau * f, where the tau^5 terms cancel and leave this
    // quartic.
    const double a4 = -e3;
    const double a3 = 4 * e4 - 2 * e2;
    const double a2 = 3 * e3 - 3 * e1;
    const double a1 = 2 * e2 - 4 * e0;
    const double a0 = e1;

    const double coefficients[5] = {a4, a3, a2, a1, a0};
    double realParts[5] = {0, 0, 0, 0, 0};
    double imaginaryParts[5] = {0, 0, 0, 0, 0};
    int degree = 4;
    // A zero a4 comes back as degree 0, which yields no angles and makes the caller return false.
    rpoly_ak1(coefficients, &degree, realParts, imaginaryParts);

    angles.clear();
    roots.clear();
    for (int k = 0; k < degree; ++k) {
        const double tau = realParts[k];
        if (!(std::fabs(std::pow(tau * tau + 1, 3)) > 0.1) || imaginaryParts[k] != 0.0)
            continue;
        // A positive slope at a zero of the derivative marks a minimum; maxima are dropped.
        const double slope = 4 * a4 * tau * tau * tau + 3 * a3 * tau * tau + 2 * a2 * tau + a1;
        if (slope > 0.0) {
            const double q = 1 + tau * tau;
            // tau = 1 gives sine 1 and cosine 0, hence 90 degrees.
            angles.push_back(std::atan2(2 * tau / q, (1 - tau * tau) / q) * 180.0 / PI);
            roots.push_back(tau);
        }
    }

    translations = cv::Mat(3, static_cast<int>(angles.size()), CV_64F);
    for (std::size_t k = 0; k < angles.size(); ++k) {
        const cv::Mat Ry = rotationY(angles[k] * PI / 180.0);
        cv::Mat sum = cv::Mat::zeros(3, 1, CV_64F);
        for (int i = 0; i < N; ++i)
            sum += (F[static_cast<std::size_t>(i)] - I) * Rz * Ry * p.col(i);
        const cv::Mat column = G * sum;
        // The column header refers to the data of translations and already has the right size and
        // type, so copyTo writes into that matrix.
        column.copyTo(translations.col(static_cast<int>(k)));
    }
}

}  // namespace RPP
