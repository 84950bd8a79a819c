#include "quorscan/rpp/PoseMath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace RPP {

namespace {

constexpr double PI = 3.141592653589793;
// Slow but converging runs (small tilts) take up to about 500 refinements; the
// cap only ends an error that oscillates instead of settling.
constexpr int MAX_REFINEMENTS = 1000;

void complain(const char* line) { std::fwrite(line, 1, std::strlen(line), stderr); }

cv::Mat identity() { return cv::Mat::eye(3, 3, CV_64F); }

// Summed squared distances of the points from their lines of sight.
double objectSpaceError(const cv::Mat& Q, const std::vector<cv::Mat>& F) {
    double err = 0.0;
    const cv::Mat I = identity();
    for (int j = 0; j < Q.cols; ++j) {
        const cv::Mat d = (I - F[static_cast<std::size_t>(j)]) * Q.col(j);
        err += d.dot(d);
    }
    return err;
}

std::vector<cv::Mat> lineOfSightProjections(const cv::Mat& Qp) {
    std::vector<cv::Mat> F(static_cast<std::size_t>(Qp.cols));
    for (int j = 0; j < Qp.cols; ++j) {
        const cv::Mat u = Qp.col(j);
        F[static_cast<std::size_t>(j)] = (u * u.t()) / u.dot(u);
    }
    return F;
}

cv::Mat translationFactor(const std::vector<cv::Mat>& F) {
    const int n = static_cast<int>(F.size());
    cv::Mat sum = cv::Mat::zeros(3, 3, CV_64F);
    for (const cv::Mat& f : F)
        sum += f;
    return (identity() - sum / n).inv(cv::DECOMP_LU) / n;
}

cv::Mat columnsOf(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c) {
    cv::Mat out(3, 3, CV_64F);
    a.copyTo(out.col(0));
    b.copyTo(out.col(1));
    c.copyTo(out.col(2));
    return out;
}

}  // namespace

void ObjPose(const cv::Mat P0, cv::Mat Qp, cv::Mat initR, cv::Mat& R, cv::Mat& t, int& iterations, double& objErr,
             double& imgErr) {
    iterations = 0;
    cv::Mat P = P0.clone();
    const int n = P.cols;
    const cv::Mat pbar = Sum(P, 2) / n;
    for (int j = 0; j < n; ++j)
        P.col(j) -= pbar;

    const std::vector<cv::Mat> F = lineOfSightProjections(Qp);
    const cv::Mat G = translationFactor(F);

    cv::Mat Ri;
    cv::Mat ti;
    cv::Mat Qi;
    double oldErr = 0.0;
    if (!initR.empty()) {
        Ri = initR.clone();
        cv::Mat sum = cv::Mat::zeros(3, 1, CV_64F);
        for (int j = 0; j < n; ++j)
            sum += (F[static_cast<std::size_t>(j)] - identity()) * Ri * P.col(j);
        ti = G * sum;
        Qi = Xform(P, Ri, ti);
        oldErr = objectSpaceError(Qi, F);
    } else {
        AbsKernel(P, Qp, F, G, Ri, ti, Qi, oldErr);
        iterations = 1;
    }

    double newErr = 0.0;
    AbsKernel(P, Qi, F, G, Ri, ti, Qi, newErr);
    ++iterations;
    int refinements = 1;
    while (newErr > 1e-8 && std::fabs((oldErr - newErr) / oldErr) > 1e-5 && refinements < MAX_REFINEMENTS) {
        oldErr = newErr;
        AbsKernel(P, Qi, F, G, Ri, ti, Qi, newErr);
        ++iterations;
        ++refinements;
    }

    R = Ri;
    objErr = std::sqrt(newErr / n);
    const cv::Mat Qproj = Xform(P, Ri, ti);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double z = Qproj.at<double>(2, j);
        const double dx = Qproj.at<double>(0, j) / z - Qp.at<double>(0, j);
        const double dy = Qproj.at<double>(1, j) / z - Qp.at<double>(1, j);
        sum += dx * dx + dy * dy;
    }
    imgErr = std::sqrt(sum / n);
    t = ti - Ri * pbar;
}

