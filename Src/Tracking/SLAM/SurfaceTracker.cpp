/*
 * Gives each back-camera frame a pose predicted from the device's rotation, and replaces it with
 * the engine's full pose when the engine is anchored and reliable. Afterwards the anchoring rules
 * decide whether to reset the engine at a requested point, at the target or at a default point.
 * The last pose, rotation, height and distance pass from frame to frame and supply the prediction
 * and the depth of later resets. Restarts may come from other threads: they only set atomics,
 * which the next usable frame takes up.
 */
#include "Src/Tracking/SLAM/SurfaceTracker.h"

#include "Src/Common/Log.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/SLAM/MatrixInverse.h"
#include "Src/Tracking/SLAM/SLAMCoordinateTransformHelper.h"
#include "Src/Tracking/TrackingData.h"

#include "orv/SurfaceTracker/OrvalisFramework.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace BV {

namespace {

using Frame = SLAMCoordinateTransformHelper::OrvalisCoordinateFrame;
namespace L = SurfaceTrackerLimits;

constexpr float PI_F = 3.1415927f;
constexpr float QUARTER_TURN_COS = -4.371139e-8f;
// The engine's reset constants.
constexpr float RESET_Q = 0.1f;
constexpr float RESET_R = 0.05f;
constexpr float RESET_P = 5.0f;
// In normalised screen coordinates: the middle of the width, a little below half the height. On an
// unturned 1280 × 720 frame it is pixel (640, 468).
constexpr glm::vec2 DEFAULT_ANCHOR{0.5f, 0.65f};
// cos 85° and cos 135°: the steepest view ray still anchored on a floor and on a wall.
constexpr float FLOOR_RAY_LIMIT = 0.0871558f;
constexpr float WALL_RAY_LIMIT = -0.7071068f;

bool isSet(glm::vec2 p) { return p.x != FLT_MAX && p.y != FLT_MAX; }

// Both coordinates travel in one 64-bit atomic, x in the high half, so a reader never pairs the x
// of one request with the y of another.
std::uint64_t pack(glm::vec2 p) {
    return (std::uint64_t{std::bit_cast<std::uint32_t>(p.x)} << 32) | std::bit_cast<std::uint32_t>(p.y);
}
glm::vec2 unpack(std::uint64_t v) {
    return {std::bit_cast<float>(static_cast<std::uint32_t>(v >> 32)),
            std::bit_cast<float>(static_cast<std::uint32_t>(v))};
}

glm::mat4 rotation4(const glm::mat3& r) { return glm::mat4(r); }

glm::vec3 translationOf(const glm::mat4& m) { return glm::vec3(m[3]); }

// The attitude's element i in column-major order.
float at(const glm::mat3& r, int i) { return r[i / 3][i % 3]; }

}  // namespace

class SurfaceTracker::Impl {
public:
    void track(const ImageObjC* image, TrackingData& data);

    int frameLimit = L::FRAME_LIMIT;
    std::unique_ptr<orv::OrvalisFramework> engine;
    // Raised only by an accepted restart at a point, so the other resets keep the model identity.
    std::int32_t modelId = -1;
    CameraInfo cameraInfo;
    glm::mat3 intrinsics{1.0f};
    // Where the camera starts relative to the lens origin. These values give a starting height of
    // 1 and a distance of √5, about 2.24.
    glm::vec3 originOffset{0.0f, 1.0f, 2.0f};
    std::vector<glm::vec3> targetPoints;
    glm::vec2 startPoint{FLT_MAX, FLT_MAX};
    bool wallMode = false;
    bool postCapture = false;
    float focalLength = 1.0f;
    glm::ivec2 processingSize{0, 0};
    // The attitude that belongs to lastPose. The two are always stored together, because the
    // prediction applies the rotation since lastRotation to lastPose.
    glm::mat3 lastRotation{1.0f};
    glm::mat4 lastPose{1.0f};
    // Distance from the engine's tracking point, used as the depth of wall resets; height does the
    // same for floor resets.
    float distance = 3.0f;
    float height = 1.0f;
    // Written by restarts from other threads; read once per frame.
    std::atomic<bool> restartRequested{false};
    // True at first, so the first frame with motion data builds the starting pose from its own
    // attitude.
    std::atomic<bool> needsOriginInit{true};
    // 0 is not anchored yet, 2 is tracked by the engine, and 1 was anchored before the camera
    // tilted past the limit. Only state 2 takes its pose from a regular engine update.
    std::atomic<int> state{0};
    std::atomic<std::uint64_t> requestedPoint{pack({FLT_MAX, FLT_MAX})};
    bool parametersReceived = false;
    SLAMCoordinateTransformHelper transformHelper;
    std::weak_ptr<DebugDelegate> debugDelegate;
    // Counts reliable engine frames, not all frames, since the last reset.
    int framesSinceReset = 0;
    // In squared pixels, so that it compares directly with a dot product.
    float moveThresholdSq = 0.0f;
    std::shared_ptr<ImageConvertorBase> downscaleConverter;

