/*
 * Fits a camera pose to landmark measurements by minimising weighted reprojection errors while the
 * landmark positions stay fixed. The Huber fit of EstimatePose runs Eigen's Levenberg-Marquardt in
 * single precision; the other fits go through ceres in double precision. Both work on the
 * angle-axis rotation followed by the translation, except the translation-only fit, which keeps
 * the rotation. EstimatePose and the gravity variant finish by recomputing squared errors and
 * then, on request, clearing inlier flags from them, while the attitude and translation-only
 * variants leave the measurements as they are.
 */
#include "src/OE/Multiview/PoseEstimator.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <cmath>
#include <functional>
#include <memory>
#include <unsupported/Eigen/LevenbergMarquardt>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Rotation.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"

namespace OE {

namespace {

constexpr int LANDMARK_BUNDLED = 2;
constexpr int LANDMARK_LOADED = 3;
// Each block gives two residuals, so three blocks are the fewest that match the six pose
// parameters.
constexpr int MIN_REPROJECTION_BLOCKS = 3;
// Multiplies the residual itself, so its effect on the cost is squared. ATTITUDE_WEIGHT_PER_BLOCK
// sits in a ScaledLoss and multiplies the squared residual, so the two numbers are not directly
// comparable.
constexpr double GRAVITY_WEIGHT_PER_BLOCK = 10.0;
constexpr double ATTITUDE_WEIGHT_PER_BLOCK = 10000.0;
constexpr float LM_TOLERANCE = 3.4526698e-4f;
constexpr float LM_FACTOR = 100.0f;
constexpr float SMALLEST_NORMAL_FLOAT = 1.1754944e-38f;

// Dereferences the landmark, so an inlier measurement given to the ceres fits must have one.
// Landmarks in other states are left out of those fits even when the measurement is an inlier.
bool usable(const Measurement& m) {
    return m.landmark->status == LANDMARK_BUNDLED || m.landmark->status == LANDMARK_LOADED;
}

// Projection of a camera-frame point with the camera's radial distortion,
// minus the centred observation, weighted. A point at depth 0 gives a
// non-finite residual, which ceres takes as a failed evaluation of the step.
template <typename T>
void projectResidual(const T* p, const double* centred, double weight, const Camera& camera, T* residual) {
    const T x = p[0] / p[2];
    const T y = p[1] / p[2];
    T d = T(1);
    if (camera.hasDistortion) {
        const T r2 = x * x + y * y;
        d = T(1) + camera.distortion[0] * r2 + camera.distortion[1] * r2 * r2;
    }
    residual[0] = weight * (camera.focalLength[0] * d * x - centred[0]);
    residual[1] = weight * (camera.focalLength[1] * d * y - centred[1]);
}

struct ReprojectionError {
    ReprojectionError(const Eigen::Vector3d& X, const Eigen::Vector2d& c, double w, const Camera& cam)
        : point{X[0], X[1], X[2]}, centred{c[0], c[1]}, weight(w), camera(cam) {}

    template <typename T>
    bool operator()(const T* const pose, T* residual) const {
        const T X[3] = {T(point[0]), T(point[1]), T(point[2])};
        T p[3];
        ceres::AngleAxisRotatePoint(pose, X, p);
        for (int i = 0; i < 3; ++i)
            p[i] += pose[3 + i];
        projectResidual(p, centred, weight, camera, residual);
        return true;
    }

    double point[3];
    double centred[2];
    double weight;
    Camera camera;
};

// The caller applies the rotation once, which leaves three unknowns and makes the camera-frame
// point linear in them.
struct ReprojectionErrorTranslationOnly {
    ReprojectionErrorTranslationOnly(const Eigen::Vector3d& P, const Eigen::Vector2d& c, double w, const Camera& cam)
        : rotated{P[0], P[1], P[2]}, centred{c[0], c[1]}, weight(w), camera(cam) {}

    template <typename T>
    bool operator()(const T* const translation, T* residual) const {
        T p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = T(rotated[i]) + translation[i];
        projectResidual(p, centred, weight, camera, residual);
        return true;
    }

    double rotated[3];
    double centred[2];
    double weight;
    Camera camera;
};

// For a unit gravity vector this is one minus the cosine between it and the world's (0, -1, 0)
// turned into the camera: 0 when aligned, the weight at 90 degrees, twice the weight when
// opposite. A turn about the vertical does not change it, so the heading is left to the landmarks.
struct GravityDirectionError {
    GravityDirectionError(const Eigen::Vector3d& g, double w) : gravity{g[0], g[1], g[2]}, weight(w) {}