void AbsKernel(cv::Mat P, cv::Mat Q, const std::vector<cv::Mat>& F, const cv::Mat& G, cv::Mat& R, cv::Mat& t,
               cv::Mat& Qout, double& err) {
    const int n = P.cols;
    Q = Q.clone();
    for (int j = 0; j < n; ++j) {
        const cv::Mat projected = F[static_cast<std::size_t>(j)] * Q.col(j);
        projected.copyTo(Q.col(j));
    }
    P = P.clone();
    const cv::Mat pbar = Sum(P, 2) / n;
    for (int j = 0; j < n; ++j)
        P.col(j) -= pbar;

    cv::Mat M = cv::Mat::zeros(3, 3, CV_64F);
    for (int j = 0; j < n; ++j)
        M += P.col(j) * Q.col(j).t();
    cv::Mat w;
    cv::Mat U;
    cv::Mat Vt;
    cv::SVD::compute(M, w, U, Vt, 0);
    const cv::Mat V = Vt.t();
    const cv::Mat V1 = V.col(0);
    const cv::Mat V2 = V.col(1);
    const cv::Mat V3 = V.col(2);

    R = V * U.t();
    if (cv::determinant(R) > 0) {
        t = EstimateT(R, G, F, P);
        if (t.at<double>(2) < 0) {
            R = columnsOf(-V1, -V2, V3) * U.t();
            t = EstimateT(R, G, F, P);
        }
    } else {
        R = columnsOf(V1, V2, -V3) * U.t();
        t = EstimateT(R, G, F, P);
        if (t.at<double>(2) < 0) {
            // Behind the camera: as in the other branch, negate the first two
            // columns (det stays +1; for a planar model t turns into -t).
            R = columnsOf(-V1, -V2, -V3) * U.t();
            t = EstimateT(R, G, F, P);
        }
    }
    Qout = Xform(P, R, t);
    err = objectSpaceError(Qout, F);
}

cv::Mat EstimateT(const cv::Mat& R, const cv::Mat& G, const std::vector<cv::Mat>& F, const cv::Mat& P) {
    cv::Mat sum = cv::Mat::zeros(3, 1, CV_64F);
    for (int j = 0; j < P.cols; ++j)
        sum += F[static_cast<std::size_t>(j)] * R * P.col(j);
    return G * sum;
}

cv::Mat Xform(const cv::Mat& P, const cv::Mat& R, const cv::Mat& t) {
    cv::Mat Q = R * P;
    for (int j = 0; j < Q.cols; ++j)
        Q.col(j) += t;
    return Q;
}

cv::Mat Sum(const cv::Mat& M, int dim) {
    cv::Mat out;
    cv::reduce(M, out, dim == 1 ? 0 : 1, cv::REDUCE_SUM, CV_64F);
    return out;
}

cv::Mat Mean(const cv::Mat& M) { return Sum(M, 1) / M.cols; }

cv::Mat Sq(const cv::Mat& M) { return M.mul(M); }

cv::Mat Mul(const cv::Mat& A, const cv::Mat& B) { return A.mul(B); }

double Norm(const cv::Mat& M) {
    cv::Mat w;
    cv::SVD::compute(M, w, cv::SVD::NO_UV);
    return w.empty() ? 0.0 : w.at<double>(0);
}

cv::Mat NormRv(const cv::Mat& M) {
    cv::Mat out = M.clone();
    for (int j = 0; j < out.cols; ++j)
        out.col(j) /= cv::norm(out.col(j));
    return out;
}

cv::Mat NormRv(const cv::Vec<double, 3>& a) { return Vec2Mat(a) / cv::norm(a); }

cv::Mat Vec2Mat(const cv::Vec<double, 3>& a) { return (cv::Mat_<double>(3, 1) << a[0], a[1], a[2]); }

cv::Mat Point2Mat(const std::vector<cv::Point3_<double>>& points) {
    cv::Mat out(3, static_cast<int>(points.size()), CV_64F);
    for (int j = 0; j < out.cols; ++j) {
        out.at<double>(0, j) = points[static_cast<std::size_t>(j)].x;
        out.at<double>(1, j) = points[static_cast<std::size_t>(j)].y;
        out.at<double>(2, j) = points[static_cast<std::size_t>(j)].z;
    }
    return out;
}

cv::Mat Point2Mat(const std::vector<cv::Point_<double>>& points) {
    cv::Mat out(3, static_cast<int>(points.size()), CV_64F);
    for (int j = 0; j < out.cols; ++j) {
        out.at<double>(0, j) = points[static_cast<std::size_t>(j)].x;
        out.at<double>(1, j) = points[static_cast<std::size_t>(j)].y;
        out.at<double>(2, j) = 1.0;
    }
    return out;
}

Quaternion Quaternion_byAngleAndVector(double angle, const cv::Vec<double, 3>& axis) {
    const cv::Vec<double, 3> unit = axis / Norm(Vec2Mat(axis));
    Quaternion q;
    q.vector = unit * std::sin(angle / 2.0);
    q.scalar = std::cos(angle / 2.0);
    const double length = std::sqrt(q.vector.dot(q.vector) + q.scalar * q.scalar);
    q.vector /= length;
    q.scalar /= length;
    return q;
}

cv::Mat quat2mat(const Quaternion& q) {
    const double x = q.vector[0];
    const double y = q.vector[1];
    const double z = q.vector[2];
    const double w = q.scalar;
    return (cv::Mat_<double>(3, 3) << w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),
            2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x), 2 * (x * z - w * y),
            2 * (y * z + w * x), w * w - x * x - y * y + z * z);
}

