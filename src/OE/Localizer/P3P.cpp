/*
 * Recovers camera poses from pixels and world points. Each pixel becomes a unit ray, the law of
 * cosines on pairs of rays gives the distance to each point, and the rays scaled by those
 * distances form a triangle in camera coordinates that is then aligned with the world triangle.
 * The solve overloads stack: the cv::Mat one unpacks four points for the four-point one, which
 * calls the three-point one and picks a single pose. The shared state is the intrinsics and the
 * quotients derived from them, so changing fx, fy, cx or cy after construction requires calling
 * init_inverse_parameters again.
 */
#include "src/OE/Localizer/P3P.h"

#include <cmath>
#include <limits>

#include "src/OE/Localizer/PointReading.h"
#include "src/OE/Localizer/PolynomialRoots.h"

namespace OE::Localizer {
namespace {

constexpr int JACOBI_SWEEPS = 50;

// Unprojects a pixel to a unit ray in the camera frame with positive z; the pixel (cx, cy) gives
// (0, 0, 1). Unit length matters twice: the dot product of two rays is then the cosine between
// them, and a ray times a distance is a point.
void bearing(const p3p& s, double u, double v, double out[3]) {
    const double x = s.inverse_fx * u - s.cx_over_fx;
    const double y = s.inverse_fy * v - s.cy_over_fy;
    const double k = 1 / std::sqrt(x * x + y * y + 1);
    out[0] = x * k;
    out[1] = y * k;
    out[2] = k;
}

double distance(double ax, double ay, double az, double bx, double by, double bz) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

p3p::p3p(const cv::Mat& K) {
    // at<T> reads the stored bytes as T without converting, so T must match the element type;
    // every depth other than CV_32F is read as double.
    if (K.depth() == CV_32F) {
        fx = K.at<float>(0, 0);
        fy = K.at<float>(1, 1);
        cx = K.at<float>(0, 2);
        cy = K.at<float>(1, 2);
    } else {
        fx = K.at<double>(0, 0);
        fy = K.at<double>(1, 1);
        cx = K.at<double>(0, 2);
        cy = K.at<double>(1, 2);
    }
    init_inverse_parameters();
}

p3p::p3p(double fx_, double fy_, double cx_, double cy_) : fx(fx_), fy(fy_), cx(cx_), cy(cy_) {
    init_inverse_parameters();
}

void p3p::init_inverse_parameters() {
    inverse_fx = 1. / fx;
    inverse_fy = 1. / fy;
    cx_over_fx = cx / fx;
    cy_over_fy = cy / fy;
}

// Only the first n entries of R and t are written, where n is the return value; the rest keep what
// the caller had there.
int p3p::solve(double R[4][3][3], double t[4][3], double mu0, double mv0, double X0, double Y0, double Z0, double mu1,
               double mv1, double X1, double Y1, double Z1, double mu2, double mv2, double X2, double Y2, double Z2) {
    double b0[3];
    double b1[3];
    double b2[3];
    bearing(*this, mu0, mv0, b0);
    bearing(*this, mu1, mv1, b1);
    bearing(*this, mu2, mv2, b2);

    // Entry i of both arrays belongs to the pair of points that leaves out point i, so
    // distances[0] is the side between points 1 and 2 and cosines[0] the angle between their rays.
    // solve_for_lengths relies on this pairing.
    double distances[3] = {distance(X1, Y1, Z1, X2, Y2, Z2), distance(X0, Y0, Z0, X2, Y2, Z2),
                           distance(X0, Y0, Z0, X1, Y1, Z1)};
    double cosines[3] = {dot(b1, b2), dot(b0, b2), dot(b0, b1)};

    double lengths[4][3];
    const int n = solve_for_lengths(lengths, distances, cosines);
    const double* bearings[3] = {b0, b1, b2};
    for (int i = 0; i < n; ++i) {
        double M[3][3];
        // Row k of M is world point k in the camera frame. The row order must match the order of
        // the world points passed to align, which pairs them by index.
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                M[k][c] = lengths[i][k] * bearings[k][c];
        align(M, X0, Y0, Z0, X1, Y1, Z1, X2, Y2, Z2, R[i], t[i]);
    }
    return n;
}

bool p3p::solve(double R[3][3], double t[3], double mu0, double mv0, double X0, double Y0, double Z0, double mu1,
                double mv1, double X1, double Y1, double Z1, double mu2, double mv2, double X2, double Y2, double Z2,
                double mu3, double mv3, double X3, double Y3, double Z3) {
    double Rs[4][3][3];
    double ts[4][3];
    const int n = solve(Rs, ts, mu0, mv0, X0, Y0, Z0, mu1, mv1, X1, Y1, Z1, mu2, mv2, X2, Y2, Z2);
    if (n == 0)
        return false;
    int best = 0;
    double bestError = std::numeric_limits<double>::max();
    // Three points leave up to four poses, so the fourth point decides: each pose projects it, and
    // the smallest squared pixel distance to (mu3, mv3) wins.
    for (int i = 0; i < n; ++i) {
        const double X = Rs[i][0][0] * X3 + Rs[i][0][1] * Y3 + Rs[i][0][2] * Z3 + ts[i][0];
        const double Y = Rs[i][1][0] * X3 + Rs[i][1][1] * Y3 + Rs[i][1][2] * Z3 + ts[i][1];
        const double Z = Rs[i][2][0] * X3 + Rs[i][2][1] * Y3 + Rs[i][2][2] * Z3 + ts[i][2];
        const double u = cx + fx * X / Z;
        const double v = cy + fy * Y / Z;
        const double error = (u - mu3) * (u - mu3) + (v - mv3) * (v - mv3);
        // The first pose is accepted whatever its error, and the strict comparison keeps the
        // earlier pose on a tie.
        if (i == 0 || error < bestError) {
            bestError = error;
            best = i;
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            R[r][c] = Rs[best][r][c];
        t[r] = ts[best][r];
    }
    return true;
}

bool p3p::solve(cv::Mat& R, cv::Mat& tvec, const cv::Mat& opoints, const cv::Mat& ipoints) {
    // readPoint2 and readPoint3 index from the start of the data as one flat array, which needs a
    // matrix without gaps between rows.
    const cv::Mat object = opoints.isContinuous() ? opoints : opoints.clone();
    const cv::Mat image = ipoints.isContinuous() ? ipoints : ipoints.clone();
    // checkVector returns -1 when the layout or depth does not match, so the maximum is the count
    // for whichever precision the matrix has.
    const int count = std::max(object.checkVector(3, CV_32F), object.checkVector(3, CV_64F));
    CV_Assert(count >= 4 && count == std::max(image.checkVector(2, CV_32F), image.checkVector(2, CV_64F)));

    double values[4][5];
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d p = readPoint2(image, i);
        const cv::Point3d X = readPoint3(object, i);
        // Normalised coordinates are turned into pixels because the four-point overload takes
        // pixels and measures its error in them; bearing undoes this step.
        values[i][0] = p.x * fx + cx;
        values[i][1] = p.y * fy + cy;
        values[i][2] = X.x;
        values[i][3] = X.y;
        values[i][4] = X.z;
    }
    double rotation[3][3];
    double translation[3];
    const bool found =
        solve(rotation, translation, values[0][0], values[0][1], values[0][2], values[0][3], values[0][4], values[1][0],
              values[1][1], values[1][2], values[1][3], values[1][4], values[2][0], values[2][1], values[2][2],
              values[2][3], values[2][4], values[3][0], values[3][1], values[3][2], values[3][3], values[3][4]);
    // The Mat header only borrows the local array, so copyTo is needed to give R data that
    // outlives this call.
    cv::Mat(3, 3, CV_64F, rotation).copyTo(R);
    cv::Mat(3, 1, CV_64F, translation).copyTo(tvec);
    return found;
}

// Finds the distances from the camera centre to the three points. The unknowns are reduced to the
// ratios x and y of the first and second distance to the third: x comes from a quartic, y follows
// from x, and the scale is restored at the end. Returns the number of rows of lengths filled. A
// repeated quartic root can fill two equal rows.
int p3p::solve_for_lengths(double lengths[4][3], double distances[3], double cosines[3]) {
    const double p = cosines[0] * 2;
    const double q = cosines[1] * 2;
    const double r = cosines[2] * 2;

    // Dividing by the squared side between points 0 and 1 makes a and b free of scale: doubling
    // all world coordinates leaves the quartic unchanged and doubles only the final lengths.
    const double inv_d22 = 1. / (distances[2] * distances[2]);
    const double a = inv_d22 * (distances[0] * distances[0]);
    const double b = inv_d22 * (distances[1] * distances[1]);

    const double a2 = a * a;
    const double b2 = b * b;
    const double p2 = p * p;
    const double q2 = q * q;
    const double r2 = r * r;
    const double pr = p * r;
    const double pqr = q * pr;

    // Degenerate configurations.
    if (p2 + q2 + r2 - pqr - 1 == 0)
        return 0;

    const double ab = a * b;
    const double a_2 = 2 * a;

    // This equals (a + b - 1)^2 - a * b * r^2. At zero the polynomial is no longer a quartic, and
    // the function reports no solution.
    const double A = -2 * b + b2 + a2 + 1 + ab * (2 - r2) - a_2;
    if (A == 0)
        return 0;

    const double a_4 = 4 * a;

    const double B = q * (-2 * (ab + a2 + 1 - b) + r2 * ab + a_4) + pr * (b - b2 + ab);
    const double C = q2 + b2 * (r2 + p2 - 2) - b * (p2 + pqr) - ab * (r2 + pqr) + (a2 - a_2) * (2 + q2) + 2;
    const double D = pr * (ab - b2 + b) + q * ((p2 - 2) * b + 2 * (ab - a2) + a_4 - 2);
    const double E = 1 + 2 * (b - a - ab) + b2 - b * p2 + a2;

    const double temp = (p2 * (a - 1 + b) + r2 * (a - 1 - b) + pqr - a * pqr);
    // This is the denominator of y. It vanishes when temp does, or when points 0 and 2 coincide
    // and b is zero, and is otherwise positive, so the sign of y is the sign of b1 below.
    const double b0 = b * temp * temp;
    if (b0 == 0)
        return 0;

    double real_roots[4] = {0, 0, 0, 0};
    const int n = solve_deg4(A, B, C, D, E, real_roots[0], real_roots[1], real_roots[2], real_roots[3]);
    if (n == 0)
        return 0;

    int nb_solutions = 0;
    const double r3 = r2 * r;
    const double pr2 = p * r2;
    const double r3q = r3 * q;
    const double inv_b0 = 1. / b0;

    for (int i = 0; i < n; ++i) {
        const double x = real_roots[i];
        // x is a ratio of two distances, so only positive roots describe points in front of the
        // camera along their rays.
        if (x <= 0)
            continue;
        const double x2 = x * x;

        // F is the numerator of y as a function of x, which ties exactly one y to each root
        // instead of leaving a second equation to solve.
        const double F =
            ((1 - a - b) * x2 + (q * a - q) * x + 1 - a + b) *
            (((r3 * (a2 + ab * (2 - r2) - a_2 + b2 - 2 * b + 1)) * x +
              (r3q * (2 * (b - a2) + a_4 + ab * (r2 - 2) - 2) +
               pr2 * (1 + a2 + 2 * (ab - a - b) + r2 * (b - b2) + b2))) *
                 x2 +
             (r3 * (q2 * (1 - 2 * a + a2) + r2 * (b2 - ab) - a_4 + 2 * (a2 - b2) + 2) +
              r * p2 * (b2 + 2 * (ab - b - a) + 1 + a2) + pr2 * q * (a_4 + 2 * (b - ab - a2) - 2 - r2 * b)) *
                 x +
             2 * r3q * (a_2 - b - a2 + ab - 1) + pr2 * (q2 - a_4 + 2 * (a2 - b2) + r2 * b + q2 * (a2 - a_2) + 2) +
             p2 * (p * (2 * (ab - a - b) + a2 + b2 + 1) + 2 * q * r * (b + a_2 - a2 - ab - 1)));
        const double b1 = F;
        if (b1 <= 0)
            continue;

        const double y = inv_b0 * b1;
        // The law of cosines for the side between points 0 and 1, divided by Z squared. With x = y
        // = 1 and r = 1, a 60 degree angle, v is 1 and Z equals distances[2].
        const double v = x2 + y * y - x * y * r;
        if (v <= 0)
            continue;

        const double Z = distances[2] / std::sqrt(v);
        const double X = x * Z;
        const double Y = y * Z;

        lengths[nb_solutions][0] = X;
        lengths[nb_solutions][1] = Y;
        lengths[nb_solutions][2] = Z;
        ++nb_solutions;
    }
    return nb_solutions;
}

// Finds the rotation and translation that best carry the world points onto the rows of M_end in
// the least-squares sense. The rotation comes from a quaternion, so it cannot turn into a
// reflection, even though three points are always coplanar.
bool p3p::align(double M_end[3][3], double X0, double Y0, double Z0, double X1, double Y1, double Z1, double X2,
                double Y2, double Z2, double R[3][3], double T[3]) {
    const double P[3][3] = {{X0, Y0, Z0}, {X1, Y1, Z1}, {X2, Y2, Z2}};
    double cM[3] = {0, 0, 0};
    double cP[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            cM[c] += M_end[k][c] / 3;
            cP[c] += P[k][c] / 3;
        }

    double s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += P[k][i] * M_end[k][j];
            // Covariance of world coordinate i with camera coordinate j. Removing the centroids
            // takes the translation out, so the rotation can be found first. Swapping the indices
            // would give the inverse rotation.
            s[i][j] = sum / 3 - cM[j] * cP[i];
        }