    template <typename T>
    bool operator()(const T* const pose, T* residual) const {
        const T down[3] = {T(0), T(-1), T(0)};
        T seen[3];
        ceres::AngleAxisRotatePoint(pose, down, seen);
        residual[0] = weight * (T(1) - (gravity[0] * seen[0] + gravity[1] * seen[1] + gravity[2] * seen[2]));
        return true;
    }

    double gravity[3];
    double weight;
};

// Quaternions in ceres' order (w, x, y, z).
struct RelativeAttitudeError {
    // The residual vanishes when the pose rotation times b times a is the identity, so the two
    // quaternions together state the expected rotation as the inverse of b * a.
    RelativeAttitudeError(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b)
        : qA{a.w(), a.x(), a.y(), a.z()}, qB{b.w(), b.x(), b.y(), b.z()} {}

    template <typename T>
    bool operator()(const T* const pose, T* residual) const {
        T q[4];
        ceres::AngleAxisToQuaternion(pose, q);
        const T b[4] = {T(qB[0]), T(qB[1]), T(qB[2]), T(qB[3])};
        const T a[4] = {T(qA[0]), T(qA[1]), T(qA[2]), T(qA[3])};
        T qb[4];
        T qba[4];
        ceres::QuaternionProduct(q, b, qb);
        ceres::QuaternionProduct(qb, a, qba);
        ceres::QuaternionToAngleAxis(qba, residual);
        return true;
    }

    double qA[4];
    double qB[4];
};

Eigen::Vector2d centredObservation(const Measurement& m, const Camera& camera) {
    return m.keypoint.positionLevel0 - camera.principalPoint;
}

// Returns a new object that the receiver has to own. Null means plain squared error to ceres; it
// is the answer for a threshold of zero or less and for a loss value other than Cauchy and Huber.
ceres::LossFunction* robustLoss(PoseEstimator::LossType loss, double threshold) {
    if (threshold <= 0.0)
        return nullptr;
    if (loss == PoseEstimator::Cauchy)
        return new ceres::CauchyLoss(threshold);
    if (loss == PoseEstimator::Huber)
        return new ceres::HuberLoss(threshold);
    return nullptr;
}

// Solves the problem in place; false when ceres reports no usable solution
// or leaves non-finite parameters.
bool solve(ceres::Problem& problem, double* parameters, int size, int iterations) {
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = iterations;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Running out of iterations still counts as usable, so a small iteration limit does not by
    // itself turn into a failure.
    if (!summary.IsSolutionUsable())
        return false;
    for (int i = 0; i < size; ++i)
        if (!std::isfinite(parameters[i]))
            return false;
    return true;
}

// The flat array that ceres updates in place. The problem keeps a pointer to values, so the block
// has to stay alive and unmoved until the solve is over.
struct PoseBlock {
    explicit PoseBlock(const Pose& start) {
        const Eigen::Vector3d w = start.GetRotation();
        const Eigen::Vector3d& t = start.Translation();
        for (int i = 0; i < 3; ++i) {
            values[i] = w[i];
            values[3 + i] = t[i];
        }
    }
    Pose pose() const {
        return Pose(Eigen::Vector3d(values[0], values[1], values[2]), Eigen::Vector3d(values[3], values[4], values[5]));
    }
    double values[6];
};

// Takes a factory because each block gets its own loss object, which the problem then owns and
// deletes together with the cost. Callers use the returned count to judge whether there is enough
// data or to scale an extra constraint.
int addReprojectionBlocks(ceres::Problem& problem, PoseBlock& block, const Camera& camera,
                          const Measurements& measurements, const std::function<ceres::LossFunction*()>& loss) {
    int added = 0;
    for (const Measurement& m : measurements) {
        if (!m.inlier || !usable(m))
            continue;
        auto* cost = new ceres::AutoDiffCostFunction<ReprojectionError, 2, 6>(
            new ReprojectionError(m.landmark->position, centredObservation(m, camera), m.keypoint.invScale, camera));
        problem.AddResidualBlock(cost, loss(), block.values);
        ++added;
    }
    return added;
}

// Needs current squared errors, so ComputeReprojectionErrors must run first. Flags are cleared
// here but not set again; a threshold of 4 drops squared errors above 16.
void markOutliers(Measurements& measurements, double threshold, bool mark) {
    if (threshold <= 0.0 || !mark)
        return;
    const double limit = threshold * threshold;
    for (Measurement& m : measurements)
        if (m.inlier && m.squaredError > limit)
            m.inlier = false;
}

struct ReprojectionTermF {
    Eigen::Vector3f point;
    Eigen::Vector2f observation;  // weighted, centred
    float weight;
    Eigen::Vector2f focal;  // weighted
    bool robust;
    float k;
    float k2;
};

struct PoseLMFunctor : Eigen::DenseFunctor<float> {
    // The base class is initialised before terms, so t.size() is read while t still holds its
    // elements. Each term adds two values against the 6 parameters.
    explicit PoseLMFunctor(std::vector<ReprojectionTermF> t)
        : Eigen::DenseFunctor<float>(6, static_cast<int>(2 * t.size())), terms(std::move(t)) {}

