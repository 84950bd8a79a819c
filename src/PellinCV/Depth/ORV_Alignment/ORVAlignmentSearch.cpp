/*
 * Searches for the small opposite rotations of two cameras that bring matched points onto the same
 * rows. ComputeAlignment drives the work: it filters the match store, starts from a grid or from
 * zero when refining, descends, drops outliers, descends again and composes the result with the
 * previous rotation. Each loss evaluation turns both shared cameras and sums the match terms in
 * parallel chunks, so the cameras hold the angles tried last until they are set again. The store
 * can shrink on the way, so losses compare only when taken on the same matches.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVLocalAlignmentModel.h"

namespace ORV_STEREO {
namespace {

using namespace AlignmentSearchDefaults;

float degrees(float radians) { return radians * DEGREES_PER_RADIAN; }

}  // namespace

// Keeps references to the vectors and cameras and the raw `partial` pointer, so all of them must
// outlive the parallel call. The chunk size is rounded up so that the chunks cover every match: 10
// matches in 4 chunks give ceil(2.5) = 3, hence 3, 3, 3 and 1.
ComputeLossParallel::ComputeLossParallel(int chunks, const std::vector<cv::Point2f>& collectedLeft,
                                         const std::vector<cv::Point2f>& collectedRight,
                                         const std::vector<std::uint8_t>& collectedFarFlags,
                                         const ORVTransformedCameraModel& left, const ORVTransformedCameraModel& right,
                                         float clamp, float horizontalWeight, float tolerance, float penalty,
                                         float* partial)
    : m_chunks(chunks),
      m_collectedLeft(collectedLeft),
      m_collectedRight(collectedRight),
      m_collectedFarFlags(collectedFarFlags),
      m_left(left),
      m_right(right),
      m_clamp(clamp),
      m_horizontalWeight(horizontalWeight),
      m_tolerance(tolerance),
      m_penalty(penalty),
      m_partial(partial),
      m_chunkSize(static_cast<int>(
          std::ceil(static_cast<float>(collectedLeft.size()) / static_cast<float>(std::max(chunks, 1))))) {}

void ComputeLossParallel::operator()(const cv::Range& range) const {
    const long length = static_cast<long>(m_collectedLeft.size());
    // Rounding up can put late chunks past the end, so the bounds are cut to the length: 5 matches
    // in 4 chunks of 2 start chunk 3 at 6, cut to 5, and its sum is 0.
    const long begin = std::max(0L, std::min(length, static_cast<long>(range.start) * m_chunkSize));
    const long end = std::min(length, static_cast<long>(std::min(range.end, m_chunks)) * m_chunkSize);
    // Four running sums, one per lane of four matches, then the rest one by one.
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    long i = begin;
    for (; i + 4 <= end; i += 4)
        for (long k = 0; k < 4; ++k)
            lanes[k] += term(static_cast<std::size_t>(i + k));
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < end; ++i)
        sum += term(static_cast<std::size_t>(i));
    // Ranges do not overlap, so each call has its own slot and needs no lock; slots of chunks
    // merged into a longer range keep the caller's zero.
    m_partial[range.start] = sum;
}

float ComputeLossParallel::term(std::size_t i) const {
    const cv::Point2f l = normalisedPoint(m_left, m_collectedLeft[i]);
    const cv::Point2f r = normalisedPoint(m_right, m_collectedRight[i]);
    float t = std::min(std::fabs(l.y - r.y), m_clamp);
    if (m_collectedFarFlags[i] != 0)
        t += std::min(m_horizontalWeight * std::fabs(l.x - r.x), m_clamp);
    if (l.x < r.x - m_tolerance)
        t += m_penalty;
    return t;
}

cv::Vec3f extractEulerAngles(const cv::Matx33f& m) {
    // Rounding can push m(0, 2) slightly past 1, where asin would give NaN.
    return {std::atan2(m(1, 2), m(2, 2)), -std::asin(std::clamp(m(0, 2), -1.0f, 1.0f)), std::atan2(m(0, 1), m(0, 0))};
}

cv::Matx33f rotationOf(float x, float y, float z) {
    ORVTransformedCameraModel camera;
    camera.SetRotationMatrixEuler(x, y, z);
    return camera.worldToCameraRotation;
}

// Reduces the loss to a function of the angles alone, shared by the grid and both descents. Every
// call turns the referenced cameras as a side effect.
struct ORVAlignmentSearch::Loss {
    ORVAlignmentSearch& search;
    ORVTransformedCameraModel& left;
    ORVTransformedCameraModel& right;
    float horizontalWeight;
    bool hasPrevious;
    bool priorOn;
    cv::Vec3f prior;

    float operator()(const cv::Vec3f& p) const {
        float loss = search.ComputeLoss_(left, right, LOSS_CLAMP, horizontalWeight, NEGATIVE_DISPARITY_TOLERANCE,
                                         search.m_settings.negativeDisparityPenalty, p[0], p[1], p[2], hasPrevious);
        // Pulls towards the stored angles: 0.001 radians off costs 0.001 in x but 0.4 in y or z.
        // It is added once, not per match, so it weighs less as matches grow in number.
        if (priorOn)
            loss += std::fabs(prior[0] - p[0]) + PRIOR_Y_Z_WEIGHT * std::fabs(prior[1] - p[1]) +
                    PRIOR_Y_Z_WEIGHT * std::fabs(prior[2] - p[2]);
        return loss;
    }
};

ORVAlignmentSearch::ORVAlignmentSearch(ORVAlignmentMatchStore& store, const ORVAlignmentSearchSettings& settings)
    : m_store(store), m_settings(settings) {}

void ORVAlignmentSearch::InitializeCameras(const ORVAlignmentSearchInputs& inputs, ORVTransformedCameraModel& left,
                                           ORVTransformedCameraModel& right) {
    for (ORVTransformedCameraModel* camera : {&left, &right})
        camera->Initialize(inputs.cx, inputs.cy, inputs.focalLength, inputs.width, inputs.height, false);
    // The origin is the midpoint between the cameras: a baseline of 0.12 gives x = -0.06 and 0.06.
    left.translation = cv::Vec3f(-inputs.baseline / 2.0f, 0.0f, 0.0f);
    right.translation = cv::Vec3f(inputs.baseline / 2.0f, 0.0f, 0.0f);
}

float ORVAlignmentSearch::ComputeLoss_(ORVTransformedCameraModel& left, ORVTransformedCameraModel& right, float clamp,
                                       float horizontalWeight, float tolerance, float penalty, float x, float y,
                                       float z, bool hasPrevious) {
    ++m_lossEvaluations;
    left.SetRotationMatrixEuler(x, y, z);
    right.SetRotationMatrixEuler(-x, -y, -z);
    // The upper bound is the length of `partial`; the lower one still yields a sum when the thread
    // count is 0.
    const int chunks = std::clamp(ORVMultiThreadingManager::m_numThreads.load(), 1, MAX_CHUNKS);
    float partial[MAX_CHUNKS] = {};
    cv::parallel_for_(cv::Range(0, chunks), ComputeLossParallel(chunks, m_store.collectedLeft, m_store.collectedRight,
                                                                m_store.collectedFarFlags, left, right, clamp,
                                                                horizontalWeight, tolerance, penalty, partial));
    float total = hasPrevious ? 0.0f : NO_PREVIOUS_Y_WEIGHT * y;
    // The sum is not divided by the number of matches, so losses grow with the store.
    for (int c = 0; c < chunks; ++c)
        total += partial[c];
    return total;
}

// A pass costs seven loss evaluations: two per axis for the differences and one for the trial
// point. The step s stays after an accepted trial and is divided by ten after a rejected one,
// which ends the loop once s falls below SMALLEST_STEP. `closingOnly` just silences the progress
// lines.
void ORVAlignmentSearch::descend(const Loss& f, cv::Vec3f& p, float& loss, bool closingOnly) {
    const int maxIterations = static_cast<int>(m_settings.maxDescentIterations);
    const float h = DIFFERENCE_STEP;
    float s = m_settings.descentInitialStep;
    int i = 0;
    int last = 0;
    for (;;) {
        last = i;
        cv::Vec3f g;
        for (int axis = 0; axis < 3; ++axis) {
            cv::Vec3f up = p, down = p;
            up[axis] += h;
            down[axis] -= h;
            // Not divided by 2h, so g is roughly the gradient times 0.0002.
            g[axis] = f(up) - f(down);
        }
        const float norm = static_cast<float>(cv::norm(g));
        const cv::Vec3f q = p - (s / norm) * g;
        const float candidate = f(q);
        // A gain no larger than the tolerance counts as a rejection, and so does a NaN candidate,
        // for which the comparison is false.
        if (candidate < loss - m_settings.descentTolerance) {
            loss = candidate;
            p = p - s * g;
        } else {
            s /= 10.0f;
        }
        if (!closingOnly && i % 10 == 0)
            STEREO_LOG(logDEBUG1) << "Grad descent " << i << ": loss=" << loss << "x ang=" << degrees(p[0])
                                  << "y ang=" << degrees(p[1]) << "z ang=" << degrees(p[2]);
        // Tested after the work, so a limit of 1000 allows passes 0..1000, 1001 in all, and a
        // limit of 0 still makes one.
        if (i >= maxIterations)
            break;
        ++i;
        if (s < SMALLEST_STEP)
            break;
    }
    // i may already be one past the final pass, so the count is taken from `last`.
    m_lastDescentIterations = last + 1;
    if (i >= maxIterations)
        STEREO_LOG(logDEBUG1) << "Maximum #iterations reached";
    if (s < SMALLEST_STEP)
        STEREO_LOG(logDEBUG1) << "Converged....";
}

bool ORVAlignmentSearch::ComputeAlignment(ORVAlignmentModel& model, const ORVAlignmentSearchInputs& inputs,
                                          ORVBufferPool& pool) {
    ORVTransformedCameraModel left, right;
    InitializeCameras(inputs, left, right);

    const bool hasPrevious = inputs.hasPrevious;
    cv::Matx33f previous = cv::Matx33f::eye();
    if (hasPrevious) {
        const float* a = model.eulerAngles;
        left.SetRotationMatrixEuler(a[0], a[1], a[2]);
        previous = left.worldToCameraRotation;
        STEREO_LOG(logDEBUG1) << "prevX ang=" << degrees(a[0]) << " prevY ang=" << degrees(a[1])
                              << "prevZ ang=" << degrees(a[2]);
    }
    cv::Vec3f prior;
    if (inputs.adjAnglesValid) {
        const cv::Matx33f stored = rotationOf(inputs.adjAngles[0], inputs.adjAngles[1], inputs.adjAngles[2]);
        // A rotation's transpose is its inverse, so this is the turn that leads from the previous
        // alignment to the stored one, an increment like the angles searched for. Without a
        // previous alignment it is the stored rotation itself.
        prior = extractEulerAngles(stored * previous.t());
        left.SetRotationMatrixEuler(0.0f, 0.0f, 0.0f);
    }

    StereoTimer timer;
    m_store.RemoveOutliersUsingFundamental(m_settings.fundamentalRansacThreshold, pool, m_settings.store);
    timer.log("fundamental matrix based elimination");
    STEREO_LOG(logDEBUG1) << "Number of inlier matches found:" << m_store.size();

    float horizontalWeight = INDOOR_HORIZONTAL_WEIGHT;
    if (inputs.outdoorScene) {
        STEREO_LOG(logDEBUG1) << "The scene will be treated as an outdoor scene";
        timer.restart();
        if (inputs.frame != nullptr)
            m_store.MarkCloseXMatchesAsSkies(*inputs.frame, m_settings.store);
        timer.log("Marking near matches as having a far depth");
        horizontalWeight = OUTDOOR_HORIZONTAL_WEIGHT;
    } else {
        STEREO_LOG(logDEBUG1) << "The scene will be treated as an indoor scene";
    }
    const Loss f{*this, left, right, horizontalWeight, hasPrevious, inputs.adjAnglesValid, prior};

    cv::Vec3f p(0.0f, 0.0f, 0.0f);
    float loss = 0.0f;
    if (hasPrevious) {
        loss = f(p);
        STEREO_LOG(logDEBUG1) << "Skipping grid search and starting from: loss =" << loss << " x ang=" << 0
                              << " y ang=" << 0 << " z ang=" << 0;
    } else {
        const float halfRanges[3] = {m_settings.gridHalfRangeX, m_settings.gridHalfRangeY, m_settings.gridHalfRangeZ};
        float lo[3], hi[3], step[3];
        for (int a = 0; a < 3; ++a) {
            hi[a] = halfRanges[a] * RADIANS_PER_DEGREE;
            lo[a] = -hi[a];
            // Eight steps span the range, nominally nine values per axis and 729 evaluations; a
            // half-width of 3 degrees gives steps of 6 / 8 = 0.75 degrees.
            step[a] = (hi[a] - lo[a]) / 8.0f;
        }
        float best = 1e9f;
        cv::Vec3f bestAngles(0.0f, 0.0f, 0.0f);
        for (float x = lo[0]; x <= hi[0]; x += step[0])
            for (float y = lo[1]; y <= hi[1]; y += step[1])
                for (float z = lo[2]; z <= hi[2]; z += step[2]) {
                    const float value = f(cv::Vec3f(x, y, z));
                    // On a tie the first point wins; if no value is below 1e9, the start stays at
                    // zero angles.
                    if (value < best) {
                        best = value;
                        bestAngles = cv::Vec3f(x, y, z);
                    }
                }
        STEREO_LOG(logDEBUG1) << "Grid search: x ang=" << degrees(bestAngles[0]) << "y ang=" << degrees(bestAngles[1])
                              << "z ang=" << degrees(bestAngles[2]);
        p = bestAngles;
        loss = best;
    }

    descend(f, p, loss, false);
    STEREO_LOG(logDEBUG1) << "Grad descent " << m_lastDescentIterations << ": loss=" << loss
                          << "x ang=" << degrees(p[0]) << "y ang=" << degrees(p[1]) << "z ang=" << degrees(p[2]);

    timer.restart();
    m_store.RemoveOutliers(left, right, p[0], p[1], p[2], m_settings.store);
    timer.log("Outlier removal");
    // Nothing has been written to `model` yet, so the caller keeps its earlier angles. Exactly
    // minMatchCount matches are enough.
    if (static_cast<long>(m_store.size()) < m_settings.minMatchCount) {
        STEREO_LOG(logDEBUG1) << "Not enough features left, alignment failed";
        return false;
    }

    // The old loss may include matches that were just removed; compared with it, almost any
    // candidate could pass as an improvement.
    loss = f(p);
    descend(f, p, loss, true);
    // The descent leaves the cameras at its last trial, and the polynomial fit below reads their
    // rotations.
    left.SetRotationMatrixEuler(p[0], p[1], p[2]);
    right.SetRotationMatrixEuler(-p[0], -p[1], -p[2]);
    if (inputs.oneShot && m_settings.localPolynomialEnable != 0.0f) {
        // Cleared first because the fit sets the flag and the header only on success; after a
        // failed fit the rotation stands alone.
        model.usePolynomial = false;
        if (inputs.record != nullptr)
            inputs.record->setAdjHeaderFloat(AdjHeader::POLY_STORED, 0.0f);
        for (int a = 0; a < 3; ++a)
            model.eulerAngles[a] = p[a];
        timer.restart();
        ComputeAlignmentPolynomial(model, left, right, m_store.collectedLeft, m_store.collectedRight, pool,
                                   inputs.record);
        timer.log("local alignment polynomial");
    } else {
        STEREO_LOG(logDEBUG1) << "Skipping local alignment polynomial";
    }

    // p is an increment applied after the previous rotation, so it multiplies from the left.
    // Adding the angles would not give the same rotation in general.
    const cv::Vec3f composed = extractEulerAngles(rotationOf(p[0], p[1], p[2]) * previous);
    for (int a = 0; a < 3; ++a)
        model.eulerAngles[a] = composed[a];
    STEREO_LOG(logDEBUG) << "Updated angles to: x ang=" << degrees(composed[0]) << " y ang=" << degrees(composed[1])
                         << " z ang=" << degrees(composed[2]);
    return true;
}

}  // namespace ORV_STEREO
