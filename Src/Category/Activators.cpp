/*
 * Each decision method here looks at one frame and answers Active, Pending or NotActive; the base
 * class calls it only while the status is Pending, so the first other answer is final. What an
 * activator carries from frame to frame is at most the start of its clock. Checks run in a fixed
 * order: camera and null data first, then the clock, then the tracking results. The parameter
 * methods tell the trackers what to look for, so that the results read here can appear.
 */
#include "Src/Category/Activators.h"

#include "Src/Common/Log.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>

namespace BV {

namespace {
constexpr float RADIANS_PER_DEGREE = 0.017453292f;
constexpr double HALF_PI = 1.5707963267948966;
// cameraTypeOf gives -1 for null data, which matches neither value. A test for the back camera
// therefore also keeps null data from being dereferenced further down.
constexpr std::int32_t BACK_CAMERA = 1;
constexpr std::int32_t FRONT_CAMERA = 0;
}  // namespace

ActivationStatus QuorcodeActivator::doAnalyzeTrackingData(const TrackingData* data) {
    if (cameraTypeOf(data) != BACK_CAMERA) {
        BV_LOG_DEBUG("[QuorcodeActivator] Cancelling quorcode activator due to not back camera.\n");
        return ActivationStatus::NotActive;
    }
    auto now = std::chrono::steady_clock::now();
    // A default time point means the clock has not started, so time counts from the first analysed
    // frame, not from construction.
    if (start_ == std::chrono::steady_clock::time_point{})
        start_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    // Checked before the scan result: with the limit of 1.5 seconds, a code first reported at 1.6
    // seconds no longer counts.
    if (elapsed > timeoutSeconds_) {
        BV_LOG_DEBUG("[QuorcodeActivator] Cancelling quorcode activator due to timeout.\n");
        return ActivationStatus::NotActive;
    }
    const QuorcodeTrackingDataInternal& scan = *data->quorcodeTrackingData.internal;
    if (scan.scanStatus >= 1) {
        BV_LOG_DEBUG("[QuorcodeActivator] Not active. Time to detect %lf.\n", elapsed);
        return ActivationStatus::NotActive;
    }
    if (!scan.found)
        return ActivationStatus::Pending;
    // Inside (or on an edge) when every edge's cross product has the first one's sign.
    const ActivationInfo& p = getActivationInfo();
    const auto& outline = scan.corners;
    bool inside = true;
    float first = 0.0f;
    // For the square (0,0), (1,0), (1,1), (0,1) the point (0.5,0.5) gives 0.5 on each edge and is
    // inside. The point (2,0.5) gives 0.5, then -1, so the signs differ and it is outside.
    // Comparing with the first sign makes either winding work; the modulo joins the last corner to
    // the first.
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const cv::Point2f& a = outline[i];
        const cv::Point2f& b = outline[(i + 1) % outline.size()];
        float c = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
        if (i == 0)
            first = c;
        else if (c * first < 0.0f)
            inside = false;
    }
    BV_LOG_DEBUG("[QuorcodeActivator] Active = %d. Time to detect %lf.\n", inside ? 1 : 0, elapsed);
    // A code found away from the point settles on NotActive at once; there is no waiting for
    // another.
    return inside ? ActivationStatus::Active : ActivationStatus::NotActive;
}

// The base answer applies whenever no face decides: Active on the front camera if a tracked face
// is not required, otherwise NotActive.
ActivationStatus SelfieActivator::doAnalyzeTrackingData(const TrackingData* data) {
    std::int32_t camera = cameraTypeOf(data);
    ActivationStatus base =
        (camera == FRONT_CAMERA && !requiresTrackedFace_) ? ActivationStatus::Active : ActivationStatus::NotActive;
    if (!data)
        return base;
    const FaceTrackingData& faces = data->faceTrackingData;
    std::int32_t threshold = camera == FRONT_CAMERA ? 1 : 0;
    // On the front camera one failed attempt is tolerated and the second settles the status; on
    // any other camera the first one does.
    if (faces.failedAttemptsToDetectFace > threshold)
        return base;
    // A followed face counts by its landmarks' box, also in frames that ran no detection.
    std::vector<Rect<float>> rects = faces.detectedFaceRects;
    for (const Landmarks& landmarks : faces.faceLandmarks)
        rects.push_back(landmarks.getBoundingBox());
    if (rects.empty())
        return ActivationStatus::Pending;
    const ActivationInfo& p = getActivationInfo();
    // Left and top edges belong to the box, right and bottom ones do not: with x 0.25 and width
    // 0.25, 0.25 is inside and 0.5 is outside.
    bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect<float>& r) {
        return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
    });
    return inside ? ActivationStatus::Active : base;
}