    // Symmetric matrix whose eigenvector for the largest eigenvalue is the wanted quaternion,
    // scalar part first. Both triangles are filled, though jacobi_4x4 works on the upper one.
    double N[16];
    N[0] = s[0][0] + s[1][1] + s[2][2];
    N[5] = s[0][0] - s[1][1] - s[2][2];
    N[10] = s[1][1] - s[2][2] - s[0][0];
    N[15] = s[2][2] - s[0][0] - s[1][1];
    N[1] = N[4] = s[1][2] - s[2][1];
    N[2] = N[8] = s[2][0] - s[0][2];
    N[3] = N[12] = s[0][1] - s[1][0];
    N[6] = N[9] = s[1][0] + s[0][1];
    N[7] = N[13] = s[2][0] + s[0][2];
    N[11] = N[14] = s[2][1] + s[1][2];

    double D[4];
    double U[16];
    jacobi_4x4(N, D, U);

    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (D[i] > D[best])
            best = i;
    // Eigenvectors are columns of U, hence the stride of four. They have unit length, so the
    // quaternion needs no normalising, and its sign does not matter because R holds only products
    // of two components.
    const double q0 = U[0 * 4 + best];
    const double q1 = U[1 * 4 + best];
    const double q2 = U[2 * 4 + best];
    const double q3 = U[3 * 4 + best];