    // A point that is not set means starting over: the state drops to 0 and the next frame
    // rebuilds the origin. Otherwise the point is stored before the flag is raised, since track
    // takes the flag first and then reads the point; the other order could pair the flag with an
    // old point.
    void requestRestart(glm::vec2 point) {
        if (!isSet(point)) {
            state = 0;
            needsOriginInit = true;
            return;
        }
        requestedPoint = pack(point);
        restartRequested = true;
    }

private:
    // pixels borrows the memory of the caller's image or of the shrunk copy, so it is valid only
    // during the track call that filled it.
    struct FrameInput {
        const std::uint8_t* pixels = nullptr;
        int stride = 0;
        std::size_t bytes = 0;
        glm::mat3 attitude{1.0f};
        glm::vec3 acceleration{0.0f};
    };

    float tiltLimit() const { return wallMode ? L::WALL_TILT_LIMIT : L::FLOOR_TILT_LIMIT; }
    orv::TrackerMode engineMode() const { return wallMode ? orv::TrackerModeAuto : orv::TrackerModeHeight; }
    glm::vec2 sizeF() const { return glm::vec2(processingSize); }

    void setInputImageTransform(RectTransform transform);
    void initializeOrigin(const glm::mat3& attitude);
    void update3DoFPose(const glm::mat3& attitude, SLAMTrackingData& slam);
    void write6DoFPose(const glm::mat4& engineModelView, const glm::mat3& attitude, SLAMTrackingData& slam);
    void updateSLAMModel(SLAMTrackingData& slam) const { slam.model.impl().update(modelId, {}); }
    std::optional<glm::vec2> isPointInView(const glm::mat4& pose, Frame frame) const;
    bool isPointBelowMaxAngle(glm::vec2 pixel, const glm::mat3& attitude) const;
    static bool is6DoFPoseReliable(std::uint32_t status) { return (status & L::STATUS_NOT_RELIABLE) == 0; }
    std::uint32_t performOrvalisUpdate(const FrameInput& in);
    // How a reset recomputes the world-to-tracking-point translation.
    enum OrvalisResetWorldToTrackingPointTranslationRecomputationMode : int {
        KeepTranslation = 0,
        ZeroTranslation = 1,
        KeepCameraPosition = 2,
    };
    void performOrvalisReset(glm::vec2 point, bool depthFromOffset, bool originInit,
                             OrvalisResetWorldToTrackingPointTranslationRecomputationMode mode, const FrameInput& in,
                             SLAMTrackingData& slam);
    std::optional<glm::vec2> engineTrackingPoint() const;
    // make_mat4 copies the sixteen column-major floats, so the result stays as it is when the
    // engine moves on.
    glm::mat4 engineModelView() const { return glm::make_mat4(engine->getModelViewMatrix(0)); }
    std::shared_ptr<DebugDelegate> debugDelegateIfWanted() const;
};

void SurfaceTracker::Impl::setInputImageTransform(RectTransform transform) {
    const auto q = static_cast<float>(transform.quarterTurns());
    glm::mat4 m(1.0f);
    if (q != 0.0f) {
        // One quarter turn gives θ = −90°, which sends x to −y and y to x.
        const float theta = -q * (PI_F / 2.0f);
        m[0][0] = std::cos(theta);
        m[1][0] = -std::sin(theta);
        m[0][1] = std::sin(theta);
        m[1][1] = std::cos(theta);
    }
    transformHelper.setNotRotated(!transform.swapsAxes());
    transformHelper.setInputImageTransform(m);
}

