/*
 * Finds landmarks in the current frame by comparing small image patches. The radial search
 * projects the landmark, picks the observation and pyramid level whose scale fits best, warps a
 * patch from that keyframe and searches around the projection from coarse to fine. The epipolar
 * search takes the unwarped patch of the first observation and scores it at extracted corners
 * close to the epipolar line. Both write the shared patch member, so each search replaces the
 * patch of the one before. A failed search returns a measurement built from the landmark alone.
 */
#include "src/OE/Multiview/LandmarkMeasurer.h"

#include <Eigen/LU>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "src/OE/Common/Plane.h"
#include "src/OE/Common/Rect.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Image/KeypointExtractor.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/SquaredSampsonDistance.h"

namespace OE {
namespace {

using namespace MeasurerConstants;

Measurement notFound(Landmark* landmark) { return Measurement(landmark); }

// Cross product as a matrix: skew(t) * v equals t x v.
Eigen::Matrix3d skew(const Eigen::Vector3d& t) {
    Eigen::Matrix3d m;
    m << 0, -t.z(), t.y(), t.z(), 0, -t.x(), -t.y(), t.x(), 0;
    return m;
}

Keypoint levelKeypoint(const Eigen::Vector2d& position, double score, int level, double orientation,
                       double scaleFactor) {
    Keypoint k;
    k.position = position;
    k.score = score;
    k.level = level;
    k.orientation = orientation;
    k.scaleFactor = scaleFactor;
    k.scale = std::pow(scaleFactor, level);
    k.invScale = 1.0 / k.scale;
    // Pixel centres lie at whole numbers, so the half pixel is added before scaling and removed
    // after. Position 10 on a level of scale 4 becomes 4 * 10.5 - 0.5 = 41.5.
    k.positionLevel0 = k.scale * (position.array() + 0.5) - 0.5;
    return k;
}

// Reads the pixel at (x, y) and its right and lower neighbours, so x and y must be at least 0 and
// below width - 1 and height - 1. The caller checks this; the casts equal floor only for such
// values.
float bilinear(const Image<unsigned char, 1>& image, float x, float y) {
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const unsigned char* row0 = image.Row(iy) + ix;
    const unsigned char* row1 = image.Row(iy + 1) + ix;
    return row0[0] * (1 - fx) * (1 - fy) + row0[1] * fx * (1 - fy) + row1[0] * (1 - fx) * fy + row1[1] * fx * fy;
}

}  // namespace

// Keeps a pointer to the frame, which must outlive the measurer. The inverse is computed once here
// and supplies the camera centre for the visibility test.
LandmarkMeasurer::LandmarkMeasurer(const FrameData& f, const Pose& p) : pose(p), frame(&f), inversePose(p.Inverse()) {}

// Takes the keypoint and its neighbours one level pixel to the right and below, casts them onto
// the landmark's plane and projects them into the current frame. The columns are the resulting
// steps in full-size pixels, so the determinant is an area ratio. For an observation at level 1
// seen from an unchanged view, the warp is about diag(2, 2) and the determinant 4.
Eigen::Matrix2d LandmarkMeasurer::ConstructAffineWarpMatrix(const Landmark& landmark, int observationIndex) {
    const Landmark::Observation& o = landmark.observations[observationIndex];
    // Without a keyframe there is no view to warp from: a degenerate warp, never searched.
    if (!o.keyframe)
        return Eigen::Matrix2d::Zero();
    const Keyframe& K = *o.keyframe;
    const double s = std::ldexp(1.0, o.keypoint.level);
    const Eigen::Vector2d p0 = s * o.keypoint.position;
    const Eigen::Vector2d points[3] = {p0, p0 + Eigen::Vector2d(s, 0), p0 + Eigen::Vector2d(0, s)};
    const Plane plane(landmark.normal, landmark.position);
    const Eigen::Vector3d C = K.inversePose.Translation();
    Eigen::Vector2d q[3];
    for (int i = 0; i < 3; ++i) {
        const Eigen::Vector2d ideal = K.frame.camera.ImageToIdeal(points[i]);
        const Eigen::Vector3d ray = Eigen::Vector3d(ideal.x(), ideal.y(), 1.0).normalized();
        const Eigen::Vector3d u = K.inversePose.rotationMatrix * ray;
        // Solves normal . (C + lambda * u) = offset for the distance along the ray; a ray parallel
        // to the plane makes the divisor zero.
        const double lambda = (plane.offset - plane.normal.dot(C)) / plane.normal.dot(u);
        const Eigen::Vector3d X = C + lambda * u;
        frame->camera.CameraToImage(q[i], pose * X);
    }
    Eigen::Matrix2d A;
    A.col(0) = q[1] - q[0];
    A.col(1) = q[2] - q[0];
    return A;
}

bool LandmarkMeasurer::ConstructPatch(Patch& target, const Eigen::Matrix2d& warp,
                                      const Landmark::Observation& observation, int levelOffset) {
    if (!observation.keyframe || !observation.keyframe->frame.pyramid)
        return false;
    return ConstructPatchReference(target, warp, *observation.keyframe->frame.pyramid, observation.keypoint,
                                   levelOffset);
}

// Copies the reference view at its own level, without a warp; this needs the keypoint's level to
// exist in that pyramid.
bool LandmarkMeasurer::ConstructPatch(Patch& target, const Landmark& landmark) {
    if (landmark.observations.empty())
        return false;
    const Landmark::Observation& o = landmark.observations.front();
    if (!o.keyframe || !o.keyframe->frame.pyramid)
        return false;
    const ImagePyramid& pyramid = *o.keyframe->frame.pyramid;
    if (o.keypoint.level < 0 || o.keypoint.level >= pyramid.numLevels)
        return false;
    return target.Construct(pyramid.GetLevelImage(o.keypoint.level), o.keypoint.position);
}

bool LandmarkMeasurer::ConstructPatch(Patch& target, const Eigen::Matrix2d& warp, const ImagePyramid& pyramid,
                                      const Keypoint& keypoint, int levelOffset) {
    return ConstructPatchReference(target, warp, pyramid, keypoint, levelOffset);
}

// The columns of M are the steps in the source image for one patch pixel to the right and one
// down. A false return from the sampling loop leaves the target partly overwritten, so the patch
// must not be used then.
bool LandmarkMeasurer::ConstructPatchReference(Patch& target, const Eigen::Matrix2d& M, const ImagePyramid& pyramid,
                                               const Keypoint& k, int levelOffset) {
    const int levels = pyramid.numLevels;
    const int targetLevel = k.level + levelOffset;
    if (levels <= 0 || targetLevel < 0 || k.level < 0)
        return false;
    int level;
    double f;
    Eigen::Vector2d centre;
    if (targetLevel < levels) {
        level = targetLevel;
        f = 1.0;
        centre = k.position / std::ldexp(1.0, levelOffset);
    } else {
        level = levels - 1;
        // Past the coarsest level, that level is sampled with longer steps instead. With 4 levels,
        // a keypoint at level 2 and an offset of 3, the target is level 5: level 3 is read with
        // steps 4 times as long and the position halved.
        f = std::ldexp(1.0, targetLevel - level);
        centre = k.position / std::ldexp(1.0, level - k.level);
    }
    const Eigen::Vector2d a = f * M.col(0);
    const Eigen::Vector2d b = f * M.col(1);
    const Image<unsigned char, 1>& image = pyramid.GetLevelImage(level);
    if (!CheckSourceCornersInsideImageBounds(centre, a, b, image.width, image.height))
        return false;

    // Steps back from the centre to the first sample; the fraction shifts the grid so that the
    // patch matches a search position between pixels.
    const Eigen::Vector2d origin =
        centre - (3.5 + target.fraction.x()) * a - (3.5 + target.fraction.y()) * b - Eigen::Vector2d(0.5, 0.5);
    for (int r = 0; r < PatchConstants::SIZE; ++r)
        for (int c = 0; c < PatchConstants::SIZE; ++c) {
            const Eigen::Vector2d point = origin + r * b + c * a;
            const float x = static_cast<float>(point.x());
            const float y = static_cast<float>(point.y());
            // A fraction outside [0, 1) could carry the samples past the checked square.
            if (!(x >= 0 && y >= 0 && x < image.width - 1 && y < image.height - 1))
                return false;
            target.pixels[r * PatchConstants::SIZE + c] = static_cast<unsigned char>(bilinear(image, x, y));
        }
    target.UpdateStats();
    return true;
}

bool LandmarkMeasurer::CheckSourceCornersInsideImageBounds(const Eigen::Vector2d& centre, const Eigen::Vector2d& a,
                                                           const Eigen::Vector2d& b, int width, int height) {
    // 4.5 steps cover the 3.5 back to the first sample plus a fraction of up to 1, and 0.5 covers
    // the half-pixel shift. Unit steps in an image 100 wide need a centre strictly between 5 and
    // 94.
    const double extentX = (std::fabs(a.x()) + std::fabs(b.x())) * 4.5 + 0.5 + 1e-8;
    const double extentY = (std::fabs(a.y()) + std::fabs(b.y())) * 4.5 + 0.5 + 1e-8;
    return extentX <= std::min(width - 1 - centre.x(), centre.x()) &&
           extentY <= std::min(height - 1 - centre.y(), centre.y());
}

bool LandmarkMeasurer::isVisible(const Landmark& landmark, Eigen::Vector2d& projection) const {
    const Eigen::Vector3d delta = inversePose.Translation() - landmark.position;
    // Proportional to the cosine between the normal and the direction to the camera. Comparing
    // squares avoids a root but loses the sign, hence the separate test for views from behind.
    // With a unit normal, a minimum cosine of 0.5 and a distance of 2, c must reach 1.
    const double c = landmark.normal.dot(delta);
    if (!(c >= 0) || !(c * c >= minViewingCosine * minViewingCosine * delta.squaredNorm()))
        return false;
    if (!frame->camera.CameraToImage(projection, pose * landmark.position))
        return false;
    // Negated as a whole so that a NaN coordinate fails too.
    if (!(projection.x() >= 0 && projection.x() < frame->camera.width && projection.y() >= 0 &&
          projection.y() < frame->camera.height))
        return false;
    return !landmark.observations.empty();
}

// Each coarser level halves both axes and so quarters the area: a ratio of 16 is 1 after two
// levels. The ratio is updated in place for the caller, and the steps up to minSearchLevel are
// taken whatever its value.
int LandmarkMeasurer::reduceLevel(double& ratio, int levelLimit) const {
    int j = 0;
    while (j < minSearchLevel || (j < levelLimit && ratio > MAX_LEVEL_RATIO)) {
        ratio *= 0.25;
        ++j;
    }
    return j;
}

bool LandmarkMeasurer::chooseScale(const Landmark& landmark, ScaleChoice& choice) {
    const int levelLimit = std::min(frame->pyramid->numLevels - 1, maxSearchLevel);
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < static_cast<int>(landmark.observations.size()); ++i) {
        // The warp and patch operations decide what an observation needs
        // (a keyframe here, the target image for image targets).
        const Eigen::Matrix2d A = ConstructAffineWarpMatrix(landmark, i);
        double ratio = A.determinant();
        // Drops degenerate warps, including the zero matrix of an observation without a keyframe,
        // and NaN determinants, which fail the comparison.
        if (!(std::fabs(ratio) >= MIN_WARP_DETERMINANT))
            continue;
        const int j = reduceLevel(ratio, levelLimit);
        // A negative determinant means a mirrored view, which no level can match.
        if (ratio <= 0)
            continue;
        // Folds shrinking onto enlarging, so 0.5 counts as 2 and the smallest value is the scale
        // closest to 1.
        if (ratio < 1)
            ratio = 1 / ratio;
        if (ratio < best) {
            best = ratio;
            choice.observation = i;
            choice.level = j;
            choice.warp = A;
            // Good enough: later observations are not examined, so their order matters.
            if (ratio < acceptScaleRatio)
                break;
        }
    }
    return choice.observation >= 0;
}

