/*
 * Aligns a grid of template points with each new frame and keeps the result only if its change
 * since the last accepted transform is plausible. setTarget lays the grid and clears the colours;
 * the next track call samples them, solves coarse to fine and resamples after success. transform_
 * maps grid points as first laid to where they are now, in level 0 pixels, undistorted when a
 * camera is set, so setCamera belongs before setTarget. Global motion uses the same grid and
 * colour storage but samples at the identity, which makes each result the step from the previously
 * sampled frame.
 */
#include "src/OE/plane_tracking/PlaneTracker.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace OE::PlaneTracking {
namespace {

cv::Mat point3(float x, float y) { return (cv::Mat_<float>(3, 1) << x, y, 1.0f); }

}  // namespace

PlaneTracker::PlaneTracker() : flow_(std::make_unique<TemplateOpticalFlow2D>()) {}
PlaneTracker::~PlaneTracker() = default;

// Size and level values take effect when a target is next set, leaving the current grid and levels
// alone; the rates apply from the next plausibility test.
void PlaneTracker::setTrackingParameters(float maxRotationRate, float maxScalingRate, float maxTranslationRate,
                                         float minTargetSize, int maxResolutionLevel, int minResolutionLevel,
                                         int levelOffset) {
    maxRotationRate_ = maxRotationRate;
    maxScalingRate_ = maxScalingRate;
    maxTranslationRate_ = maxTranslationRate;
    minTargetSize_ = minTargetSize;
    maxResolutionLevel_ = maxResolutionLevel;
    minResolutionLevel_ = minResolutionLevel;
    levelOffset_ = levelOffset;
}

void PlaneTracker::setCamera(float focal, float cx, float cy, float k1, float k2) {
    focal_ = focal;
    cx_ = cx;
    cy_ = cy;
    k1_ = k1;
    k2_ = k2;
    flow_->setCamera(focal, cx, cy, k1, k2);
}

// The exponent from frexp is the bit length of a tenth of the shorter side. For 640x480 that tenth
// is 48, so 6 bits: with the defaults the finest level is 6 − 6 = 0 and the coarsest 6 − 2 = 4.
void PlaneTracker::getMinMaxLevels(int width, int height, int& finest, int& coarsest) const {
    const int m = std::min(width, height);
    int e = 0;
    if (m / 10 != 0)
        std::frexp(static_cast<float>(m / 10), &e);
    finest = std::max(0, e - maxResolutionLevel_);
    coarsest = std::max(0, e - minResolutionLevel_);
}

void PlaneTracker::setTarget(int imageWidth, int imageHeight, int centerX, int centerY, int targetWidth,
                             int targetHeight) {
    const int m = std::min(imageWidth, imageHeight);
    int tw = targetWidth, th = targetHeight;
    if (tw == 0)
        tw = static_cast<int>(static_cast<float>(m) * 0.7f);
    if (th == 0)
        th = tw;
    const int lower = static_cast<int>(static_cast<float>(m) * minTargetSize_);
    tw = std::max(tw, lower);
    th = std::max(th, lower);
    getMinMaxLevels(imageWidth, imageHeight, finestLevel_, coarsestLevel_);
    // The level where track changes templates: at 640x480 with the defaults, levels 4 to 2 use the
    // adaptive colours and 2 to 0 the reference ones. The cap keeps it within the pyramid.
    splitLevel_ = std::min(finestLevel_ + levelOffset_, coarsestLevel_);
    cv::Point2f box;
    if (!hasCamera()) {
        box = setupTrackPoints(centerX, centerY, tw, th, points_, imageWidth, imageHeight, 0, 0, resolution_);
        targetCentre_ = point3(static_cast<float>(centerX), static_cast<float>(centerY));
    } else {
        const cv::Point2f u = flow_->undistort(cv::Point2f(static_cast<float>(centerX), static_cast<float>(centerY)));
        // Undistorted points can fall outside the frame, so the bounds reach 0.6 of the image size
        // either side of the principal point: −64 to 704 for width 640 and cx_ 320.
        const int maxX = static_cast<int>(static_cast<float>(imageWidth) * 0.6f + cx_);
        const int minX = static_cast<int>(cx_ - static_cast<float>(imageWidth) * 0.6f);
        const int maxY = static_cast<int>(static_cast<float>(imageHeight) * 0.6f + cy_);
        const int minY = static_cast<int>(cy_ - static_cast<float>(imageHeight) * 0.6f);
        box = setupTrackPoints(static_cast<int>(u.x), static_cast<int>(u.y), tw, th, points_, maxX, maxY, minX, minY,
                               resolution_);
        targetCentre_ = point3(u.x, u.y);
    }
    // Differs from targetCentre_ when the box was shifted at an edge. The plausibility test and
    // the 3D pose use this centre; getTransform and setTransform use the requested one.
    gridCentre_ = point3(box.x, box.y);
    templateWidth_ = tw;
    templateHeight_ = th;
    transform_ = cv::Mat::eye(3, 3, CV_32F);
    // Empty colours make the next track call sample both templates from its own frame.
    adaptiveColours_.clear();
    referenceColours_.clear();
}

