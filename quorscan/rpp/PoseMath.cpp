/*
 * Finds the rotation and translation that carry model points onto their lines of sight, and
 * supplies the matrix, quaternion and angle helpers around that task. ObjPose turns its cv::Mat
 * input into fixed-size types, centres the model, repeats absKernel until the error settles, and
 * then undoes the centring. The cv::Mat functions read elements as double, so their matrices must
 * be CV_64F, with one point per column. Functions that recover a rotation or its angles check the
 * result by applying it again; on failure they write to stderr and return false or an empty
 * matrix, which callers must test for.
 */
#include "quorscan/rpp/PoseMath.h"

#include <algorithm>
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

// The iteration runs on fixed-size types: it may take hundreds of steps, and
// each step is a handful of 3x3 products per point.
using Points = std::vector<cv::Vec3d>;
using Projections = std::vector<cv::Matx33d>;

// M needs three rows of CV_64F, as at<double> reinterprets the stored bytes and does not convert
// them.
Points pointsOf(const cv::Mat& M) {
    Points out(static_cast<std::size_t>(M.cols));
    for (int j = 0; j < M.cols; ++j)
        out[static_cast<std::size_t>(j)] = {M.at<double>(0, j), M.at<double>(1, j), M.at<double>(2, j)};
    return out;
}

cv::Mat matOf(const Points& points) {
    cv::Mat out(3, static_cast<int>(points.size()), CV_64F);
    for (int j = 0; j < out.cols; ++j) {
        for (int r = 0; r < 3; ++r)
            out.at<double>(r, j) = points[static_cast<std::size_t>(j)][r];
    }
    return out;
}

Projections projectionsOf(const std::vector<cv::Mat>& F) {
    Projections out;
    out.reserve(F.size());
    for (const cv::Mat& f : F)
        out.emplace_back(cv::Matx33d(f));
    return out;
}

// F_j = u_j u_j^T / (u_j^T u_j): projection onto the line of sight of point j.
Projections lineOfSightProjections(const Points& rays) {
    Projections F;
    F.reserve(rays.size());
    // The length of u cancels, so rays need not be unit vectors: (0,0,2) gives 4 / 4 = 1 in the
    // last cell and 0 elsewhere. A zero ray would divide by zero.
    for (const cv::Vec3d& u : rays)
        F.push_back((u * u.t()) * (1.0 / u.dot(u)));
    return F;
}

// The constant part of the best translation for a given rotation, found by setting the derivative
// of the object-space error to zero: G = (I - mean F)^-1 / n. It depends on the rays alone, so it
// is computed once per pose. At least two rays must differ in direction, or the matrix to invert
// is singular.
cv::Matx33d translationFactor(const Projections& F) {
    const double n = static_cast<double>(F.size());
    cv::Matx33d sum = cv::Matx33d::zeros();
    for (const cv::Matx33d& f : F)
        sum += f;
    return (cv::Matx33d::eye() - sum * (1.0 / n)).inv(cv::DECOMP_LU) * (1.0 / n);
}

// Summed squared distances of the points from their lines of sight.
double objectSpaceError(const Points& Q, const Projections& F) {
    double err = 0.0;
    for (std::size_t j = 0; j < Q.size(); ++j) {
        // I - F_j removes the part along the line of sight; what remains is the offset at right
        // angles to it.
        const cv::Vec3d d = (cv::Matx33d::eye() - F[j]) * Q[j];
        err += d.dot(d);
    }
    return err;
}

cv::Vec3d estimateT(const cv::Matx33d& R, const cv::Matx33d& G, const Projections& F, const Points& P) {
    cv::Vec3d sum(0, 0, 0);
    for (std::size_t j = 0; j < P.size(); ++j)
        sum += F[j] * (R * P[j]);
    return G * sum;
}

Points xform(const Points& P, const cv::Matx33d& R, const cv::Vec3d& t) {
    Points Q(P.size());
    for (std::size_t j = 0; j < P.size(); ++j)
        Q[j] = R * P[j] + t;
    return Q;
}

cv::Matx33d columnsOf(const cv::Vec3d& a, const cv::Vec3d& b, const cv::Vec3d& c) {
    // Matx takes its values row by row, so the three columns are interleaved.
    return {a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2]};
}

// P must not be empty, since the sum is divided by the number of points.
cv::Vec3d meanOf(const Points& P) {
    cv::Vec3d sum(0, 0, 0);
    for (const cv::Vec3d& p : P)
        sum += p;
    return sum * (1.0 / static_cast<double>(P.size()));
}