void SurfaceTracker::Impl::initializeOrigin(const glm::mat3& r) {
    // Elements 2 and 5 are the horizontal part of the camera's backward axis. This yaw turns the
    // lens world about the vertical so that its −z axis points where the camera faces at the
    // start, whatever the compass direction.
    const float yaw = std::atan2(at(r, 2), at(r, 5)) - PI_F;
    const glm::mat4 y(glm::vec4(std::cos(yaw), 0, std::sin(yaw), 0), glm::vec4(0, 1, 0, 0),
                      glm::vec4(-std::sin(yaw), 0, std::cos(yaw), 0), glm::vec4(0, 0, 0, 1));
    const glm::mat4 x(glm::vec4(1, 0, 0, 0), glm::vec4(0, QUARTER_TURN_COS, 1, 0),
                      glm::vec4(0, -1, QUARTER_TURN_COS, 0), glm::vec4(0, 0, 0, 1));
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), -originOffset);
    // Read from the right: move the offset to the origin, turn by the yaw, change y up to z up,
    // then apply the attitude. The camera thereby sits at originOffset in the lens world.
    lastPose = rotation4(r) * x * y * t;
    lastRotation = r;
    height = originOffset.y;
    distance = glm::length(originOffset);
}

void SurfaceTracker::Impl::update3DoFPose(const glm::mat3& r, SLAMTrackingData& slam) {
    // The rotation since the last frame is applied on the camera side, so the view turns while the
    // camera's position stays where it was. Movement is not estimated here.
    const glm::mat4 predicted = rotation4(r * glm::transpose(lastRotation)) * lastPose;
    slam.modelViewMatrix = predicted;
    // The inverse's translation is the camera position in the engine's frame, whose z is the
    // height above the tracking point.
    const glm::vec3 p =
        translationOf(SLAM::invertMatrix(transformHelper.transformGLToOrvalis(predicted, Frame::TrackingPoint)));
    lastRotation = r;
    lastPose = predicted;
    height = p.z;
    distance = glm::length(p);
    slam.isDataAvailable = true;
    slam.trackingMode = SLAMTracker::TrackingMode::ThreeDof;
    slam.trackingConfidence = 1.0f;
}

// Stores the engine's pose as the new base, so that a later rotation-only frame continues from it
// without a jump. The conversion uses the world translation offset, which must therefore be up to
// date before the call.
void SurfaceTracker::Impl::write6DoFPose(const glm::mat4& m, const glm::mat3& r, SLAMTrackingData& slam) {
    slam.modelViewMatrix = transformHelper.transformOrvalisToGL(m);
    slam.isDataAvailable = true;
    const glm::vec3 q = translationOf(SLAM::invertMatrix(m));
    lastRotation = r;
    lastPose = slam.modelViewMatrix;
    height = q.z;
    distance = glm::length(q);
}

std::optional<glm::vec2> SurfaceTracker::Impl::engineTrackingPoint() const {
    // The two floats are copied out, so the caller can keep the point across a later engine reset.
    const float* p = engine->getTrackingPoint2D(0);
    if (!p)
        return std::nullopt;
    return glm::vec2(p[0], p[1]);
}

std::shared_ptr<DebugDelegate> SurfaceTracker::Impl::debugDelegateIfWanted() const {
    auto delegate = debugDelegate.lock();
    if (delegate && delegate->isDebugDataRequested())
        return delegate;
    return nullptr;
}

// Projects the engine's tracking point or the target to a pixel, and gives nothing when it lies
// behind the camera or too near the border.
std::optional<glm::vec2> SurfaceTracker::Impl::isPointInView(const glm::mat4& pose, Frame frame) const {
    const glm::mat4 q =
        transformHelper.transformGLToOrvalis(pose, frame == Frame::TrackingPoint ? Frame::TrackingPoint : Frame::World);
    // The translation column is the frame's origin seen from the camera. For the TrackingPoint
    // frame that is the anchor itself, so no point has to be multiplied.
    glm::vec3 c = translationOf(q);
    if (frame == Frame::Target) {
        const glm::vec4 h = q * glm::vec4(transformHelper.getTargetPoint(), 1.0f);
        c = glm::vec3(h) / h.w;
    }
    // Written as a negated comparison so that NaN is refused as well.
    if (!(c.z > FLT_MIN))
        return std::nullopt;
    const glm::vec3 pixel = intrinsics * (c / c.z);
    // The border share. On 1280 × 720 a floor point must lie between 64 and 1216 in x and 36 and
    // 684 in y; a wall point between 192 and 1088, and 108 and 612.
    const float m = wallMode ? 0.15f : 0.05f;
    const glm::vec2 size = sizeF();
    if (m * size.x < pixel.x && pixel.x < (1.0f - m) * size.x && m * size.y < pixel.y && pixel.y < (1.0f - m) * size.y)
        return glm::vec2(pixel);
    return std::nullopt;
}