    const double q00 = q0 * q0, q11 = q1 * q1, q22 = q2 * q2, q33 = q3 * q3;
    R[0][0] = q00 + q11 - q22 - q33;
    R[0][1] = 2 * (q1 * q2 - q0 * q3);
    R[0][2] = 2 * (q1 * q3 + q0 * q2);
    R[1][0] = 2 * (q1 * q2 + q0 * q3);
    R[1][1] = q00 + q22 - q11 - q33;
    R[1][2] = 2 * (q2 * q3 - q0 * q1);
    R[2][0] = 2 * (q1 * q3 - q0 * q2);
    R[2][1] = 2 * (q2 * q3 + q0 * q1);
    R[2][2] = q00 + q33 - q11 - q22;

    // Makes the rotated world centroid land on the camera centroid.
    for (int i = 0; i < 3; ++i)
        T[i] = cM[i] - (R[i][0] * cP[0] + R[i][1] * cP[1] + R[i][2] * cP[2]);
    return true;
}

// Each rotation zeroes one off-diagonal element and is accumulated in U. D holds the current
// diagonal, while B holds its value at the start of the sweep and Z the changes made since. The
// diagonal of A is read once and not updated.
bool p3p::jacobi_4x4(double* A, double* D, double* U) {
    double B[4];
    double Z[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        U[i] = 0;
    for (int i = 0; i < 4; ++i) {
        U[i * 4 + i] = 1;
        B[i] = D[i] = A[i * 4 + i];
    }

    // With tau = s / (1 + c) this equals x = c * g - s * h and y = s * g + c * h, written as small
    // corrections to the old values to limit rounding error.
    const auto rotate = [](double& x, double& y, double s, double tau) {
        const double g = x;
        const double h = y;
        x = g - s * (h + g * tau);
        y = h + s * (g - h * tau);
    };

    for (int sweep = 0; sweep < JACOBI_SWEEPS; ++sweep) {
        const double sum =
            std::fabs(A[1]) + std::fabs(A[2]) + std::fabs(A[3]) + std::fabs(A[6]) + std::fabs(A[7]) + std::fabs(A[11]);
        if (sum == 0.0)
            return true;
        // The first three sweeps skip small elements and spend rotations on the large ones; a sum
        // of 8 gives a threshold of 0.1. Later sweeps treat every nonzero element.
        const double threshold = sweep < 3 ? 0.2 * sum / 16. : 0.0;

        for (int i = 0; i < 3; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                double& Aij = A[i * 4 + j];
                const double g = 100.0 * std::fabs(Aij);
                // An element too small to change either diagonal entry, even a hundred times
                // larger, is set to zero, which lets the exact test on sum succeed.
                if (sweep > 3 && std::fabs(D[i]) + g == std::fabs(D[i]) && std::fabs(D[j]) + g == std::fabs(D[j])) {
                    Aij = 0.0;
                } else if (std::fabs(Aij) > threshold) {
                    double h = D[j] - D[i];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = Aij / h;
                    } else {
                        const double theta = 0.5 * h / Aij;
                        // t is the tangent of the smaller of the two possible angles, at most 45
                        // degrees. For D[i] = D[j] = 2 and Aij = 1, theta is 0 and t is 1, so the
                        // diagonal becomes 1 and 3.
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0)
                            t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * Aij;
                    Z[i] -= h;
                    Z[j] += h;
                    D[i] -= h;
                    D[j] += h;
                    Aij = 0.0;
                    // The three loops cover k before i, between i and j, and after j, with indices
                    // ordered so that only the upper triangle is touched.
                    for (int k = 0; k < i; ++k)
                        rotate(A[k * 4 + i], A[k * 4 + j], s, tau);
                    for (int k = i + 1; k < j; ++k)
                        rotate(A[i * 4 + k], A[k * 4 + j], s, tau);
                    for (int k = j + 1; k < 4; ++k)
                        rotate(A[i * 4 + k], A[j * 4 + k], s, tau);
                    for (int k = 0; k < 4; ++k)
                        rotate(U[k * 4 + i], U[k * 4 + j], s, tau);
                }
            }
        }
        // Rebuilding D from the sweep's summed changes keeps rounding errors of the single updates
        // from piling up.
        for (int i = 0; i < 4; ++i) {
            B[i] += Z[i];
            D[i] = B[i];
            Z[i] = 0.0;
        }
    }
    return false;
}

}  // namespace OE::Localizer
