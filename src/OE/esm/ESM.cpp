/*
 * Aligns two grey images by repeated least squares. A round samples the second image at the
 * current estimate, takes the difference from the first as residual, averages the gradients of
 * both images and solves the normal equations for a correction. The camera functions share
 * estimateRotation and get their warp from ESMCameraTransform; the translation and patch functions
 * solve for a 2-D shift themselves. Samples outside the image carry a marker value that keeps them
 * out of the sums.
 */
#include "src/OE/esm/ESM.h"

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Image/Patch.h"
#include "src/OE/esm/ESMCameraTransform.h"

namespace OE::ESM {

namespace {

using ESMConstants::INVALID_SAMPLE;
using ESMConstants::VALID_SUM_LIMIT;

// Bilinear sample, blended in T; positions whose truncated corner leaves the
// image are INVALID_SAMPLE. Truncation toward zero makes (-1, 0) extrapolate.
template <class T>
T sample(const Image<unsigned char, 1>& image, double u, double v) {
    const int x0 = static_cast<int>(u);
    const int y0 = static_cast<int>(v);
    // The right and lower neighbours are read as well, so x0 may be at most width - 2 and y0 at
    // most height - 2.
    if (x0 < 0 || y0 < 0 || x0 >= image.width - 1 || y0 >= image.height - 1)
        return static_cast<T>(INVALID_SAMPLE);
    const T fx = static_cast<T>(u - x0);
    const T fy = static_cast<T>(v - y0);
    const unsigned char* top = image.Row(y0) + x0;
    const unsigned char* bottom = image.Row(y0 + 1) + x0;
    const T upper = top[0] + fx * (top[1] - top[0]);
    const T lower = bottom[0] + fx * (bottom[1] - bottom[0]);
    return upper + fy * (lower - upper);
}

using MatrixXfRow = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// One sum checks a pixel and the four neighbours its gradient needs. This relies on a single
// INVALID_SAMPLE lifting the sum above the limit, while five white pixels (1275) must not. Callers
// keep x and y one pixel away from the edge.
bool fiveValid(const MatrixXfRow& w, int x, int y) {
    return w(y, x) + w(y, x - 1) + w(y, x + 1) + w(y - 1, x) + w(y + 1, x) <= VALID_SUM_LIMIT;
}

// Tukey's c^2 from the median squared residual of about 100 subsampled pixels.
float tukeyC2(const MatrixXfRow& warped, const MatrixXfRow& reference, int step) {
    std::vector<float> squares;
    for (int y = 1; y < reference.rows() - 1; y += step)
        for (int x = 1; x < reference.cols() - 1; x += step) {
            if (warped(y, x) > VALID_SUM_LIMIT)
                continue;
            const float r = warped(y, x) - reference(y, x);
            squares.push_back(r * r);
        }
    // No overlap at the sampled positions leaves no median to take.
    if (squares.empty())
        return ESMConstants::MIN_TUKEY_C2;
    // nth_element puts just the middle value in place, which is cheaper than sorting; for an even
    // count it is the upper of the two middle values.
    const auto middle = squares.begin() + static_cast<std::ptrdiff_t>(squares.size() / 2);
    std::nth_element(squares.begin(), middle, squares.end());
    // A median squared residual of 4 gives about 4 * 2.198 * 21.95 = 193, so residuals up to about
    // 13.9 keep some weight. The lower bound matters for images that match: with c2 at 0, no pixel
    // would pass the r * r < c2 test in estimateRotation.
    const float c2 = static_cast<float>(*middle * (1.4826022185056023 * 1.4826022185056023)) * 21.9501629f;
    return std::max(c2, ESMConstants::MIN_TUKEY_C2);
}

// Where the homography sends the point (0, 0); estimateRotation uses its movement to decide when
// to stop.
Eigen::Vector2f origin(const Eigen::Matrix3f& h) { return h.col(2).head<2>() / h(2, 2); }

template <class P>
P estimateRotation(const Camera& camera1, const Camera& camera2, const Image<unsigned char, 1>& image1,
                   const Image<unsigned char, 1>& image2) {
    ESMCameraTransform<P> transform(camera1, camera2);
    const int w = image1.width;
    const int h = image1.height;
    // Gradients need both neighbours, so an image without interior pixels yields the zero
    // estimate.
    if (w < 3 || h < 3)
        return P::Zero();
    MatrixXfRow reference(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reference(y, x) = image1.Row(y)[x];
    // Plain neighbour differences of the fixed image, computed once as they do not change between
    // rounds. The edge stays zero and is not visited later.
    MatrixXfRow refGx = MatrixXfRow::Zero(h, w);
    MatrixXfRow refGy = MatrixXfRow::Zero(h, w);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            refGx(y, x) = reference(y, x + 1) - reference(y, x - 1);
            refGy(y, x) = reference(y + 1, x) - reference(y - 1, x);
        }
    // Gives roughly 100 samples: 640 x 480 gives sqrt(3072) = 55, and small images fall back to 1.
    const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(w) * static_cast<float>(h) / 100.0f)));

    MatrixXfRow warped(h, w);
    constexpr int N = P::RowsAtCompileTime;
    for (int iteration = 0;; ++iteration) {
        const Eigen::Matrix3f& H = transform.homography;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The homography works on pixel centres, so 0.5 is added before the mapping and
                // taken off again for sample(), which counts from whole pixel indices.
                const Eigen::Vector3f q = H * Eigen::Vector3f(x + 0.5f, y + 0.5f, 1.0f);
                warped(y, x) = sample<float>(image2, q.x() / q.z() - 0.5, q.y() / q.z() - 0.5);
            }
        const float c2 = tukeyC2(warped, reference, step);

        Eigen::Matrix<float, N, N> jtj = Eigen::Matrix<float, N, N>::Zero();
        P jtr = P::Zero();
        for (int x = 1; x <= w - 2; ++x)
            for (int y = 1; y <= h - 2; ++y) {
                if (!fiveValid(warped, x, y))
                    continue;
                // The factor 0.25 is 1/2 for a difference over two pixels times 1/2 for averaging
                // the gradients of the two images.
                const Eigen::Vector2f g(0.25f * (refGx(y, x) + warped(y, x + 1) - warped(y, x - 1)),
                                        0.25f * (refGy(y, x) + warped(y + 1, x) - warped(y - 1, x)));
                P j = transform.GetJacobian(Eigen::Vector2f(x + 0.5f, y + 0.5f), g);
                float r = warped(y, x) - reference(y, x);
                // Tukey weight: large residuals such as moving objects drop out entirely. It
                // scales both j and r, so a pixel enters the sums with rho squared; at r * r = c2
                // / 2 that is 0.25.
                const float rho = r * r < c2 ? 1.0f - r * r / c2 : 0.0f;
                j *= rho;
                r *= rho;
                jtj += j * j.transpose();
                jtr += j * r;
            }
        const P delta = jtj.ldlt().solve(jtr);
        // The homography is derived from the parameters, so UpdateHomography has to follow before
        // the next warp. The old one is copied first for the stop test.
        transform.warpParameters -= delta;
        const Eigen::Matrix3f previous = transform.homography;
        transform.UpdateHomography();
        // Ends at the iteration limit or once the mapped origin barely moves. The last correction
        // is already included in the result.
        if (iteration + 1 >= ESMConstants::MAX_ITERATIONS ||
            (origin(previous) - origin(transform.homography)).squaredNorm() <= ESMConstants::STOP_SQUARED_SHIFT)
            break;
    }
    return transform.warpParameters;
}