bool SurfaceTracker::Impl::isPointBelowMaxAngle(glm::vec2 pixel, const glm::mat3& r) const {
    // Turns the pixel into a view ray, to be compared with the down direction seen from the
    // camera. With the camera level, the ray through the image centre has a dot product of 0 with
    // down: too steep for a floor anchor, accepted for a wall.
    glm::vec3 d = glm::inverse(intrinsics) * glm::vec3(pixel, 1.0f);
    if (glm::length(d) > 1e-5f)
        d = glm::normalize(d);
    const glm::vec4 h = transformHelper.transformGLToCamera(rotation4(r)) * glm::vec4(0.0f, 0.0f, -1.0f, 1.0f);
    const glm::vec3 down = glm::vec3(h) / h.w;
    return glm::dot(d, down) > (wallMode ? WALL_RAY_LIMIT : FLOOR_RAY_LIMIT);
}

std::uint32_t SurfaceTracker::Impl::performOrvalisUpdate(const FrameInput& in) {
    const glm::mat3& r = in.attitude;
    const float a1 = -std::atan2(at(r, 1), at(r, 4));
    // Rounding can push the matrix element slightly past ±1, where asin would return NaN and spoil
    // the engine's attitude.
    const float a2 = -std::asin(std::clamp(-at(r, 7), -1.0f, 1.0f));
    const float a3 = std::atan2(-at(r, 6), at(r, 8));
    engine->updateTrackingEngine(in.pixels, in.stride, in.bytes, a1, a2, a3, in.acceleration.x, in.acceleration.y,
                                 in.acceleration.z, true);
    if (auto delegate = debugDelegateIfWanted()) {
        // The debug data is drawn into the engine's frame, which has the processing size.
        const auto count = static_cast<std::size_t>(processingSize.x) * static_cast<std::size_t>(processingSize.y);
        delegate->onDebugData(engine->getDebugData(), count);
    }
    return engine->getSystemStatus();
}

// Anchors the engine at a pixel and updates it on the same frame, so that a reliable pose is there
// at once. The state must be non-zero on entry, or the engine is not touched. Floor anchors take a
// height as depth, wall anchors a distance.
void SurfaceTracker::Impl::performOrvalisReset(glm::vec2 point, bool depthFromOffset, bool originInit,
                                               OrvalisResetWorldToTrackingPointTranslationRecomputationMode mode,
                                               const FrameInput& in, SLAMTrackingData& slam) {
    // Must precede the choice of depth, because it replaces the height and distance read there.
    if (originInit)
        initializeOrigin(in.attitude);
    std::uint32_t status = L::STATUS_NOT_RELIABLE;
    if (state != 0) {
        framesSinceReset = 0;
        float depth = 0.0f;
        if (wallMode)
            depth = depthFromOffset ? glm::length(originOffset) : distance;
        else
            depth = depthFromOffset ? originOffset.y : height;
        const float position[2] = {point.x, point.y};
        engine->reset(position, depth, originInit, originInit, engineMode(), RESET_Q, RESET_R, RESET_P);
        status = performOrvalisUpdate(in);
    }
    // The frame then keeps the pose it already had, and the translation offset is unchanged.
    if (!is6DoFPoseReliable(status))
        return;
    const glm::mat4 m = engineModelView();
    // The offset is settled before write6DoFPose converts with it. For KeepCameraPosition, slam
    // still holds the pose from before the reset, which is the view the new one has to match.
    if (mode == ZeroTranslation)
        transformHelper.setWorldTranslationOffset(glm::vec3(0.0f));
    else if (mode == KeepCameraPosition)
        transformHelper.setTranslationOffset(transformHelper.transformGLToOrvalis(slam.modelViewMatrix, Frame::World),
                                             m);
    write6DoFPose(m, in.attitude, slam);
    slam.trackingMode =
        (status == L::STATUS_WALL && wallMode) ? SLAMTracker::TrackingMode::Wall : SLAMTracker::TrackingMode::Ground;
}