// A box over an edge is shifted inward, not cut, so it keeps its size unless larger than the
// bounds. Centre 100 and width 300 with minX 0 give −50 to 250, moved to 0 to 300, and the
// returned centre is 150.
cv::Point2f PlaneTracker::setupTrackPoints(int cx, int cy, int w, int h, std::vector<cv::Point2f>& points, int maxX,
                                           int maxY, int minX, int minY, int resolution) const {
    const int we = std::min(w, maxX - minX), he = std::min(h, maxY - minY);
    const int hw = we / 2, hh = he / 2;
    int x0 = cx - hw, x1 = cx + hw, y0 = cy - hh, y1 = cy + hh;
    if (x0 < minX) {
        x0 = minX;
        x1 = minX + we;
    }
    if (x1 > maxX) {
        x1 = maxX;
        x0 = maxX - we;
    }
    if (y0 < minY) {
        y0 = minY;
        y1 = minY + he;
    }
    if (y1 > maxY) {
        y1 = maxY;
        y0 = maxY - he;
    }
    // A box shorter than the resolution would give step 0 and never advance.
    const int step = std::max(1, std::min(x1 - x0, y1 - y0) / std::max(1, resolution));
    points.clear();
    // The shorter side sets the step for both axes: a 336x336 box at resolution 16 steps by 21 and
    // gets 256 points. A point's index here is also its index within each level of a colour set.
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step)
            points.emplace_back(static_cast<float>(x), static_cast<float>(y));
    return cv::Point2f(static_cast<float>((x0 + x1) / 2), static_cast<float>((y0 + y1) / 2));
}

void PlaneTracker::computePyramid(const cv::Mat& frame) {
    cv::Mat grey;
    switch (frame.channels()) {
        // Shares the caller's pixels, as does level 0 of the pyramid built from it, so they must
        // stay unchanged while pyramid_ is in use.
        case 1: grey = frame; break;
        case 2: cv::extractChannel(frame, grey, 0); break;
        case 3: cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY); break;
        case 4: cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY); break;
        default: break;
    }
    pyramid_.clear();
    if (!grey.empty())
        cv::buildPyramid(grey, pyramid_, coarsestLevel_);
}

// The solvers index levels up to coarsestLevel_, so this must hold before they run. An unsupported
// channel count is caught here too, since computePyramid then leaves no levels.
bool PlaneTracker::pyramidUsable() const {
    if (pyramid_.size() < static_cast<std::size_t>(coarsestLevel_) + 1)
        return false;
    for (const cv::Mat& level : pyramid_)
        if (level.type() != CV_8UC1 || level.cols < 2 || level.rows < 2)
            return false;
    return true;
}

bool PlaneTracker::track(const std::vector<cv::Mat>& pyramid) {
    if (points_.empty())
        return false;
    pyramid_ = pyramid;
    return track();
}

bool PlaneTracker::track(const cv::Mat& frame) {
    if (points_.empty())
        return false;
    computePyramid(frame);
    return track();
}