void TimedActivator::startClock() {
    // Zero means not started, so repeated calls on later frames keep the first time.
    if (start_ == 0.0)
        start_ = TimeMachine::_getAbsoluteTime();
}

// Meaningful only after startClock(); before that it returns the absolute time.
double TimedActivator::elapsed() const { return TimeMachine::_getAbsoluteTime() - start_; }

NaturalFeatureActivator::NaturalFeatureActivator(std::string targetPath, double timeoutSeconds)
    : targetPath_(std::move(targetPath)),
      timeoutSeconds_(timeoutSeconds == -1.0 ? defaultDeviceDependentTimeout() : timeoutSeconds) {
    // Reads the member because the parameter has been moved from. The path models/cat.v2.bin gives
    // cat.v2.bin, then cat.v2, since only the last dot counts. A name without a folder or a dot is
    // kept whole.
    std::string name = targetPath_.substr(
        targetPath_.find_last_of("/\\") == std::string::npos ? 0 : targetPath_.find_last_of("/\\") + 1);
    expectedTargetName_ = name.substr(0, name.find_last_of('.'));
}

void NaturalFeatureActivator::updateTrackingParameters(TrackingParameters& parameters) const {
    // The subscript alone enters the path as a key; no value is assigned. The path is normalized
    // the same way when instances are compared later.
    if (!targetPath_.empty())
        parameters.naturalFeatureParameters.models[Utils::normalizedPath(targetPath_)];
}

ActivationStatus NaturalFeatureActivator::doAnalyzeTrackingData(const TrackingData* data) {
    if (targetPath_.empty() || cameraTypeOf(data) != BACK_CAMERA)
        return ActivationStatus::NotActive;
    const NaturalFeatureTrackingData& features = data->naturalFeatureTrackingData;
    // Returns before the clock starts, so the time the detector needs to get ready does not use up
    // the timeout.
    if (!features.isDetectorReady)
        return ActivationStatus::Pending;
    startClock();
    if (!features.isDataAvailable)
        return timeoutSeconds_ > elapsed() ? ActivationStatus::Pending : ActivationStatus::NotActive;
    std::string normalized = Utils::normalizedPath(targetPath_);
    // Once data is available the answer is final: a missing target gives NotActive even if time is
    // left. An instance matches by name or by path, and an empty expected name is never compared,
    // so it cannot match an unnamed instance.
    bool found = std::any_of(features.instances.begin(), features.instances.end(), [&](const auto& instance) {
        return (!expectedTargetName_.empty() && instance.modelName == expectedTargetName_) ||
               Utils::normalizedPath(instance.modelPath) == normalized;
    });
    return found ? ActivationStatus::Active : ActivationStatus::NotActive;
}

// A timeout of exactly -1 selects the same default as for image targets, 0.5 seconds.
VisualContextActivator::VisualContextActivator(std::string modelPath, double timeoutSeconds)
    : modelPath_(std::move(modelPath)),
      timeoutSeconds_(timeoutSeconds == -1.0 ? NaturalFeatureActivator::defaultDeviceDependentTimeout()
                                             : timeoutSeconds) {}

void VisualContextActivator::updateTrackingParameters(TrackingParameters& parameters) const {
    if (modelPath_.empty())
        return;
    *parameters.sceneRecognitionParameters = {modelPath_, 0.5f, 5, 2};
}

ActivationStatus VisualContextActivator::doAnalyzeTrackingData(const TrackingData* data) {
    if (modelPath_.empty() || cameraTypeOf(data) != BACK_CAMERA)
        return ActivationStatus::NotActive;
    startClock();
    // Any prediction is enough, whatever it says. It is checked before the timeout, so a result in
    // a late frame still wins.
    if (!data->sceneRecognitionTrackerData->predictions.empty())
        return ActivationStatus::Active;
    return timeoutSeconds_ > elapsed() ? ActivationStatus::Pending : ActivationStatus::NotActive;
}