// One step of the orthogonal iteration: project the points onto their lines
// of sight, take the best rotation from an SVD, then the best translation.
void absKernel(Points P, Points Q, const Projections& F, const cv::Matx33d& G, cv::Matx33d& R, cv::Vec3d& t,
               Points& Qout, double& err) {
    // P and Q are copies. That leaves the caller's points as they were and lets ObjPose pass the
    // same vector as Q and Qout.
    const std::size_t n = P.size();
    for (std::size_t j = 0; j < n; ++j)
        Q[j] = F[j] * Q[j];
    const cv::Vec3d pbar = meanOf(P);
    for (cv::Vec3d& p : P)
        p -= pbar;

    // Only P is centred. Subtracting the mean of Q as well would change nothing, because the
    // centred points sum to zero.
    cv::Matx33d M = cv::Matx33d::zeros();
    for (std::size_t j = 0; j < n; ++j)
        M += P[j] * Q[j].t();
    cv::Matx31d w;
    cv::Matx33d U;
    cv::Matx33d Vt;
    // With M = U w V^T, the rotation that best turns P towards Q is V U^T.
    cv::SVD::compute(M, w, U, Vt);
    const cv::Matx33d V = Vt.t();
    const cv::Vec3d V1(V(0, 0), V(1, 0), V(2, 0));
    const cv::Vec3d V2(V(0, 1), V(1, 1), V(2, 1));
    const cv::Vec3d V3(V(0, 2), V(1, 2), V(2, 2));

    R = V * U.t();
    // The product of two orthogonal matrices has determinant 1 or -1, and -1 is a mirror image.
    // The other branch then negates the third column of V, which belongs to the smallest singular
    // value and so costs least in fit.
    if (cv::determinant(R) > 0) {
        t = estimateT(R, G, F, P);
        // A negative z puts the model's centre behind the camera. Negating two columns keeps the
        // determinant, so R stays a rotation, and the translation is worked out again for it.
        if (t[2] < 0) {
            R = columnsOf(-V1, -V2, V3) * U.t();
            t = estimateT(R, G, F, P);
        }
    } else {
        R = columnsOf(V1, V2, -V3) * U.t();
        t = estimateT(R, G, F, P);
        if (t[2] < 0) {
            // Behind the camera: as in the other branch, negate the first two
            // columns (det stays +1; for a planar model t turns into -t).
            R = columnsOf(-V1, -V2, -V3) * U.t();
            t = estimateT(R, G, F, P);
        }
    }
    // Qout holds the points moved by the new pose, not yet projected; the next step projects them.
    // The error belongs to this same pose.
    Qout = xform(P, R, t);
    err = objectSpaceError(Qout, F);
}

}  // namespace

// P0 holds the model points and Qp the rays, which must have 1 in their third row because the
// image error compares x/z and y/z with the first two directly. The result maps a model point p to
// R p + t. An empty initR means that no starting rotation is known. Iterations counts the calls of
// absKernel, including the one that makes a starting pose.
void ObjPose(const cv::Mat P0, cv::Mat Qp, cv::Mat initR, cv::Mat& R, cv::Mat& t, int& iterations, double& objErr,
             double& imgErr) {
    iterations = 0;
    Points P = pointsOf(P0);
    const Points rays = pointsOf(Qp);
    const int n = static_cast<int>(P.size());
    const cv::Vec3d pbar = meanOf(P);
    for (cv::Vec3d& p : P)
        p -= pbar;

    const Projections F = lineOfSightProjections(rays);
    const cv::Matx33d G = translationFactor(F);

    cv::Matx33d Ri;
    cv::Vec3d ti;
    Points Qi;
    double oldErr = 0.0;
    // A given rotation needs just its matching translation. The sum is the full form of the one in
    // estimateT and agrees with it for centred points.
    if (!initR.empty()) {
        Ri = cv::Matx33d(initR);
        cv::Vec3d sum(0, 0, 0);
        for (int j = 0; j < n; ++j)
            sum += (F[static_cast<std::size_t>(j)] - cv::Matx33d::eye()) * (Ri * P[static_cast<std::size_t>(j)]);
        ti = G * sum;
        Qi = xform(P, Ri, ti);
        oldErr = objectSpaceError(Qi, F);
    } else {
        // Without a starting rotation the rays stand in for the moved points. Projecting a ray
        // onto itself changes nothing, so this first step fits the model straight to the rays.
        absKernel(P, rays, F, G, Ri, ti, Qi, oldErr);
        iterations = 1;
    }

    double newErr = 0.0;
    absKernel(P, Qi, F, G, Ri, ti, Qi, newErr);
    ++iterations;
    int refinements = 1;
    // Ends when the error is tiny or when its relative change is at most 1e-5: from 0.02 to 0.0199
    // is 0.005 and goes on, from 0.02 to 0.0199999 is 0.000005 and stops. The change is taken as
    // an absolute value because a step may also raise the error.
    while (newErr > 1e-8 && std::fabs((oldErr - newErr) / oldErr) > 1e-5 && refinements < MAX_REFINEMENTS) {
        oldErr = newErr;
        absKernel(P, Qi, F, G, Ri, ti, Qi, newErr);
        ++iterations;
        ++refinements;
    }

    // The true asks for a copy. Without it the returned matrix would point at the local Ri, which
    // is gone after the return.
    R = cv::Mat(Ri, true);
    // newErr is a sum of squares over the points, so this is the root mean square distance from
    // the lines of sight.
    objErr = std::sqrt(newErr / n);
    const Points Qproj = xform(P, Ri, ti);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const cv::Vec3d& q = Qproj[static_cast<std::size_t>(j)];
        const double dx = q[0] / q[2] - rays[static_cast<std::size_t>(j)][0];
        const double dy = q[1] / q[2] - rays[static_cast<std::size_t>(j)][1];
        sum += dx * dx + dy * dy;
    }
    imgErr = std::sqrt(sum / n);
    // The pose was fitted to p - pbar, and R (p - pbar) + t equals R p + (t - R pbar), so this
    // translation fits the uncentred model.
    t = cv::Mat(ti - Ri * pbar, true);
}