// Fills colours[level][point]. Each point is mapped once, because positions are in level 0 pixels
// whatever the level. An empty pyramid leaves the set untouched.
void PlaneTracker::sampleColors(const std::vector<cv::Point2f>& points, ColourSet& colours,
                                const cv::Mat& transform) const {
    if (pyramid_.empty())
        return;
    std::vector<cv::Point2f> mapped;
    mapped.reserve(points.size());
    for (const cv::Point2f& p : points)
        mapped.push_back(flow_->transformPointDistort(transform, p));
    colours.resize(pyramid_.size());
    for (std::size_t level = 0; level < pyramid_.size(); ++level) {
        const cv::Mat& image = pyramid_[level];
        // Only new entries get 0: a point now outside the image keeps the value from its last
        // sampling.
        colours[level].resize(points.size(), 0.0f);
        // The limit is in level 0 pixels: 160 columns at level 2 give 159 · 4 = 636.
        const float maxX = static_cast<float>((image.cols - 1) << level);
        const float maxY = static_cast<float>((image.rows - 1) << level);
        for (std::size_t j = 0; j < mapped.size(); ++j) {
            const cv::Point2f& q = mapped[j];
            if (q.x >= 0.0f && q.x < maxX && q.y >= 0.0f && q.y < maxY)
                flow_->computePyrColorDistort(image, q.x, q.y, colours[level][j], static_cast<int>(level));
        }
    }
}

// flow_ carries the pose from level to level, so each finer one refines the result before it. Both
// ends are included, and nothing is solved when from is below to.
cv::Mat PlaneTracker::solveLocal(const cv::Mat& start, const std::vector<cv::Point2f>& points, const ColourSet& colours,
                                 int from, int to) {
    flow_->setPose(start);
    for (int level = from; level >= to; --level)
        flow_->compute(points, colours[static_cast<std::size_t>(level)], pyramid_[static_cast<std::size_t>(level)],
                       level);
    return flow_->getPose();
}

// Starts from no motion instead of transform_: the colours were taken at the grid's own place in
// the previous frame, so the solution is the motion since then.
cv::Mat PlaneTracker::solveGlobalIncrement(const std::vector<cv::Point2f>& points, const ColourSet& colours) {
    flow_->resetPose();
    for (int level = coarsestLevel_; level >= finestLevel_; --level)
        flow_->compute(points, colours[static_cast<std::size_t>(level)], pyramid_[static_cast<std::size_t>(level)],
                       level);
    return flow_->getPose();
}

bool PlaneTracker::track() {
    if (points_.empty() || !pyramidUsable())
        return false;
    const int width = pyramid_[0].cols, height = pyramid_[0].rows;
    if (adaptiveColours_.empty())
        sampleColors(points_, adaptiveColours_, transform_);
    // Sampled once per target and kept through setTransform, so the fine levels stay tied to one
    // appearance and small errors do not add up.
    if (referenceColours_.empty())
        referenceColours_ = adaptiveColours_;
    const cv::Mat p1 = solveLocal(transform_, points_, adaptiveColours_, coarsestLevel_, splitLevel_);
    const cv::Mat p2 = solveLocal(p1, points_, referenceColours_, splitLevel_, finestLevel_);
    // Both candidates are judged against the old transform. If the fine result fails, the coarse
    // one may still stand; if neither does, transform and colours stay as they are and the next
    // call starts from the last accepted place.
    if (isTracked(p2, transform_, gridCentre_, width, height))
        transform_ = p2;
    else if (isTracked(p1, transform_, gridCentre_, width, height))
        transform_ = p1;
    else
        return false;
    // Refreshed only after acceptance, so a rejected pose cannot pull the template onto the
    // background.
    sampleColors(points_, adaptiveColours_, transform_);
    return true;
}

