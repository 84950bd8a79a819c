#pragma once
// The state machine between the facade and the per-frame tracker: it owns
// the tracking context, the model slots, the projection, the attitude and the
// frame buffers; per frame it builds the attitude matrix, fills the tracker's
// input record, crops and halves the image and runs the tracker.

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/Placement.h"

namespace orv {

namespace StateMachineConstants {
inline constexpr int MAX_FRAME_BYTES = 1280 * 720;
inline constexpr int HALVE_ABOVE = 1000;
inline constexpr int8_t SETTLED_FRAMES = 50;
inline constexpr int DEBUG_IMAGE_BYTES = 2480;
inline constexpr float DEBUG_IMAGE_TAG = 2.0f;
inline constexpr float DEBUG_IMAGE_MARKER = 626.0f;
inline constexpr float NO_REFERENCE_YAW = std::numeric_limits<float>::max();
}  // namespace StateMachineConstants

enum eSlamMode : int32_t { eSlamNone = 0 };
// 0: height over the floor; 1: target distance; 2: distance in wall mode;
// 3: distance, wall mode when the camera faces a wall.
enum TrackerMode : int32_t { TrackerModeHeight = 0, TrackerModeDistance = 1, TrackerModeWall = 2, TrackerModeAuto = 3 };

class SysStateHandler {
public:
    SysStateHandler(float, float, eSlamMode slam, bool eulerConversion, bool, int modelCount);

    void storeVideoParams(int w, int h);
    int getLastError();
    float getTimerMilliFloat() const;
    void SetInternalGyroData(float pitch, float roll, float yaw, bool valid);
    void SetModelViewMatrixData(bool trackerAngles, bool yawFromTracker);
    void StoreDynamicModelViewMatrix();
    void BuildTrackerInPrms(Model3D* slots);
    // Hands the accelerometer buffer to `out` and clears it.
    void AccelometerSetIo(accel2* out);
    void RunTracker(Model3D* slots);
    void ResetTracker(bool resetTargets);
    void ResetWholeTrackMachine(bool firstFrame, bool clearYaw, bool);
    // Writes 2480 bytes into out.
    int DeployDebugDataInImage(uint8_t* out);

    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Kalman scaleFilter{0.1, 0.05, 5.0, 1.0};
    int32_t modelCount;
    eSlamMode slamMode;
    bool resetFlag = false;
    const uint8_t* trackImage = nullptr;
    uint8_t accelBuffer[ContextConstants::ACCEL_SAMPLE_BYTES] = {};
    sTelem1* results = nullptr;
    std::vector<Model3D> models;
    int32_t lastError = 0;
    float focal = 0.0f, focalCopy = 0.0f;
    int32_t videoWidth = 0, videoHeight = 0, halfWidth = 0, halfHeight = 0;
    float angleY = 0.0f, angleX = 0.0f, angleZ = 0.0f;
    int8_t framesSinceReset = StateMachineConstants::SETTLED_FRAMES;
    float attitude[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    sRtdpInPrms1 inPrms{};
    int32_t firstFrameFlag = 0;
    bool clearTracked = false;
    bool eulerConversion;
    float referenceYaw = StateMachineConstants::NO_REFERENCE_YAW;
    float yawRef = 2.0f;
    int32_t yawSyncFrames = 2;
    std::vector<uint8_t> frameBuffer, cropBuffer, halfBuffer;
    float scale = 0.0f;
    TrackerMode trackerMode = TrackerModeHeight;
    std::chrono::steady_clock::time_point startTime;
    float pitch = 0.0f, relYaw = 0.0f, roll = 0.0f;
    bool gyroValid = false;
    std::unique_ptr<OrvalisContext> context;
};

float signf(float v);
void queue_variance(const float* ring, int n, int start, int count, float* mean, float* sd);

}  // namespace orv