void AbsKernel(cv::Mat P, cv::Mat Q, const std::vector<cv::Mat>& F, const cv::Mat& G, cv::Mat& R, cv::Mat& t,
               cv::Mat& Qout, double& err) {
    // Results go into locals first and are copied into the cv::Mat outputs at the end, after the
    // inputs have been read.
    cv::Matx33d r;
    cv::Vec3d translation;
    Points q;
    absKernel(pointsOf(P), pointsOf(Q), projectionsOf(F), cv::Matx33d(G), r, translation, q, err);
    R = cv::Mat(r, true);
    t = cv::Mat(translation, true);
    Qout = matOf(q);
}

// The cv::Mat counterpart of estimateT, with the same condition that the points in P have zero
// mean.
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
    // dim 1 collapses the rows and gives one sum per column; other values give one sum per row. A
    // 2x3 matrix yields 1x3 for dim 1 and 2x1 otherwise.
    cv::reduce(M, out, dim == 1 ? 0 : 1, cv::REDUCE_SUM, CV_64F);
    return out;
}

cv::Mat Mean(const cv::Mat& M) { return Sum(M, 1) / M.cols; }

cv::Mat Sq(const cv::Mat& M) { return M.mul(M); }

cv::Mat Mul(const cv::Mat& A, const cv::Mat& B) { return A.mul(B); }

// The largest singular value, as OpenCV sorts them in descending order. For a single column this
// is its ordinary length.
double Norm(const cv::Mat& M) {
    cv::Mat w;
    cv::SVD::compute(M, w, cv::SVD::NO_UV);
    return w.empty() ? 0.0 : w.at<double>(0);
}

cv::Mat NormRv(const cv::Mat& M) {
    // A plain assignment would share the data, and the division below would then change the
    // caller's matrix. A zero column has no direction to keep and must not be passed.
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
        // Places an image point on the plane z = 1, the form ObjPose needs for its rays.
        out.at<double>(2, j) = 1.0;
    }
    return out;
}

// The axis may have any length except zero. Half the angle goes into the quaternion: a half turn
// about z gives the vector (0,0,1) and a scalar of 0. The division by the length afterwards takes
// out rounding.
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

// Expects a unit quaternion; otherwise the matrix is scaled by the squared length. The vector
// (0,0,1) with scalar 0 gives the diagonal -1, -1, 1.
cv::Mat quat2mat(const Quaternion& q) {
    const double x = q.vector[0];
    const double y = q.vector[1];
    const double z = q.vector[2];
    const double w = q.scalar;
    return (cv::Mat_<double>(3, 3) << w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),
            2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x), 2 * (x * z - w * y),
            2 * (y * z + w * x), w * w - x * x - y * y + z * z);
}