AngleActivator::AngleActivator(float minimumDegrees, float maximumDegrees, bool allowFrontCamera)
    : minimum_(minimumDegrees * RADIANS_PER_DEGREE),
      maximum_(maximumDegrees * RADIANS_PER_DEGREE),
      allowFrontCamera_(allowFrontCamera) {}

// An empty result means that data is not null and motion is available, so callers may read both
// without checking again.
std::optional<ActivationStatus> AngleActivator::waitForDeviceMotion(const TrackingData* data) {
    if (cameraTypeOf(data) != BACK_CAMERA && !allowFrontCamera_)
        return ActivationStatus::NotActive;
    startClock();
    // Null data can get this far when the front camera is allowed, because the camera test is then
    // skipped.
    if (!data || !data->deviceMotionTrackingData.isDataAvailable)
        return elapsed() < 1.0 ? ActivationStatus::Pending : ActivationStatus::NotActive;
    return std::nullopt;
}

ActivationStatus DeviceAngleActivator::doAnalyzeTrackingData(const TrackingData* data) {
    if (auto waiting = waitForDeviceMotion(data))
        return *waiting;
    glm::vec3 v = data->deviceMotionTrackingData.rotationMatrix * glm::vec3(0.0f, 0.0f, 1.0f);
    // Rounding may push the quotient slightly past 1, where acos would return NaN.
    float cosine = std::clamp(-v.z / glm::length(v), -1.0f, 1.0f);
    // Turns the angle from the axis into one from the horizontal: v = (0,0,-1) gives 90 degrees,
    // v.z = 0 gives 0 and v = (0,0,1) gives -90.
    float angle = static_cast<float>(HALF_PI - static_cast<double>(std::acos(cosine)));
    return (minimum_ <= angle && angle <= maximum_) ? ActivationStatus::Active : ActivationStatus::NotActive;
}

ActivationStatus RayAngleActivator::doAnalyzeTrackingData(const TrackingData* data) {
    if (auto waiting = waitForDeviceMotion(data))
        return *waiting;
    const CameraInfo& camera = data->cameraInfo;
    float width = static_cast<float>(camera.size().width);
    float height = static_cast<float>(camera.size().height);
    // Focal length in pixels: a width of 640 and a field of view of 90 degrees give 320 / tan(45°)
    // = 320.
    float f = (width * 0.5f) / std::tan(camera.horizontalFieldOfView() * RADIANS_PER_DEGREE * 0.5f);
    // glm takes columns, so the image centre goes in the third vector.
    glm::mat3 k(glm::vec3(f, 0, 0), glm::vec3(0, f, 0), glm::vec3(width * 0.5f, height * 0.5f, 1));
    const ActivationInfo& p = getActivationInfo();
    // The activation point is turned by a quarter against the camera image, so its y runs along
    // the width and its x backwards along the height. The point (0.5,0.5) lands on the image
    // centre and gives the ray (0,0,1).
    glm::vec3 ray = glm::inverse(k) * glm::vec3(width * p.y, height * (1.0f - p.x), 1.0f);
    if (glm::length(ray) > 0.00001f)
        ray = glm::normalize(ray);
    float turn = static_cast<float>(camera.inputTransform().quarterTurns()) * 1.5707964f;
    float c = std::cos(turn), s = std::sin(turn);
    glm::mat3 x(glm::vec3(c, s, 0), glm::vec3(-s, c, 0), glm::vec3(0, 0, 1));
    glm::mat3 flip(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, -1));
    // Applied from right to left: device rotation, turn of the input image, then the flip of y and
    // z. Changing the order changes the result.
    glm::mat3 world = flip * x * data->deviceMotionTrackingData.rotationMatrix;
    float d = -glm::dot(ray, world[2]);
    // Subtracts the other way round from DeviceAngleActivator: d = 1 gives -90 degrees, d = 0
    // gives 0. With d = 0.174 the angle is about -10 degrees, within the limits of -90 and -5,
    // which are themselves excluded.
    float angle = static_cast<float>(static_cast<double>(std::acos(std::clamp(d, -1.0f, 1.0f))) - HALF_PI);
    return (minimum_ < angle && angle < maximum_) ? ActivationStatus::Active : ActivationStatus::NotActive;
}

}  // namespace BV