cv::Mat GetRotationbyVector(const cv::Vec<double, 3>& a, const cv::Vec<double, 3>& b) {
    const double angle = std::acos(a.dot(b));
    const cv::Vec<double, 3> axis = b.cross(a);
    cv::Mat R = quat2mat(Quaternion_byAngleAndVector(angle, axis));
    const cv::Mat d = Vec2Mat(a) / cv::norm(a) - R * (Vec2Mat(b) / cv::norm(b));
    const double s = d.dot(d);
    if (s * s > 0.001) {
        complain("Error in GetRotationbyVector()\n");
        return {};
    }
    return R;
}

cv::Mat RpyMat(const cv::Vec<double, 3>& angles) {
    const double cr = std::cos(angles[0]), sr = std::sin(angles[0]);
    const double cp = std::cos(angles[1]), sp = std::sin(angles[1]);
    const double cy = std::cos(angles[2]), sy = std::sin(angles[2]);
    return (cv::Mat_<double>(3, 3) << cy * cp, cy * sp * sr - sy * cr, sy * sr + cy * sp * cr, sy * cp,
            sy * sp * sr + cy * cr, sy * sp * cr - cy * sr, -sp, cp * sr, cp * cr);
}

bool RpyAng(const cv::Mat& R, cv::Vec<double, 3>& angles) {
    const auto r = [&R](int row, int col) { return R.at<double>(row, col); };
    const double c = std::sqrt(r(0, 0) * r(0, 0) + r(1, 0) * r(1, 0));
    cv::Vec<double, 3> triple;
    if (std::fabs(c) > 1e-15) {
        triple = {std::atan2(r(2, 1) / c, r(2, 2) / c), std::atan2(-r(2, 0), c), std::atan2(r(1, 0) / c, r(0, 0) / c)};
    } else if (r(2, 0) <= 0) {
        // Pitch pi/2: only roll - yaw is fixed; yaw is reported as 0.
        triple = {std::atan2((r(0, 1) - r(1, 2)) / 2, (r(1, 1) + r(0, 2)) / 2), PI / 2, 0.0};
    } else {
        // Pitch -pi/2: only roll + yaw is fixed; yaw is reported as 0.
        triple = {std::atan2(-(r(0, 1) + r(1, 2)) / 2, (r(1, 1) - r(0, 2)) / 2), -PI / 2, 0.0};
    }
    if (Norm(R - RpyMat(triple)) > 1e-6) {
        complain("rpyMat: Error not correct Solution\n");
        return false;
    }
    angles = triple;
    return true;
}

namespace {

void foldRoll(cv::Vec<double, 3>& triple) {
    while (std::fabs(triple[0]) > PI / 2) {
        if (triple[0] > 0)
            triple = {triple[0] - PI, PI - triple[1], triple[2] - PI};
        else
            triple = {triple[0] + PI, 3 * PI - triple[1], triple[2] + PI};
    }
}

}  // namespace

bool RpyAng_X(const cv::Mat& R, cv::Vec<double, 3>& angles) {
    cv::Vec<double, 3> triple;
    if (!RpyAng(R, triple))
        return false;
    foldRoll(triple);
    angles = triple;
    return true;
}

bool DecomposeR(const cv::Mat& R, cv::Mat& first, cv::Mat& second) {
    const double c = std::atan2(R.at<double>(2, 1), R.at<double>(2, 0));
    const cv::Mat Z = RpyMat({0.0, 0.0, c});
    const cv::Mat R1 = R * Z;
    if (R1.at<double>(2, 1) > 0.001) {
        complain("error in DecomposeR 1\n");
        return false;
    }
    cv::Vec<double, 3> triple;
    if (!RpyAng(R1, triple))
        return false;
    foldRoll(triple);
    if (std::fabs(triple[0]) > 0.001) {
        complain("error in DecomposeR 2\n");
        return false;
    }
    first = Z * RpyMat({0.0, 0.0, PI});
    const cv::Mat R2 = R * first;
    if (R2.at<double>(2, 1) > 0.001) {
        complain("error in DecomposeR 3\n");
        return false;
    }
    cv::Vec<double, 3> unused;
    if (!RpyAng(R2, unused))
        return false;
    second = Z;
    return true;
}

void Print(const cv::Mat& M) {
    for (int r = 0; r < M.rows; ++r) {
        for (int c = 0; c < M.cols; ++c)
            std::printf("%4.6f ", M.at<double>(r, c));
        std::printf("\n");
    }
    std::printf("\n");
}

void Print(const Quaternion& q) {
    std::printf("vector = %f %f %f\n", q.vector[0], q.vector[1], q.vector[2]);
    std::printf("scalar = %f\n", q.scalar);
    std::printf("\n");
}

}  // namespace RPP