// Picks a level for a warp supplied by the caller. Level -1 means none fits; the second value is
// then the raw determinant for a degenerate warp, otherwise the ratio left after the reduction.
std::pair<int, double> LandmarkMeasurer::BestPyramidSearchLevel(const Eigen::Matrix2d& warp, int maxLevel,
                                                                bool requireRange) const {
    double ratio = warp.determinant();
    if (!(std::fabs(ratio) >= MIN_WARP_DETERMINANT))
        return {-1, ratio};
    const int j = reduceLevel(ratio, std::min(maxLevel, maxSearchLevel));
    if (requireRange && !(ratio >= MIN_LEVEL_RATIO && ratio <= MAX_LEVEL_RATIO))
        return {-1, ratio};
    return {j, ratio};
}

Measurement LandmarkMeasurer::SearchRadial(Landmark* landmark, int radius, bool refine, int levelOffset) {
    // With no coarser levels the loop runs over a single level.
    return SearchRadialCoarseToFine(landmark, -1.0, radius, 0, refine, levelOffset);
}

Measurement LandmarkMeasurer::SearchRadialCoarseToFine(Landmark* landmark, double minScore, int radius,
                                                       int coarserLevels, bool refine, int levelOffset) {
    const int L = frame->pyramid ? frame->pyramid->numLevels : 0;
    // Offsets below zero and a minimum level past the pyramid would index outside it.
    if (!landmark || L <= 0 || levelOffset < 0 || coarserLevels < 0 || minSearchLevel > L - 1)
        return notFound(landmark);
    Eigen::Vector2d projection;
    if (!isVisible(*landmark, projection))
        return notFound(landmark);
    ScaleChoice choice;
    if (!chooseScale(*landmark, choice))
        return notFound(landmark);

    const int j = choice.level;
    // The offset is cut at the coarsest level, so large offsets search there instead of failing.
    const int finest = std::min(j + levelOffset, L - 1);
    const int coarsest = std::min(finest + coarserLevels, L - 1);
    if (coarsest < finest)
        return notFound(landmark);
    Eigen::Vector2d u = projection / std::ldexp(1.0, coarsest);
    // Divided by 2^j, the warp gives steps in pixels of level j; its inverse gives the reference
    // steps for one search pixel. A warp of diag(4, 4) with j = 1 gives diag(0.5, 0.5). One matrix
    // serves all levels, because the patch source moves up by the same number of levels as the
    // search image.
    const Eigen::Matrix2d M = (choice.warp / std::ldexp(1.0, j)).inverse();
    const Landmark::Observation& observation = landmark->observations[choice.observation];

    bool found = false;
    Eigen::Vector2d resultPosition = Eigen::Vector2d::Zero();
    double resultScore = 0;
    int resultLevel = 0;
    for (int level = coarsest; level >= finest; --level) {
        const Image<unsigned char, 1>& image = frame->pyramid->GetLevelImage(level);
        const Rect inner{BORDER, BORDER, image.width - 2 * BORDER, image.height - 2 * BORDER};
        // A level where the position is too near the edge is skipped; finer levels are still
        // tried.
        if (inner.ContainsPoint(u)) {
            patch.fraction = u - u.array().floor().matrix();
            if (ConstructPatch(patch, M, observation, level - j)) {
                Eigen::Vector2d p;
                double score = patch.SearchRadialBruteForce(image, u, radius, p);
                // Refinement runs at the finest level and needs a brute-force match that already
                // passes. Its score replaces the earlier one and has to pass the same limit below.
                if (level == finest && refine && score >= minScore) {
                    const Eigen::Vector2d start = p;
                    score = patch.SearchRadialESM(image, start, ESM_RADIUS, p, ESM_ITERATIONS, true);
                }
                if (score >= minScore) {
                    resultPosition = p;
                    // The match becomes the start for the next finer level. After a miss the
                    // search goes on from the previous estimate, and a match from a coarser level
                    // remains the result if the finer ones fail.
                    u = p;
                    resultScore = score;
                    resultLevel = level;
                    found = true;
                }
            }
        }
        // One level finer doubles the coordinates.
        if (level > finest)
            u *= 2;
    }
    if (!found)
        return notFound(landmark);
    // The position is in pixels of the level it was found on; levelKeypoint derives the full-size
    // one.
    return Measurement(landmark, levelKeypoint(resultPosition, resultScore, resultLevel, 0.0, 2.0));
}