    struct Projection {
        Eigen::Vector3f p;
        float s;
        float xn;
        float yn;
        Eigen::Vector2f r;
        float c;  // Huber factor, 1 inside the threshold
    };

    // Serves both the values and the Jacobian, so the two agree on the residual and the Huber
    // factor at a given pose.
    Projection project(const ReprojectionTermF& term, const Eigen::Matrix3f& R, const Eigen::Vector3f& t) const {
        Projection out;
        out.p = R * term.point + t;
        out.s = out.p.z() == 0.0f ? 1.0f : 1.0f / out.p.z();
        out.xn = out.p.x() * out.s;
        out.yn = out.p.y() * out.s;
        out.r =
            Eigen::Vector2f(term.focal[0] * out.xn - term.observation[0], term.focal[1] * out.yn - term.observation[1]);
        out.c = 1.0f;
        const float norm2 = out.r.squaredNorm();
        // Scaling by sqrt(k / norm) turns the squared residual into k * norm, which grows
        // linearly. With k = 4 and a residual of (6, 8) the norm is 10, the factor about 0.632 and
        // the squared value 40 instead of 100.
        if (term.robust && norm2 > term.k2)
            out.c = std::sqrt(std::max(term.k / std::sqrt(norm2), SMALLEST_NORMAL_FLOAT));
        return out;
    }

    int operator()(const InputType& x, ValueType& fvec) const {
        Eigen::Matrix3f R;
        Rodrigues<float>(Eigen::Vector3f(x.head<3>()), R);
        const Eigen::Vector3f t = x.tail<3>();
        for (std::size_t i = 0; i < terms.size(); ++i) {
            const Projection q = project(terms[i], R, t);
            fvec.segment<2>(static_cast<Eigen::Index>(2 * i)) = q.c * q.r;
        }
        return 0;
    }

    // Treats the Huber factor as a constant: it scales the rows, but its own change with the pose
    // is not differentiated. Columns 0 to 2 are the rotation and 3 to 5 the translation, as in x.
    int df(const InputType& x, JacobianType& fjac) const {
        Eigen::Matrix3f R;
        Eigen::Matrix<float, 3, 9> dR;
        Rodrigues<float>(Eigen::Vector3f(x.head<3>()), R, &dR);
        const Eigen::Vector3f t = x.tail<3>();
        for (std::size_t i = 0; i < terms.size(); ++i) {
            const ReprojectionTermF& term = terms[i];
            const Projection q = project(term, R, t);
            const float fx = term.focal[0];
            const float fy = term.focal[1];
            const Eigen::Index row = static_cast<Eigen::Index>(2 * i);
            for (int k = 0; k < 3; ++k) {
                // Row k of the derivative holds dR/dw_k row by row.
                Eigen::Matrix3f Dk;
                for (int e = 0; e < 9; ++e)
                    Dk(e / 3, e % 3) = dR(k, e);
                const Eigen::Vector3f D = Dk * term.point;
                // Quotient rule for X / Z: the change is (dX - xn * dZ) / Z, with s standing for 1
                // / Z.
                fjac(row, k) = q.c * (D.x() - q.xn * D.z()) * q.s * fx;
                fjac(row + 1, k) = q.c * (D.y() - q.yn * D.z()) * q.s * fy;
            }
            // A step along x shifts the horizontal residual by fx / Z and leaves the vertical one
            // alone. A step along z changes both in proportion to xn and yn.
            fjac(row, 3) = q.c * fx * q.s;
            fjac(row, 4) = 0.0f;
            fjac(row, 5) = q.c * -fx * q.s * q.xn;
            fjac(row + 1, 3) = 0.0f;
            fjac(row + 1, 4) = q.c * fy * q.s;
            fjac(row + 1, 5) = q.c * -fy * q.s * q.yn;
        }
        return 0;
    }

