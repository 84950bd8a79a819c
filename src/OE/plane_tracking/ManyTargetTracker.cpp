/*
 * Follows several planar targets through a stream of frames. For a frame, one grey pyramid is
 * built and shared; a target well inside the picture and of moderate scale is tracked by its own
 * tracker, while the others are moved by a single image-wide increment from the global tracker. A
 * lost target keeps moving with that increment, so its position stays plausible. The getters break
 * the stored 3 x 3 transform into angle, scale and position, and add two tilt angles derived from
 * the user rotation.
 */
#include "src/OE/plane_tracking/ManyTargetTracker.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "src/OE/plane_tracking/PlaneTracker.h"

namespace OE::PlaneTracking {

class ManyTargetTracker::Impl {
public:
    // `transform` leads from the target to the current frame, and `rotation` is the user rotation
    // at the moment the target was set. No branch of track leads out of the LOST status.
    struct TrackedTarget {
        std::unique_ptr<TargetTracker> tracker;
        Eigen::Quaternionf rotation = Eigen::Quaternionf::Identity();
        cv::Mat transform = cv::Mat::eye(3, 3, CV_32F);
        int status = TargetStatus::NEW;
    };

    // Decides from the transform of the previous frame whether a target is too small, too large or
    // too near the border for its own tracker.
    bool useGlobalTracking(const cv::Mat& h, int width, int height) const {
        const float* e = h.ptr<float>(0);
        // The root of the determinant of the upper left 2 x 2 part is the mean scale: a target
        // stretched by 2 in x and 8 in y has scale 4.
        const float s = std::sqrt(e[0] * e[4] - e[1] * e[3]);
        if (minScale > s || s > maxScale)
            return true;
        const float tx = e[2], ty = e[5];
        // With a camera the test is a circle round the principal point. The offset is normalised,
        // given its radial distortion and compared in pixels: for cx = 320 and cy = 240 the limit
        // is 0.6 * 240 = 144 pixels.
        if (focal > 0.0f) {
            const float u = (tx - cx) / focal, v = (ty - cy) / focal;
            const float r2 = u * u + v * v;
            const float d = focal * (1.0f + k1 * r2 + k2 * r2 * r2);
            const float limit = 0.6f * std::min(cx, cy);
            return (d * u) * (d * u) + (d * v) * (d * v) > limit * limit;
        }
        // Without a camera the border is a frame of equal width on all sides: for 640 x 480 and a
        // margin of 0.1 it is 48 pixels, so a target at x = 40 is handled globally.
        const float m =
            static_cast<float>(static_cast<int>(static_cast<float>(std::min(width, height)) * inscreenMargin));
        return tx < m || ty < m || tx > static_cast<float>(width) - m || ty > static_cast<float>(height) - m;
    }