Measurement LandmarkMeasurer::SearchEpipolar(Landmark* landmark, int threshold) {
    return searchEpipolar(landmark, threshold, false);
}

Measurement LandmarkMeasurer::SearchEpipolar(Landmark* landmark, double, double, int threshold) {
    return searchEpipolar(landmark, threshold, true);
}

Measurement LandmarkMeasurer::searchEpipolar(Landmark* landmark, int threshold, bool withDepth) {
    if (!landmark || landmark->observations.empty())
        return notFound(landmark);
    const Landmark::Observation& o = landmark->observations.front();
    if (!o.keyframe || !o.keyframe->frame.pyramid || !frame->pyramid)
        return notFound(landmark);
    const Keypoint& k = o.keypoint;
    const Keyframe& K = *o.keyframe;
    const int level = k.level;
    // The clamp keeps the shift defined, since the level is checked only on the next line.
    const int s = 1 << std::clamp(level, 0, 30);
    if (level < 0 || level >= K.frame.pyramid->numLevels || level >= frame->pyramid->numLevels)
        return notFound(landmark);
    if (!patch.Construct(K.frame.pyramid->GetLevelImage(level), k.position))
        return notFound(landmark);

    // Corners are extracted once per measurer, with the level and threshold of the first search
    // that gets here, and reused for later landmarks. The flag is set even if the rectangle was
    // empty, so that case is not retried.
    if (!keypointsExtracted) {
        KeypointExtractor extractor(KeypointExtractor::Params{0, false});
        const Rect rect{BORDER, BORDER, frame->camera.width / s - 2 * BORDER, frame->camera.height / s - 2 * BORDER};
        if (rect.width > 0 && rect.height > 0)
            keypoints = extractor.Extract(*frame->pyramid, level, rect, threshold, true);
        keypointsExtracted = true;
    }

    // Leads from the keyframe's camera coordinates through the world to those of the current
    // camera, the direction in which E relates x1 to x2.
    const Pose T = pose * K.pose.Inverse();
    const Eigen::Matrix3d E =
        withDepth ? Eigen::Matrix3d(skew(T.Translation()) * T.rotationMatrix) : T.GetEssentialMatrix();
    // Grows with the level: at level 2 the limit is 4 times that of level 0.
    const double limit = s * (withDepth ? EPIPOLAR_THRESHOLD_WITH_DEPTH : EPIPOLAR_THRESHOLD);
    const Eigen::Vector2d x1 = K.frame.camera.ImageToIdeal(k.positionLevel0);
    const Image<unsigned char, 1>& image = frame->pyramid->GetLevelImage(level);

    double best = -FLT_MAX;
    const Keypoint* chosen = nullptr;
    const std::size_t count = std::min(keypoints.size(), MAX_EPIPOLAR_CORNERS);
    for (std::size_t i = 0; i < count; ++i) {
        const Keypoint& c = keypoints[i];
        const Eigen::Vector2d x2 = frame->camera.ImageToIdeal(c.positionLevel0);
        // This cheap test comes first, so that patches are scored only for corners near the
        // epipolar line; a NaN distance is rejected too.
        if (!(SquaredSampsonDistance(E, x1, x2) < limit))
            continue;
        const int x = static_cast<int>(c.position.x()) - PatchConstants::HALF;
        const int y = static_cast<int>(c.position.y()) - PatchConstants::HALF;
        // Corners of another level's first search may not fit this level.
        if (x < 0 || y < 0 || x + PatchConstants::SIZE > image.width || y + PatchConstants::SIZE > image.height)
            continue;
        const double score = patch.ScoreNCC(image, x, y);
        // Strict, so the earlier corner wins a tie.
        if (score > best) {
            best = score;
            chosen = &c;
        }
    }
    if (!chosen)
        return notFound(landmark);
    // The result keeps the corner's own position, level and scale, without sub-pixel refinement;
    // the patch score replaces the corner's score.
    return Measurement(landmark,
                       levelKeypoint(chosen->position, best, chosen->level, chosen->orientation, chosen->scaleFactor));
}

}  // namespace OE