// Returns R such that R b points along a. Both should be unit vectors, because the angle comes
// from their plain dot product.
cv::Mat GetRotationbyVector(const cv::Vec<double, 3>& a, const cv::Vec<double, 3>& b) {
    // Rounding can push the product of two unit vectors just past 1, where acos would return NaN.
    const double cosine = std::clamp(a.dot(b), -1.0, 1.0);
    cv::Vec<double, 3> axis = b.cross(a);
    // Parallel or opposite vectors leave no axis: the identity, or a half turn about
    // any axis perpendicular to b (crossed with the coordinate axis least along b).
    const double axisLength = cv::norm(axis);
    cv::Mat R;
    if (axisLength <= 1e-12 * cv::norm(a) * cv::norm(b)) {
        if (cosine >= 0.0) {
            R = cv::Mat::eye(3, 3, CV_64F);
        } else {
            // For b = (0,0,-1) index 0 is chosen, and b crossed with (1,0,0) is (0,-1,0). The
            // coordinate axis most nearly along b would give a cross product close to zero.
            const int least = std::fabs(b[0]) <= std::fabs(b[1]) ? (std::fabs(b[0]) <= std::fabs(b[2]) ? 0 : 2)
                                                                 : (std::fabs(b[1]) <= std::fabs(b[2]) ? 1 : 2);
            cv::Vec<double, 3> other(0.0, 0.0, 0.0);
            other[least] = 1.0;
            axis = b.cross(other);
            R = quat2mat(Quaternion_byAngleAndVector(PI, axis));
        }
    } else {
        R = quat2mat(Quaternion_byAngleAndVector(std::acos(cosine), axis));
    }
    const cv::Mat d = Vec2Mat(a) / cv::norm(a) - R * (Vec2Mat(b) / cv::norm(b));
    const double s = d.dot(d);
    // s is already a squared distance, so squaring it again sets the limit at a distance of about
    // 0.18 between the two unit vectors.
    if (s * s > 0.001) {
        complain("Error in GetRotationbyVector()\n");
        return {};
    }
    return R;
}

// Takes roll, pitch and yaw in radians and returns Rz(yaw) Ry(pitch) Rx(roll), so roll acts first.
// The angles (0, 0, PI) give the diagonal -1, -1, 1.
cv::Mat RpyMat(const cv::Vec<double, 3>& angles) {
    const double cr = std::cos(angles[0]), sr = std::sin(angles[0]);
    const double cp = std::cos(angles[1]), sp = std::sin(angles[1]);
    const double cy = std::cos(angles[2]), sy = std::sin(angles[2]);
    return (cv::Mat_<double>(3, 3) << cy * cp, cy * sp * sr - sy * cr, sy * sr + cy * sp * cr, sy * cp,
            sy * sp * sr + cy * cr, sy * sp * cr - cy * sr, -sp, cp * sr, cp * cr);
}

bool RpyAng(const cv::Mat& R, cv::Vec<double, 3>& angles) {
    const auto r = [&R](int row, int col) { return R.at<double>(row, col); };
    // The cosine of the pitch, taken as non-negative. The pitch therefore comes out between -pi/2
    // and pi/2, and dividing by c leaves the quadrants of atan2 as they are.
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
    // Rebuilding the matrix catches input that is not a rotation, as angles alone cannot reproduce
    // it. On failure angles keeps its old value.
    if (Norm(R - RpyMat(triple)) > 1e-6) {
        complain("rpyMat: Error not correct Solution\n");
        return false;
    }
    angles = triple;
    return true;
}

namespace {

// Brings the roll into -pi/2 to pi/2 by switching to the other triple for the same rotation: (2.0,
// 0.3, 0.5) becomes (-1.14, 2.84, -2.64). The pitch may leave its usual range. The 3 PI in the
// second case differs from PI by a full turn.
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
    // Chosen so that R Z has 0 in row 2, column 1 and a non-negative value in column 0: a last row
    // starting 0.3, 0.4 becomes 0.5, 0.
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
    // With that element at 0 the roll is either 0 or half a turn, and folding turns the half turn
    // into 0. A roll left over means that R was not as expected.
    foldRoll(triple);
    if (std::fabs(triple[0]) > 0.001) {
        complain("error in DecomposeR 2\n");
        return false;
    }
    // A further half turn about z is the second solution: it also keeps the element at 0 but
    // reverses the sign of column 0. If a later check fails, first has already been overwritten
    // while second has not.
    first = Z * RpyMat({0.0, 0.0, PI});
    const cv::Mat R2 = R * first;
    if (R2.at<double>(2, 1) > 0.001) {
        complain("error in DecomposeR 3\n");
        return false;
    }
    // The angles are not needed; the call serves for its check that R2 is a proper rotation.
    cv::Vec<double, 3> unused;
    if (!RpyAng(R2, unused))
        return false;
    second = Z;
    return true;
}

// Elements are read as double, so M must be CV_64F; a blank line closes the output.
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