    void computePyramid(const cv::Mat& image) {
        cv::Mat grey;
        switch (image.channels()) {
            // Shares the caller's pixels instead of copying them.
            case 1: grey = image; break;
            case 2: {
                grey.create(image.size(), CV_8UC1);
                const int pair[2] = {0, 0};
                // For two channels the first is taken as grey. mixChannels does not allocate its
                // output, so `grey` is created above.
                cv::mixChannels(&image, 1, &grey, 1, pair, 1);
                break;
            }
            case 3: cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY); break;
            case 4: cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY); break;
            default: break;
        }
        // Cleared before the check, so that an empty image or an unsupported channel count leaves
        // an empty pyramid, which track looks for, and not the previous frame's.
        pyramid.clear();
        if (grey.empty())
            return;
        // The exponent from frexp sets the depth. For 480 rows n is 48 = 0.75 * 2^6, so six
        // reductions follow and the smallest level is about 8 pixels high. Below 10 pixels n is 0
        // and the image itself is the only level.
        const int n = std::min(grey.rows, grey.cols) / 10;
        int e = 0;
        if (n != 0)
            std::frexp(static_cast<float>(n), &e);
        cv::buildPyramid(grey, pyramid, e);
    }

    // Derives the two tilt angles, in radians, from how the user rotation has changed since the
    // target was set. With no change both are practically 0.
    void mixTargetAndUserRotation(const Eigen::Quaternionf& targetRotation, float&, float& angleX,
                                  float& angleY) const {
        auto inverse = [](const Eigen::Quaternionf& q) {
            const float norm = q.squaredNorm();
            // A zero quaternion, or one with NaN, has no inverse; zeros are returned instead of
            // dividing by zero, and the matrix formula below then yields the identity.
            if (!(norm > 0.0f))
                return Eigen::Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
            const Eigen::Quaternionf c = q.conjugate();
            return Eigen::Quaternionf(c.w() / norm, c.x() / norm, c.y() / norm, c.z() / norm);
        };
        // The change since the target was set, which is inverted again in the next step.
        const Eigen::Quaternionf qd = inverse(targetRotation) * userRotation;
        const Eigen::Quaternionf qr = inverse(qd);
        const float w = qr.w(), x = qr.x(), y = qr.y(), z = qr.z();
        Eigen::Matrix3f r;
        r << 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
            1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
            1 - 2 * (x * x + y * y);
        // A half turn about the x axis, with the tiny sine that pi rounded to float leaves.
        // Multiplied on both sides, it expresses the rotation in axes whose y and z are reversed.
        Eigen::Matrix3f c = Eigen::Matrix3f::Zero();
        c(0, 0) = 1.0f;
        c(1, 1) = -1.0f;
        c(2, 2) = -1.0f;
        c(1, 2) = 8.742278e-8f;
        c(2, 1) = -8.742278e-8f;
        const Eigen::Matrix3f m = (c * r) * c;
        // Rounding can push the element just past 1, where asin gives NaN; hence the clamp.
        angleY = std::asin(std::clamp(-m(2, 0), -1.0f, 1.0f));
        angleX = std::atan2(m(2, 1), m(2, 2));
    }

    // Ordered by id, which is also the order in which track visits the targets.
    std::map<int, TrackedTarget> targets;
    PlaneTracker globalTracker;
    Eigen::Quaternionf userRotation = Eigen::Quaternionf::Identity();
    std::vector<cv::Mat> pyramid;
    // A focal length of 0 means that no camera is set, and the transforms are then plain pixel
    // transforms.
    float focal = 0.0f, cx = 0.0f, cy = 0.0f, k1 = 0.0f, k2 = 0.0f;
    float inscreenMargin = 0.1f;
    float offscreenMargin = 1.0f;
    float minScale = 0.2f;
    float maxScale = 4.0f;
};

ManyTargetTracker::ManyTargetTracker() : impl_(std::make_unique<Impl>()) {}
ManyTargetTracker::~ManyTargetTracker() = default;

// A new id gets its own tracker; for a known id only the target's geometry is set again, and the
// rates, limits, levels and resolution passed with it are ignored. To change those, remove the
// target first.
void ManyTargetTracker::setTarget(int id, int imageWidth, int imageHeight, int centerX, int centerY, int targetWidth,
                                  int targetHeight, float maxRotationRate, float maxScalingRate,
                                  float maxTranslationRate, float minTargetSize, int maxResolutionLevel,
                                  int minResolutionLevel, int levelOffset, int resolution) {
    Impl::TrackedTarget& target = impl_->targets[id];
    if (target.tracker == nullptr) {
        auto tracker = std::make_unique<PlaneTracker>();
        // The camera is handed over at creation, before the target is set.
        if (impl_->focal > 0.0f)
            tracker->setCamera(impl_->focal, impl_->cx, impl_->cy, impl_->k1, impl_->k2);
        tracker->setTrackingParameters(maxRotationRate, maxScalingRate, maxTranslationRate, minTargetSize,
                                       maxResolutionLevel, minResolutionLevel, levelOffset);
        tracker->setResolution(resolution);
        target.tracker = std::move(tracker);
    }
    target.tracker->setTarget(imageWidth, imageHeight, centerX, centerY, targetWidth, targetHeight);
    // Read back after setTarget, so that the first decision in track uses the new position.
    target.transform = target.tracker->getTransform();
    target.rotation = impl_->userRotation;
}

void ManyTargetTracker::removeTarget(int id) { impl_->targets.erase(id); }

