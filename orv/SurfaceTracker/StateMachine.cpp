/*
 * Turns device angles, model slots and a camera image into one tracker call per frame and keeps
 * the state that lasts between frames. SetModelViewMatrixData derives the angles that
 * BuildTrackerInPrms copies into inPrms, so it has to run before RunTracker, which fills the
 * record, crops and halves the image and calls TrackFrame. inPrms persists from frame to frame, so
 * flags set by a reset act on the next run and fields not rewritten keep their values. The results
 * pointer from one run supplies the tracker yaw for the next attitude.
 */
#include "orv/SurfaceTracker/StateMachine.h"

#include <cmath>
#include <cstring>

#include "orv/SurfaceTracker/FrameDriver.h"
#include "orv/SurfaceTracker/ImagePreparation.h"

namespace orv {

using namespace StateMachineConstants;
using namespace ContextConstants;

namespace {
// Re-announces the targets on the frame after an initialisation. Shared by the
// process like the driver's state: one tracker at a time runs.
bool announceTargets = false;
}  // namespace

SysStateHandler::SysStateHandler(float, float, eSlamMode slam, bool euler, bool, int count)
    : modelCount(count),
      slamMode(slam),
      models(static_cast<size_t>(count)),
      eulerConversion(euler),
      frameBuffer(MAX_FRAME_BYTES),
      cropBuffer(MAX_FRAME_BYTES),
      halfBuffer(MAX_FRAME_BYTES),
      startTime(std::chrono::steady_clock::now()),
      context(CreateOrvalisContext()) {
    // The mode is masked to three bits before the shift so that it cannot spill into other flags
    // of the word.
    inPrms.modeWord = MODE_RESET_TARGETS | ((static_cast<uint32_t>(slam) & 7u) << MODE_SLAM_SHIFT);
}

void SysStateHandler::storeVideoParams(int w, int h) {
    videoWidth = w;
    videoHeight = h;
    halfWidth = w / 2;
    halfHeight = h / 2;
    for (Model3D& m : models) {
        m.initialPosition[0] = m.position[0] = static_cast<float>(halfWidth);
        m.initialPosition[1] = m.position[1] = static_cast<float>(halfHeight);
    }
}

int SysStateHandler::getLastError() {
    const int e = lastError;
    lastError = 0;
    return e;
}

float SysStateHandler::getTimerMilliFloat() const {
    const auto elapsed = std::chrono::steady_clock::now() - startTime;
    return static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1.0e6f;
}

// The first yaw received becomes the zero direction: readings of 1.2 and then 1.5 give relYaw 0
// and then 0.3. Pitch and roll stay absolute.
void SysStateHandler::SetInternalGyroData(float p, float r, float yaw, bool valid) {
    pitch = p;
    roll = r;
    if (referenceYaw == NO_REFERENCE_YAW)
        referenceYaw = yaw;
    relYaw = yaw - referenceYaw;
    gyroValid = valid;
}

void SysStateHandler::StoreDynamicModelViewMatrix() {
    for (Model3D& m : models)
        std::memcpy(m.modelView, attitude, sizeof attitude);
}

// BuildTrackerInPrms empties the same buffer, so whichever runs first gets the samples and the
// other sees zeros until new ones arrive.
void SysStateHandler::AccelometerSetIo(accel2* out) {
    std::memcpy(out->bytes, accelBuffer, sizeof accelBuffer);
    std::memset(accelBuffer, 0, sizeof accelBuffer);
}

void SysStateHandler::SetModelViewMatrixData(bool, bool yawFromTracker) {
    inPrms.refAngleY = pitch;
    inPrms.refAngleX = roll;
    inPrms.refAngleZ = relYaw;
    angleY = pitch;
    angleX = roll;
    angleZ = relYaw;
    if (eulerConversion)
        ConvertEulerForRTDP(roll, pitch, relYaw, &angleX, &angleY, &angleZ);
    if (firstFrameFlag == -1) {
        firstFrameFlag = 1;
        if (clearTracked) {
            for (Model3D& m : models)
                m.trackedPosition[0] = m.trackedPosition[1] = 0.0f;
            clearTracked = false;
        }
    }
    float yaw = angleZ;
    if (results != nullptr && yawFromTracker) {
        // While yawSyncFrames counts down, the reference follows the tracker's yaw and the
        // attitude yaw is 0; afterwards the reference is frozen and yaw is measured from it.
        if (yawSyncFrames > 0) {
            --yawSyncFrames;
            yawRef = results->mainYaw;
        }
        yaw = results->mainYaw - yawRef;
    }
    const float A = angleY, C = yaw;
    // The matrix below is the row-major product of rotations about z by C, y by A and x by Bp.
    // Taking Bp as pi minus angleX turns the y and z axes over: with all angles 0 the diagonal is
    // 1, -1, -1, 1.
    const float Bp = static_cast<float>(3.141592653589793 - static_cast<double>(angleX));
    const float sA = std::sin(A), cA = std::cos(A), sB = std::sin(Bp), cB = std::cos(Bp), sC = std::sin(C),
                cC = std::cos(C);
    float* m = attitude;
    m[0] = cA * cC;
    m[1] = cC * sA * sB - sC * cB;
    m[2] = cC * sA * cB + sC * sB;
    m[3] = 0.0f;
    m[4] = cA * sC;
    m[5] = sC * sA * sB + cC * cB;
    m[6] = sC * sA * cB - cC * sB;
    m[7] = 0.0f;
    m[8] = -sA;
    m[9] = cA * sB;
    m[10] = cA * cB;
    for (int k = 11; k < 15; ++k)
        m[k] = 0.0f;
    m[15] = 1.0f;
    StoreDynamicModelViewMatrix();
}

// Rewrites the tracker's input record from the slots and the current settings. The accelerometer
// samples are handed over and cleared, so a second call for the same frame would send zeros.
void SysStateHandler::BuildTrackerInPrms(Model3D* slots) {
    const int n = modelCount < KltConstants::TARGET_COUNT ? modelCount : KltConstants::TARGET_COUNT;
    for (int i = 0; i < n; ++i) {
        sTargetInPrms1& t = inPrms.targets[i];
        t.posX = t.pos2X = slots[i].position[0];
        t.posY = t.pos2Y = slots[i].position[1];
        // A slot that is neither moved nor active keeps the state left in the record by an earlier
        // frame.
        if (slots[i].userMoved)
            t.state = 0;
        else if (slots[i].active)
            t.state = 1;
    }
    // Decided on the size before RunTracker crops: 1280 by 720 is halved, 640 by 480 is not.
    if (inPrms.width > HALVE_ABOVE || inPrms.height > HALVE_ABOVE)
        inPrms.modeWord |= MODE_HALVED;
    else
        inPrms.modeWord &= ~MODE_HALVED;
    inPrms.angleX = angleX;
    inPrms.angleY = angleY;
    inPrms.angleZ = angleZ;
    inPrms.gyroValid = 1;
    inPrms.focalLen = focal;
    inPrms.eulerConversion = eulerConversion ? 1 : 0;
    if (firstFrameFlag == -1)
        inPrms.modeWord |= MODE_FIRST_FRAME;
    else
        inPrms.modeWord &= ~MODE_FIRST_FRAME;
    constexpr uint32_t distanceBits = MODE_TARGET_DISTANCE | MODE_WALL_REQUESTED;
    // Cleared first so that a change of trackerMode leaves no bit of the former mode behind.
    inPrms.modeWord &= ~distanceBits;
    switch (trackerMode) {
        case TrackerModeHeight: inPrms.cameraHeight = scale * 100.0f; break;
        case TrackerModeDistance: inPrms.modeWord |= MODE_TARGET_DISTANCE; break;
        case TrackerModeWall: inPrms.modeWord |= distanceBits; break;
        case TrackerModeAuto:
            inPrms.modeWord |= MODE_TARGET_DISTANCE;
            if (CalcWallAngle(angleX, angleY))
                inPrms.modeWord |= MODE_WALL_REQUESTED;
            break;
    }
    if (trackerMode != TrackerModeHeight)
        inPrms.targetDistance = scale * 100.0f;
    std::memcpy(inPrms.accelSamples, accelBuffer, sizeof accelBuffer);
    std::memset(accelBuffer, 0, sizeof accelBuffer);
    inPrms.timestamp = getTimerMilliFloat();
    inPrms.modeWord &= ~((1u << 3) | (1u << 4));
    inPrms.mainTarget = 0;
    inPrms.angleOffsetFlag = 0;
    inPrms.modeWord = (inPrms.modeWord & ~MODE_SLAM_MASK) | ((static_cast<uint32_t>(slamMode) & 7u) << MODE_SLAM_SHIFT);
}

void SysStateHandler::RunTracker(Model3D* slots) {
    BuildTrackerInPrms(slots);
    inPrms.offsetSelector = 0;
    uint8_t* image = frameBuffer.data();
    int cropW = 0, cropH = 0;
    if (calcCropingParams(videoWidth, videoHeight, &cropW, &cropH)) {
        CropInputImageFromEnd(image, videoWidth, videoHeight, cropW, cropH, videoWidth, cropBuffer.data());
        // The size is reduced in place, so width and height must hold the full frame size again
        // before the next run, or the crop would be subtracted twice.
        inPrms.width -= cropW;
        inPrms.height -= cropH;
        image = cropBuffer.data();
    }
    if (inPrms.modeWord & MODE_HALVED) {
        ShrinkImgForRTDP(image, inPrms.width, inPrms.height, halfBuffer.data());
        image = halfBuffer.data();
    }
    // Points into one of this object's own buffers, so its contents last until that buffer is
    // written again.
    trackImage = image;
    OrvalisContext& ctx = *context;
    if (announceTargets) {
        // This is the frame after an initialisation. Setting initWord to 1 moves RegistrationMain
        // from initialising to tracking, and it stays 1 until a reset; state 2 lets a moved target
        // be compared with its external position.
        inPrms.initWord = 1;
        const int n = modelCount < KltConstants::TARGET_COUNT ? modelCount : KltConstants::TARGET_COUNT;
        for (int i = 0; i < n; ++i) {
            if (slots[i].active)
                inPrms.targets[i].state = 1;
            if (slots[i].userMoved)
                inPrms.targets[i].state = 2;
        }
        announceTargets = false;
    }
    TrackFrame(ctx, image, &inPrms);
    results = GetTrackResultsDbg(ctx, DriverConstants::DEBUG_ACCESS);
    if (inPrms.initWord == 0)
        announceTargets = true;
    if (framesSinceReset < SETTLED_FRAMES)
        ++framesSinceReset;
}

void SysStateHandler::ResetTracker(bool resetTargets) {
    inPrms.initWord = 0;
    // RunTracker counts this up to 50, so the first run after a reset brings it to 0.
    framesSinceReset = -1;
    if (resetTargets)
        inPrms.modeWord |= MODE_RESET_TARGETS;
    else
        inPrms.modeWord &= ~MODE_RESET_TARGETS;
    resetFlag = true;
}

void SysStateHandler::ResetWholeTrackMachine(bool firstFrame, bool clearYaw, bool) {
    inPrms.initWord = 0;
    framesSinceReset = -1;
    inPrms.modeWord |= MODE_RESET_TARGETS;
    resetFlag = true;
    clearTracked = true;
    const int n = modelCount < KltConstants::TARGET_COUNT ? modelCount : KltConstants::TARGET_COUNT;
    for (int i = 0; i < n; ++i) {
        inPrms.targets[i].state = 0;
        if (clearYaw)
            models[static_cast<size_t>(i)].ReplaceYRotate(0.0f);
    }
    if (firstFrame) {
        firstFrameFlag = -1;
        inPrms.targets[0].state = 0;
    }
}

int SysStateHandler::DeployDebugDataInImage(uint8_t* out) {
    const float head[2] = {DEBUG_IMAGE_TAG, DEBUG_IMAGE_MARKER};
    // Before the first run there are no results, and the block copy keeps what inPrms already
    // held.
    if (results != nullptr)
        std::memcpy(inPrms.debugBlockCopy, results->debugBlock, sizeof inPrms.debugBlockCopy);
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, &inPrms, sizeof inPrms);
    return DEBUG_IMAGE_BYTES;
}

float signf(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Reads count samples from a ring of n, wrapping at its end: n 8, start 6 and count 4 read slots
// 6, 7, 0, 1. The deviation divides by count - 1, so it needs at least two samples.
void queue_variance(const float* ring, int n, int start, int count, float* mean, float* sd) {
    float s = 0.0f, ss = 0.0f;
    for (int k = 0; k < count; ++k) {
        const float v = ring[(start + k) % n];
        s += v;
        ss += v * v;
    }
    *mean = s / static_cast<float>(count);
    *sd = std::sqrt((ss - s * s / static_cast<float>(count)) / static_cast<float>(count - 1));
}

}  // namespace orv