Pose poseOf(const Eigen::Vector3f& rotation) { return Pose(rotation.cast<double>(), Eigen::Vector3d::Zero()); }

}  // namespace

Pose EstimateCameraRotation(const Camera& camera1, const Camera& camera2, const Image<unsigned char, 1>& image1,
                            const Image<unsigned char, 1>& image2) {
    return poseOf(estimateRotation<Eigen::Vector3f>(camera1, camera2, image1, image2));
}

std::pair<Pose, double> EstimateCameraRotationScale(const Camera& camera1, const Camera& camera2,
                                                    const Image<unsigned char, 1>& image1,
                                                    const Image<unsigned char, 1>& image2) {
    const Eigen::Vector4f p = estimateRotation<Eigen::Vector4f>(camera1, camera2, image1, image2);
    // The fourth parameter is the logarithm of the scale: 0 means 1, and the exponential keeps the
    // scale positive.
    return {poseOf(p.head<3>()), std::exp(static_cast<double>(p[3]))};
}

Eigen::Vector2d EstimateTranslation(const Image<unsigned char, 1>& image1, const Image<unsigned char, 1>& image2) {
    const int w = image1.width;
    const int h = image1.height;
    if (w < 3 || h < 3)
        return Eigen::Vector2d::Zero();
    const Eigen::Vector2d centre(w / 2.0, h / 2.0);
    // t is where the first image's centre lies in the second. It starts at no shift, and the
    // centre is subtracted again on return.
    Eigen::Vector2d t = centre;
    Eigen::MatrixXd warped(h, w);
    // Runs the full number of rounds; there is no early stop and no outlier weighting here.
    for (int iteration = 0; iteration < ESMConstants::MAX_ITERATIONS; ++iteration) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                warped(y, x) = sample<double>(image2, t.x() - w / 2.0 + x, t.y() - h / 2.0 + y);
        Eigen::Matrix2d jtj = Eigen::Matrix2d::Zero();
        Eigen::Vector2d jtr = Eigen::Vector2d::Zero();
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                // The same neighbourhood test as fiveValid, in double.
                const double sum =
                    warped(y, x) + warped(y, x - 1) + warped(y, x + 1) + warped(y - 1, x) + warped(y + 1, x);
                if (sum > VALID_SUM_LIMIT)
                    continue;
                const unsigned char* row = image1.Row(y);
                // Differences of unsigned char are computed as int, so falling edges keep their
                // negative sign.
                const Eigen::Vector2d g(
                    0.25 * ((row[x + 1] - row[x - 1]) + warped(y, x + 1) - warped(y, x - 1)),
                    0.25 * ((image1.Row(y + 1)[x] - image1.Row(y - 1)[x]) + warped(y + 1, x) - warped(y - 1, x)));
                const double r = warped(y, x) - row[x];
                jtj += g * g.transpose();
                jtr += g * r;
            }
        t -= jtj.ldlt().solve(jtr);
    }
    return t - centre;
}