// Returns how many targets are not lost. The choice between local and global tracking is made anew
// for each target and frame.
int ManyTargetTracker::track(const cv::Mat& image) {
    Impl& d = *impl_;
    if (d.targets.empty())
        return 0;
    d.computePyramid(image);
    // A frame with no grey image carries nothing to track: the trackers would
    // fail on it and mark every target lost for good, so it changes no target.
    if (d.pyramid.empty())
        return static_cast<int>(std::count_if(d.targets.begin(), d.targets.end(), [](const auto& entry) {
            return entry.second.status != TargetStatus::LOST;
        }));
    cv::Mat increment;
    bool success = true;
    // The global increment is worked out when the first target asks for it and then shared by the
    // rest; the empty matrix marks that this has not happened yet.
    auto obtainIncrement = [&] {
        if (increment.empty())
            success = d.globalTracker.trackGlobalIncrement(d.pyramid, increment);
    };
    int count = 0;
    for (auto& [id, target] : d.targets) {
        if (target.status != TargetStatus::LOST && d.useGlobalTracking(target.transform, image.cols, image.rows)) {
            obtainIncrement();
            target.status = success ? TargetStatus::GLOBAL : TargetStatus::LOST;
            // The increment stands on the left because it acts last: target to previous frame,
            // then previous to current frame.
            target.transform = increment * target.transform;
            // The target's own tracker is moved as well, so that it starts from the current place
            // when the target returns to local tracking.
            target.tracker->setTransform(target.transform);
        } else if (target.status != TargetStatus::LOST) {
            if (target.tracker->track(d.pyramid)) {
                target.status = TargetStatus::LOCAL;
                target.transform = target.tracker->getTransform();
            } else {
                // The local result is dropped; the last accepted transform is carried on by the
                // global motion instead.
                target.status = TargetStatus::LOST;
                obtainIncrement();
                target.transform = increment * target.transform;
            }
        } else {
            obtainIncrement();
            target.transform = increment * target.transform;
        }
        count += target.status != TargetStatus::LOST ? 1 : 0;
    }
    // If no target needed the increment, the global tracker has not seen this frame yet. It
    // receives the pyramid here, so that the next increment does not start from an older frame.
    if (increment.empty())
        d.globalTracker.updateGlobalColors(d.pyramid);
    return count;
}

// Returns false for an unknown id and leaves the outputs untouched. `status` may be null.
bool ManyTargetTracker::getTransform(int id, float& angle, float& scale, float& tx, float& ty, float& angleX,
                                     float& angleY, int* status) const {
    const auto found = impl_->targets.find(id);
    if (found == impl_->targets.end())
        return false;
    const cv::Mat h = getHomography(id);
    const float* e = h.ptr<float>(0);
    tx = e[2];
    ty = e[5];
    // The length of the first column is the scale and its direction the angle: a first column of
    // (0, 2, 0) gives scale 2 and a quarter turn, pi / 2.
    scale = std::sqrt(e[0] * e[0] + e[3] * e[3] + e[6] * e[6]);
    angle = std::atan2(e[3], e[0]);
    impl_->mixTargetAndUserRotation(found->second.rotation, angle, angleX, angleY);
    if (status != nullptr)
        *status = found->second.status;
    return true;
}

bool ManyTargetTracker::getTransform(int id, float& angle, float& scale, float& tx, float& ty, int* status) const {
    float angleX = 0.0f, angleY = 0.0f;
    return getTransform(id, angle, scale, tx, ty, angleX, angleY, status);
}

// An unknown id gives an empty matrix, which getTransform avoids by looking the id up first.
cv::Mat ManyTargetTracker::getHomography(int id) const {
    const auto found = impl_->targets.find(id);
    if (found == impl_->targets.end())
        return cv::Mat();
    if (impl_->focal > 0.0f) {
        // Distortion is applied to a clone, since track continues from the stored transform
        // without it.
        cv::Mat copy = found->second.transform.clone();
        impl_->globalTracker.distortTransform(copy);
        return copy;
    }
    // Without a camera the result shares its data with the stored transform; clone it before
    // changing it.
    return found->second.transform;
}

// Reaches the global tracker at once and target trackers created afterwards, but not existing
// ones, so it belongs before the first setTarget.
void ManyTargetTracker::setCamera(float focal, float cx, float cy, float k1, float k2) {
    impl_->focal = focal;
    impl_->cx = cx;
    impl_->cy = cy;
    impl_->k1 = k1;
    impl_->k2 = k2;
    impl_->globalTracker.setCamera(focal, cx, cy, k1, k2);
}

// The order is w first, as Eigen's constructor takes it. The new rotation affects the tilt angles
// of existing targets at the next getTransform, and becomes the reference for targets set later.
void ManyTargetTracker::updateUserRotationQuaternion(float w, float x, float y, float z) {
    impl_->userRotation = Eigen::Quaternionf(w, x, y, z);
}

// The inner margin and the scale limits apply to all targets from the next track on; the outer
// margin is passed on to the global tracker.
void ManyTargetTracker::setGlobalTrackingParameters(float inscreenMargin, float offscreenMargin, float minScale,
                                                    float maxScale) {
    impl_->inscreenMargin = inscreenMargin;
    impl_->offscreenMargin = offscreenMargin;
    impl_->minScale = minScale;
    impl_->maxScale = maxScale;
    impl_->globalTracker.setOffscreenMargin(offscreenMargin);
}

}  // namespace OE::PlaneTracking