// The tests are written as negated comparisons so that a NaN fails them.
bool PlaneTracker::isTracked(const cv::Mat& candidate, const cv::Mat& previous, const cv::Mat& centre, int width,
                             int height) const {
    cv::Mat inverse;
    if (cv::invert(previous, inverse, cv::DECOMP_LU) == 0.0)
        return false;
    const cv::Mat d = candidate * inverse;
    if (!(std::abs(std::atan2(d.at<float>(1, 0), d.at<float>(0, 0))) < maxRotationRate_))
        return false;
    // An area ratio, the square of the size change for a similarity: a limit of 1.5 admits linear
    // factors between about 0.82 and 1.22.
    const float det = d.at<float>(0, 0) * d.at<float>(1, 1) - d.at<float>(1, 0) * d.at<float>(0, 1);
    if (!(det < maxScalingRate_))
        return false;
    const float limit = maxTranslationRate_ * static_cast<float>(std::min(width, height));
    // The shift is measured at the grid centre, since the matrix's own translation also changes
    // with rotation and scaling about the origin. Using the products undivided relies on a last
    // row of 0 0 1.
    const cv::Mat n = candidate * centre, o = previous * centre;
    if (!(std::abs(n.at<float>(1) - o.at<float>(1)) < limit) || !(std::abs(n.at<float>(0) - o.at<float>(0)) < limit))
        return false;
    if (!(static_cast<double>(det) > 1.0 / static_cast<double>(maxScalingRate_)))
        return false;
    // With margin 1 and a 640x480 frame, the centre may lie up to 480 pixels outside.
    const float t = std::trunc(static_cast<float>(std::min(width, height)) * offscreenMargin_);
    const float x = n.at<float>(0), y = n.at<float>(1);
    return x > -t && y > -t && x < static_cast<float>(width) + t && y < static_cast<float>(height) + t;
}

bool PlaneTracker::trackGlobalIncrement(const std::vector<cv::Mat>& pyramid, cv::Mat& increment) {
    pyramid_ = pyramid;
    return trackGlobalIncrement(increment);
}

bool PlaneTracker::trackGlobalIncrement(const cv::Mat& frame, cv::Mat& increment) {
    computePyramid(frame);
    return trackGlobalIncrement(increment);
}

// The first call only lays a grid for the whole frame and reports the identity as plausible. The
// increment is written on failure too, where it may hold the rejected estimate.
bool PlaneTracker::trackGlobalIncrement(cv::Mat& increment) {
    // No level 0 to lay a target on: no motion, as for any pyramid it cannot use.
    if (pyramid_.empty()) {
        increment = cv::Mat::eye(3, 3, CV_32F);
        return false;
    }
    const int width = pyramid_[0].cols, height = pyramid_[0].rows;
    bool plausible = true;
    if (points_.empty()) {
        setTarget(width, height, width / 2, height / 2, width, height);
        increment = cv::Mat::eye(3, 3, CV_32F);
    } else if (!pyramidUsable() || adaptiveColours_.size() < static_cast<std::size_t>(coarsestLevel_) + 1) {
        // Colours can lack levels: with a shorter side of 2160, a first frame built at the default
        // coarsest level 5 has six levels, but setTarget then raises the coarsest to 6. The
        // sampling below fills the gap once a full pyramid arrives.
        increment = cv::Mat::eye(3, 3, CV_32F);
        plausible = false;
    } else {
        solveGlobalIncrement(points_, adaptiveColours_).copyTo(increment);
        plausible = isTracked(increment, cv::Mat::eye(3, 3, CV_32F), gridCentre_, width, height);
    }
    // Runs even after an implausible result, so the next increment starts from this frame and not
    // an older one.
    sampleColors(points_, adaptiveColours_, cv::Mat::eye(3, 3, CV_32F));
    return plausible;
}

// Makes this frame the start of the next increment without solving for motion.
void PlaneTracker::updateGlobalColors(const std::vector<cv::Mat>& pyramid) {
    pyramid_ = pyramid;
    if (pyramid_.empty())
        return;
    if (points_.empty())
        setTarget(pyramid_[0].cols, pyramid_[0].rows, pyramid_[0].cols / 2, pyramid_[0].rows / 2, pyramid_[0].cols,
                  pyramid_[0].rows);
    sampleColors(points_, adaptiveColours_, cv::Mat::eye(3, 3, CV_32F));
}