Eigen::Vector2d EstimatePatchCentreSubpixel(const Patch& patch, const Image<unsigned char, 1>& image,
                                            const Eigen::Vector2d& centre, double radius, int iterations,
                                            double* score) {
    constexpr int S = PatchConstants::SIZE;
    Eigen::Matrix<float, S, S, Eigen::RowMajor> t;
    // The template has its mean removed, and the window loses its own mean m in the residual, so a
    // uniform brightness change does not pull the estimate.
    for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i)
            t(j, i) = static_cast<float>(patch.pixels[j * S + i] - patch.mean);
    Eigen::Matrix<float, S, S, Eigen::RowMajor> window;
    // Fills `window` around c and returns the count and mean of the samples inside the image.
    // Marked samples stay in `window`, so its users must check for them.
    auto sampleWindow = [&](const Eigen::Vector2d& c) {
        int valid = 0;
        double sum = 0.0;
        for (int j = 0; j < S; ++j)
            for (int i = 0; i < S; ++i) {
                window(j, i) = sample<float>(image, c.x() - PatchConstants::HALF + i, c.y() - PatchConstants::HALF + j);
                if (window(j, i) != INVALID_SAMPLE) {
                    ++valid;
                    sum += window(j, i);
                }
            }
        // With no valid sample the mean is 0, which avoids a division by zero.
        return std::pair{valid, valid > 0 ? sum / valid : 0.0};
    };

    Eigen::Vector2d c = centre;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const double m = sampleWindow(c).second;
        Eigen::Matrix2d jtj = Eigen::Matrix2d::Zero();
        Eigen::Vector2d jtr = Eigen::Vector2d::Zero();
        // The patch's outer ring serves just as neighbours for the gradients.
        for (int j = 1; j < S - 1; ++j)
            for (int i = 1; i < S - 1; ++i) {
                const double sum =
                    double{window(j, i)} + window(j, i - 1) + window(j, i + 1) + window(j - 1, i) + window(j + 1, i);
                if (sum > VALID_SUM_LIMIT)
                    continue;
                const Eigen::Vector2d g(
                    0.25 * (double{window(j, i + 1)} - window(j, i - 1) + t(j, i + 1) - t(j, i - 1)),
                    0.25 * (double{window(j + 1, i)} - window(j - 1, i) + t(j + 1, i) - t(j - 1, i)));
                const double r = (window(j, i) - m) - t(j, i);
                jtj += g * g.transpose();
                jtr += g * r;
            }
        c -= jtj.ldlt().solve(jtr);
        // Keeps the estimate within `radius` of the start by pulling it back along its own
        // direction: an offset of (3, 4) with radius 2.5 becomes (1.5, 2). The next round
        // continues from there.
        const Eigen::Vector2d offset = c - centre;
        if (offset.squaredNorm() > radius * radius)
            c = centre + radius * offset / offset.norm();
    }

    if (score != nullptr) {
        // Sampled again because the last correction moved c after the window was filled; with zero
        // iterations it has not been filled at all.
        const auto [valid, m] = sampleWindow(c);
        // A window reaching outside the image has no meaningful correlation.
        if (valid < S * S) {
            *score = 0.0;
        } else {
            const float mean = static_cast<float>(m);
            float cross = 0.0f;
            float templateSquares = 0.0f;
            float windowSquares = 0.0f;
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i) {
                    const float d = window(j, i) - mean;
                    cross += t(j, i) * d;
                    templateSquares += t(j, i) * t(j, i);
                    windowSquares += d * d;
                }
            // A flat patch or window has no variation and a cross sum of 0. Using 1 instead avoids
            // 0 / 0 and gives a score of 0.
            if (templateSquares == 0.0f)
                templateSquares = 1.0f;
            if (windowSquares == 0.0f)
                windowSquares = 1.0f;
            *score = cross / std::sqrt(templateSquares * windowSquares);
        }
    }
    return c;
}

}  // namespace OE::ESM