void SurfaceTracker::Impl::track(const ImageObjC* image, TrackingData& data) {
    SLAMTrackingData& slam = data.slamTrackingData;
    // Cleared first, so that each early return below leaves a frame without a pose. Those returns
    // also come before the restart flags are taken, so a pending restart waits for a usable frame.
    slam.isDataAvailable = false;
    if (data.cameraInfo.type() != CameraType::Back)
        return;
    const DeviceMotionTrackingData& motion = data.deviceMotionTrackingData;
    if (!motion.isDataAvailable) {
        BV_LOG_WARNING("[WARNING!] SurfaceTracker needs device motion tracking data\n");
        return;
    }
    if (!image) {
        BV_LOG_ERROR("[ERROR!] SurfaceTracker received null frame\n");
        return;
    }

    // The engine takes at most 1280 × 720 pixels: larger frames shrink, keeping their aspect.
    FrameInput in;
    in.attitude = motion.rotationMatrix;
    in.acceleration = motion.acceleration;
    glm::ivec2 size{image->width, image->height};
    const ImageBase* frame = image;
    std::shared_ptr<const ImageBase> shrunk;
    const int maxWidth = orv::InterfaceConstants::MAX_WIDTH;
    const int maxHeight = orv::InterfaceConstants::MAX_HEIGHT;
    // A frame with just one long side passes unshrunk if its pixel count fits.
    if ((size.x > maxWidth && size.y > maxHeight) ||
        static_cast<long long>(size.x) * size.y > orv::InterfaceConstants::MAX_PIXELS) {
        if (!downscaleConverter)
            downscaleConverter =
                ImageConvertorBase::createImageConvertorForColorspaces(image->colorSpace, image->colorSpace);
        // The smaller ratio wins so that both sides fit: 1920 × 1440 has ratios 0.67 and 0.5 and
        // becomes 960 × 720.
        const double scale = std::min(static_cast<double>(maxWidth) / size.x, static_cast<double>(maxHeight) / size.y);
        size = {std::min(maxWidth, static_cast<int>(std::lround(size.x * scale))),
                std::min(maxHeight, static_cast<int>(std::lround(size.y * scale)))};
        // The image keeps its orientation, as unshrunk frames do: the input
        // transform below accounts for the turn.
        shrunk = downscaleConverter->convertImage(*image, RectTransform{}, ImageSize{size.x, size.y});
        // The shared pointer keeps the shrunk image alive until track returns, as the input holds
        // only a raw pointer to its data.
        frame = shrunk.get();
    }
    in.pixels = frame->data;
    in.stride = static_cast<int>(frame->bytesPerRow);
    in.bytes = static_cast<std::size_t>(frame->bytesPerRow) * static_cast<std::size_t>(frame->height);
    // Taken before the size changes below, because the engine's present tracking point is in
    // pixels of the old size.
    const glm::ivec2 oldSize = processingSize;

    const CameraInfo& camera = data.cameraInfo;
    const bool cameraChanged = !engine || camera.type() != cameraInfo.type() || camera.size() != cameraInfo.size() ||
                               camera.horizontalFieldOfView() != cameraInfo.horizontalFieldOfView() ||
                               camera.inputTransform() != cameraInfo.inputTransform();
    bool sizeJumped = false;
    if (cameraChanged) {
        // A waiting restart chooses a new point anyway, so the old one need not be carried over to
        // the new size.
        sizeJumped = camera.size() != cameraInfo.size() && !restartRequested;
        const bool flipped = ((camera.inputTransform().code ^ cameraInfo.inputTransform().code) & 1u) != 0;
        cameraInfo = camera;
        processingSize = size;
        setInputImageTransform(camera.inputTransform());
        // Half the width over the tangent of half the field of view: 1280 pixels and 90° give 640.
        // It uses the shrunk width, so that pixels and intrinsics agree.
        const float f = (static_cast<float>(size.x) / 2.0f) /
                        std::tan(camera.horizontalFieldOfView() * CameraConstants::RADIANS_PER_DEGREE * 0.5f);
        focalLength = f;
        intrinsics = glm::mat3(1.0f);
        intrinsics[0][0] = f;
        intrinsics[1][1] = f;
        intrinsics[2][0] = static_cast<float>(size.x) / 2.0f;
        intrinsics[2][1] = static_cast<float>(size.y) / 2.0f;
        const float share = L::MOVE_THRESHOLD_SHARE * static_cast<float>(std::max(size.x, size.y));
        moveThresholdSq = share * share;
        // The engine takes isNotRotated() in its constructor, so a change in this bit needs a new
        // engine, not just new intrinsics.
        if (!engine || flipped) {
            auto fresh = std::make_unique<orv::OrvalisFramework>(1, transformHelper.isNotRotated(), false, false);
            engine = std::move(fresh);
            const float origin[2] = {0.0f, 0.0f};
            // Model 0 is the one whose pose and tracking point are read later, and the one the
            // destructor removes.
            engine->addModel(0, origin);
        }
    }

    // Reading and clearing in one step keeps a request that arrives meanwhile for the next frame.
    if (needsOriginInit.exchange(false))
        initializeOrigin(in.attitude);
    if (!targetPoints.empty()) {
        // The visibility test reads the target as a lens-world point in engine axes;
        // −orvalisToGL·t would agree only for x = 0 and anchor beside a target off the axis.
        const glm::vec4 h = transformHelper.getGLToOrvalisAxes() * glm::vec4(targetPoints.front(), 1.0f);
        transformHelper.setTargetPoint(glm::vec3(h) / h.w);
    }
    // Needs the origin set above, and comes before the engine so that the frame has a pose even if
    // the engine gives none.
    update3DoFPose(in.attitude, slam);
    if (!engine)
        return;

    const std::optional<glm::vec2> trackingPoint = engineTrackingPoint();
    const float cameraSize[2] = {static_cast<float>(processingSize.x), static_cast<float>(processingSize.y)};
    const float offset[2] = {0.0f, 0.0f};
    engine->resetCamera(orv::CameraBack, cameraSize, offset, focalLength);
    // The cosine between the view direction and straight down: 1 looking down, 0 at the horizon,
    // negative looking up.
    const float tilt = at(in.attitude, 8);
    const float limit = tiltLimit();
    // Frames on which the engine does not track keep this value, so they count as unreliable in
    // the rules below.
    std::uint32_t status = L::STATUS_NOT_RELIABLE;
    if (state == 2 && tilt >= limit) {
        if (oldSize.x != 0 && oldSize.y != 0 && sizeJumped && trackingPoint) {
            // Scales the old point to the new size: (320, 180) at 640 × 360 becomes (640, 360) at
            // 1280 × 720. Without it the engine would go on from a wrong place in the image.
            const float position[2] = {cameraSize[0] * trackingPoint->x / static_cast<float>(oldSize.x),
                                       cameraSize[1] * trackingPoint->y / static_cast<float>(oldSize.y)};
            engine->reset(position, wallMode ? distance : height, false, false, engineMode(), RESET_Q, RESET_R,
                          RESET_P);
        }
        status = performOrvalisUpdate(in);
    } else {
        // Leaving state 2 means that the engine does not just resume when the camera comes down
        // again; one of the resets below has to anchor it.
        if (state != 0 && tilt < limit)
            state = 1;
        // Runs the engine just for its debug data. The status is dropped, so the frame keeps the
        // predicted pose.
        if (debugDelegateIfWanted())
            performOrvalisUpdate(in);
    }

    const bool reliable = is6DoFPoseReliable(status);
    if (reliable) {
        write6DoFPose(engineModelView(), in.attitude, slam);
        slam.trackingMode = (status == L::STATUS_WALL && wallMode) ? SLAMTracker::TrackingMode::Wall
                                                                   : SLAMTracker::TrackingMode::Ground;
        if (const auto point = engineTrackingPoint())
            slam.trackingPoint = transformHelper.transformCameraPixelsToNormalizedScreenCordinates(*point, sizeF());
        ++framesSinceReset;
    }

    // Anchoring: the first rule that resets the engine ends the frame.
    if (restartRequested.exchange(false)) {
        const glm::vec2 point = unpack(requestedPoint.load());
        if (isSet(point)) {
            const glm::vec2 px = transformHelper.transformNormalizedScreenCoordinatesToCameraPixels(point, sizeF());
            // A refused point is not kept, since the flag is already cleared; the frame goes on to
            // the rules below.
            if (tilt >= limit && px.x >= 0.0f && px.y >= 0.0f && isPointBelowMaxAngle(px, in.attitude)) {
                state = 2;
                // The tapped point becomes the origin of the lens world, so the target moves to
                // zero and the translation offset is zeroed with it.
                transformHelper.setTargetPoint(glm::vec3(0.0f));
                performOrvalisReset(px, true, true, ZeroTranslation, in, slam);
                ++modelId;
                updateSLAMModel(slam);
                return;
            }
        }
    }
    if (state != 0)
        updateSLAMModel(slam);
    const bool below = tilt < limit;
    // Tested with the pose just written. With no target points given, the stored target is the
    // lens origin unless an earlier one remains.
    const std::optional<glm::vec2> target = isPointInView(slam.modelViewMatrix, Frame::Target);
    const std::optional<glm::vec2> anchor = isPointInView(slam.modelViewMatrix, Frame::TrackingPoint);
    // Good tracking that has lasted longer than frameLimit reliable frames also permits a new
    // anchor, not only lost tracking.
    const bool clean = (status & L::STATUS_NOT_CLEAN) == 0 && framesSinceReset > frameLimit;
    if (!sizeJumped && !below && target && isPointBelowMaxAngle(*target, in.attitude)) {
        if (state == 0) {
            // Set before the call, because performOrvalisReset skips the engine in state 0.
            state = 2;
            performOrvalisReset(*target, false, true, KeepCameraPosition, in, slam);
            return;
        }
        // The dot product is the squared distance: a gap of 30 by 40 pixels gives 2500, which is
        // 50 pixels.
        const bool moved = anchor && glm::dot(*anchor - *target, *anchor - *target) > moveThresholdSq;
        if (clean || moved || !anchor || !reliable) {
            state = 2;
            performOrvalisReset(*target, false, false, KeepCameraPosition, in, slam);
            return;
        }
    }
    // The last resort, when no target reset ended the frame: the anchor left the view or tracking
    // is clean. State 0 is excluded, so an unanchored tracker waits for a point or a visible
    // target.
    if (state != 0 && !below && (!anchor || clean)) {
        const glm::vec2 dp =
            transformHelper.transformNormalizedScreenCoordinatesToCameraPixels(DEFAULT_ANCHOR, sizeF());
        if (isPointBelowMaxAngle(dp, in.attitude)) {
            performOrvalisReset(dp, false, false, KeepCameraPosition, in, slam);
            state = 2;
        }
    }
}