// Resamples at the current transform without solving; the reference colours stay.
void PlaneTracker::updateColors(const std::vector<cv::Mat>& pyramid) {
    pyramid_ = pyramid;
    if (!transform_.empty())
        sampleColors(points_, adaptiveColours_, transform_);
}

// Gives the translation as the place where the target centre lands. Scaling by 2 about centre
// (100, 50) is stored with translation (−100, −50) and returned with (100, 50). The clone keeps
// edits by the caller out of transform_.
cv::Mat PlaneTracker::getTransform() const {
    if (transform_.empty())
        return cv::Mat::eye(3, 3, CV_32F);
    cv::Mat g = transform_.clone();
    // A transform set before any target is about the origin, as setTransform took it.
    const float cx = targetCentre_.empty() ? 0.0f : targetCentre_.at<float>(0);
    const float cy = targetCentre_.empty() ? 0.0f : targetCentre_.at<float>(1);
    const cv::Mat& t = transform_;
    g.at<float>(0, 2) = t.at<float>(0, 0) * cx + t.at<float>(0, 1) * cy + t.at<float>(0, 2);
    g.at<float>(1, 2) = t.at<float>(1, 0) * cx + t.at<float>(1, 1) * cy + t.at<float>(1, 2);
    return g;
}

// Inverse of getTransform: for the same example, 100 − 2 · 100 restores −100.
void PlaneTracker::setTransform(const cv::Mat& m) {
    cv::Mat t;
    m.convertTo(t, CV_32F);
    t = t.clone();
    const float cx = targetCentre_.empty() ? 0.0f : targetCentre_.at<float>(0);
    const float cy = targetCentre_.empty() ? 0.0f : targetCentre_.at<float>(1);
    t.at<float>(0, 2) = t.at<float>(0, 2) - t.at<float>(0, 0) * cx - t.at<float>(0, 1) * cy;
    t.at<float>(1, 2) = t.at<float>(1, 2) - t.at<float>(1, 0) * cx - t.at<float>(1, 1) * cy;
    transform_ = t;
    // These colours belong to the old place; clearing them makes the next track call sample at the
    // new one before solving.
    adaptiveColours_.clear();
}

void PlaneTracker::getTransform(float& angle, float& scale, float& tx, float& ty) const {
    const cv::Mat g = getTransform();
    angle = std::atan2(g.at<float>(1, 0), g.at<float>(0, 0));
    // Needs a non-negative determinant; a mirroring matrix gives NaN.
    scale = std::sqrt(g.at<float>(0, 0) * g.at<float>(1, 1) - g.at<float>(0, 1) * g.at<float>(1, 0));
    tx = g.at<float>(0, 2);
    ty = g.at<float>(1, 2);
}

// Needs a CV_32F camera matrix and a target already set, for its width and grid centre.
cv::Mat PlaneTracker::getPose3D(const cv::Mat& k, float size) const {
    cv::Mat kInverse;
    cv::invert(k, kInverse, cv::DECOMP_LU);
    const float fx = k.at<float>(0, 0);
    // The distance at which size spans the template width in pixels: fx 500, size 0.2 and width
    // 100 give 1.
    const float factor = fx * size / static_cast<float>(templateWidth_);
    const cv::Mat t0 = kInverse * gridCentre_ * factor;
    const cv::Mat hn = kInverse * transform_ * k;
    cv::Mat w, u, vt;
    cv::SVD::compute(hn, w, u, vt, cv::SVD::FULL_UV);
    const double d = cv::determinant(hn);
    cv::Mat result(3, 4, CV_32F);
    // Dropping the singular values leaves the nearest orthogonal matrix, so the scale stays out of
    // the rotation.
    cv::Mat rotation = u * vt;
    rotation.copyTo(result.colRange(0, 3));
    // The root of the double determinant, rounded once to single precision.
    const cv::Mat t = hn * t0 / static_cast<float>(std::sqrt(d));
    // For a similarity of scale s the determinant is s², so dividing by its root puts a target
    // seen twice as large at half the distance.
    t.copyTo(result.col(3));
    return result;
}

}  // namespace OE::PlaneTracking