    std::vector<ReprojectionTermF> terms;
};

// Each measurement becomes a term whatever its inlier flag or landmark status, so each needs a
// landmark. The fit runs in float, so even a pose that was not improved comes back rounded to
// float.
Pose estimateHuber(const Camera& camera, const Measurements& measurements, const Pose& start, double threshold,
                   int iterations) {
    const float k = static_cast<float>(threshold);
    std::vector<ReprojectionTermF> terms;
    terms.reserve(measurements.size());
    const Eigen::Vector2f principal = camera.principalPoint.cast<float>();
    for (const Measurement& m : measurements) {
        const float w = static_cast<float>(m.keypoint.invScale);
        const Eigen::Vector2f observed = m.keypoint.positionLevel0.cast<float>();
        terms.push_back(ReprojectionTermF{m.landmark->position.cast<float>(), w * (observed - principal), w,
                                          w * camera.focalLength.cast<float>(), k > 0.0f, k, k * k});
    }
    Eigen::VectorXf x(6);
    x.head<3>() = start.GetRotation().cast<float>();
    x.tail<3>() = start.Translation().cast<float>();
    const Eigen::VectorXf initial = x;

    PoseLMFunctor functor(std::move(terms));
    Eigen::LevenbergMarquardt<PoseLMFunctor> lm(functor);
    lm.setFactor(LM_FACTOR);
    // Limits evaluations of the functor, not accepted steps: the evaluation at the start and
    // rejected trials count as well.
    lm.setMaxfev(iterations);
    lm.setFtol(LM_TOLERANCE);
    lm.setXtol(LM_TOLERANCE);
    lm.setGtol(0.0f);
    lm.setEpsilon(0.0f);
    lm.setExternalScaling(false);
    // Fewer than three measurements give fewer than six values, which the solver refuses, so the
    // start comes back. This matches the effect of MIN_REPROJECTION_BLOCKS in the ceres fits.
    const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(x);
    // Refused input leaves x as it was; a user stop or a non-finite result
    // is not a pose to keep.
    if (status == Eigen::LevenbergMarquardtSpace::UserAsked || !x.allFinite())
        x = initial;
    const Eigen::Vector3d w = x.head<3>().cast<double>();
    const Eigen::Vector3d t = x.tail<3>().cast<double>();
    return Pose(w, t);
}

}  // namespace

// Outliers are skipped and keep their last squaredError. The error is weighted by the inverse
// scale: 8 level-0 pixels at an invScale of 0.25 count as 2 and are stored as 4, the unit
// markOutliers compares in.
void PoseEstimator::ComputeReprojectionErrors(const Camera& camera, Measurements& measurements, const Pose& pose) {
    Eigen::Matrix3d R;
    Rodrigues<double>(pose.GetRotation(), R);
    const Eigen::Vector3d& t = pose.Translation();
    for (Measurement& m : measurements) {
        if (!m.inlier)
            continue;
        const Eigen::Vector3d p = R * m.landmark->position + t;
        const double s = p.z() == 0.0 ? 1.0 : 1.0 / p.z();
        const Eigen::Vector2d c = centredObservation(m, camera);
        const double w = m.keypoint.invScale;
        const double e0 = w * (camera.focalLength[0] * p.x() * s - c[0]);
        const double e1 = w * (camera.focalLength[1] * p.y() * s - c[1]);
        m.squaredError = e0 * e0 + e1 * e1;
    }
}

Pose PoseEstimator::EstimatePose(const Camera& camera, Measurements& measurements, const Pose& start, double threshold,
                                 LossType loss, int iterations, bool mark) {
    Pose result = start;
    if (loss == Huber) {
        result = estimateHuber(camera, measurements, start, threshold, iterations);
    } else {
        PoseBlock block(start);
        ceres::Problem problem;
        // A loss other than Cauchy becomes a value robustLoss does not know, which gives plain
        // least squares.
        const LossType chosen = loss == Cauchy ? Cauchy : static_cast<LossType>(-1);
        const int added =
            addReprojectionBlocks(problem, block, camera, measurements, [&] { return robustLoss(chosen, threshold); });
        if (added >= MIN_REPROJECTION_BLOCKS && solve(problem, block.values, 6, iterations))
            result = block.pose();
    }
    // Also runs after a failed or skipped solve, then with the start pose, so the inliers' errors
    // belong to the returned pose.
    ComputeReprojectionErrors(camera, measurements, result);
    markOutliers(measurements, threshold, mark);
    return result;
}

Pose PoseEstimator::EstimatePoseWithGravityConstraint(const Camera& camera, Measurements& measurements,
                                                      const Pose& start, const Eigen::Vector3d& gravity,
                                                      double threshold, int iterations, bool mark) {
    Pose result = start;
    PoseBlock block(start);
    ceres::Problem problem;
    const int added =
        addReprojectionBlocks(problem, block, camera, measurements, [&] { return robustLoss(Cauchy, threshold); });
    if (added >= MIN_REPROJECTION_BLOCKS) {
        // Added once the count is known, since the weight grows with it: 20 blocks give 200. It
        // has no robust loss, so a large tilt is not discounted as an outlier would be.
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<GravityDirectionError, 1, 6>(
                                     new GravityDirectionError(gravity, GRAVITY_WEIGHT_PER_BLOCK * added)),
                                 nullptr, block.values);
        if (solve(problem, block.values, 6, iterations))
            result = block.pose();
    }
    ComputeReprojectionErrors(camera, measurements, result);
    markOutliers(measurements, threshold, mark);
    return result;
}