SurfaceTracker::SurfaceTracker() : impl_(std::make_unique<Impl>()) { BV_LOG_INFO("Using Orvalis tracker\n"); }

SurfaceTracker::~SurfaceTracker() {
    // The engine is made by the first usable frame, so it may still be null here.
    if (impl_->engine)
        impl_->engine->removeModel(0);
}

void SurfaceTracker::trackSLAM(const ImageObjC* image, TrackingData* data) { impl_->track(image, *data); }

void SurfaceTracker::restartTracking(const TrackingRequestInfo& request) {
    impl_->requestRestart({request.x, request.y});
}

// Writes plain fields that track reads without a lock, so the two must not run at the same time;
// restartTracking touches only atomics.
void SurfaceTracker::setTrackingParameters(const Parameters& parameters) {
    Impl& d = *impl_;
    d.originOffset = parameters.originOffset;
    d.targetPoints = parameters.targetPoints;
    d.startPoint = parameters.startPoint;
    d.wallMode = parameters.wallMode;
    d.postCapture = parameters.postCapture;
    if (d.postCapture) {
        d.frameLimit = SurfaceTrackerLimits::POST_CAPTURE_FRAME_LIMIT;
        // With the targets gone, track no longer updates the helper's target point.
        d.targetPoints.clear();
    }
    // The start point counts once. Later parameters may carry another, but moving the anchor then
    // takes restartTracking.
    if (!d.parametersReceived) {
        d.parametersReceived = true;
        d.requestRestart(d.startPoint);
    }
}

void SurfaceTracker::setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) {
    impl_->debugDelegate = std::move(delegate);
}

int SurfaceTracker::state() const { return impl_->state; }
int SurfaceTracker::frameLimit() const { return impl_->frameLimit; }

}  // namespace BV