// Leaves squared errors and inlier flags untouched, so after this call they still describe
// whichever pose they were last computed for.
Pose PoseEstimator::EstimatePoseWithAttitudeConstraint(Measurements& measurements, const Pose& start,
                                                       const FrameData& frame, const Keyframe& keyframe,
                                                       double threshold, LossType loss, int iterations, bool) {
    const Camera& camera = frame.camera;
    PoseBlock block(start);
    ceres::Problem problem;
    const int added = addReprojectionBlocks(problem, block, camera, measurements, [&] {
        return new ceres::ScaledLoss(robustLoss(loss, threshold), 1.0, ceres::TAKE_OWNERSHIP);
    });
    // The frame's attitude relative to the keyframe's. Together with qB it asks for the rotation
    // frame attitude inverse * keyframe attitude * keyframe rotation, so a rotation of the
    // reference that both attitudes share cancels out.
    const Eigen::Quaterniond qA = keyframe.frame.attitude.conjugate() * frame.attitude;
    const Eigen::Quaterniond qB = keyframe.pose.Quaternion().conjugate();
    // The weight multiplies the squared angle: with 20 blocks it is 200000, so a deviation of 0.01
    // radians adds 20 to the squared sum.
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<RelativeAttitudeError, 3, 6>(new RelativeAttitudeError(qA, qB)),
        new ceres::ScaledLoss(nullptr, ATTITUDE_WEIGHT_PER_BLOCK * added, ceres::TAKE_OWNERSHIP), block.values);
    if (!solve(problem, block.values, 6, iterations))
        return start;
    return block.pose();
}

Pose PoseEstimator::EstimatePoseTranslationOnly(const Camera& camera, const Measurements& measurements,
                                                const Pose& start, double threshold, LossType loss, int iterations,
                                                bool useAll) {
    double translation[3] = {start.Translation()[0], start.Translation()[1], start.Translation()[2]};
    const Eigen::Matrix3d& R0 = start.rotationMatrix;
    ceres::Problem problem;
    // One loss serves every block. The problem deletes a shared loss once; it
    // owns it from the first block on, so without blocks it is ours to free.
    std::unique_ptr<ceres::LossFunction> unowned(robustLoss(loss, threshold));
    ceres::LossFunction* const shared = unowned.get();
    for (const Measurement& m : measurements) {
        // useAll overrides the inlier flag but not the landmark status.
        if ((!useAll && !m.inlier) || !usable(m))
            continue;
        problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<ReprojectionErrorTranslationOnly, 2, 3>(
                new ReprojectionErrorTranslationOnly(R0 * m.landmark->position, centredObservation(m, camera),
                                                     m.keypoint.invScale, camera)),
            shared, translation);
        // The first added block hands the loss over to the problem. Later calls release a pointer
        // that is already empty, which does nothing.
        static_cast<void>(unowned.release());
    }
    const Eigen::Vector3d rotation = start.GetRotation();
    if (!solve(problem, translation, 3, iterations))
        return Pose(rotation, start.Translation());
    return Pose(rotation, Eigen::Vector3d(translation[0], translation[1], translation[2]));
}

// The first fit clears squared errors above 16 and supplies the start of the second, which clears
// those above 0.25. A flag cleared by the first stays cleared, because the second measures and
// tests just the remaining inliers.
Pose PoseEstimator::EstimatePosePTAM(const Camera& camera, Measurements& measurements, const Pose& start) {
    const Pose coarse = EstimatePose(camera, measurements, start, 4.0, Huber, 5, true);
    return EstimatePose(camera, measurements, coarse, 0.5, Huber, 5, true);
}

}  // namespace OE
