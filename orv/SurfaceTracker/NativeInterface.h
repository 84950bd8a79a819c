#pragma once
// The surface tracker's interface: per-call bookkeeping (status bits, output
// buffers, the debug record, model commands), the placement-hold engine and
// the model placement, over the state machine that runs the tracker.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orv/SurfaceTracker/StateMachine.h"

namespace orv {

enum OrvalisSystemStatus : uint32_t {
    StatusOk = 0,
    StatusBadModelIndex = 0x0001,
    StatusNotTracking = 0x0002,
    StatusModelAlreadyActive = 0x0004,
    StatusModelNotActive = 0x0008,
    StatusFrameTooLarge = 0x0010,
    StatusLowQuality = 0x0020,
    StatusQualityDropping = 0x0040,
    StatusZoomGrade0 = 0x0080,
    StatusZoomGrade1 = 0x0100,
    StatusZoomGrade2 = 0x0200,
    StatusZoomGrade3 = 0x0400,
    StatusZoomDone = 0x0800,
    StatusHolding = 0x1000,
    StatusWallMode = 0x2000,
};

enum CameraType : int32_t { CameraBack = 0, CameraFront = 1 };

namespace InterfaceConstants {
inline constexpr int MAX_MODELS = 5;
inline constexpr int MAX_WIDTH = 1280;
inline constexpr int MAX_HEIGHT = 720;
inline constexpr int MAX_PIXELS = 921600;
inline constexpr float VERSION = 5.3f;
inline constexpr int DEBUG_RECORD_BYTES = 340;
inline constexpr int DEBUG_TRACE_OFFSET = 100;
inline constexpr float NEAR_DEPTH_A = 1.0016013f;
inline constexpr float NEAR_DEPTH_B = -0.040032022f;
inline constexpr double HOLD_FRAME_MS = 33.333335876464844;
inline constexpr float MIN_HOLD_MS = 300.0f;
inline constexpr float MIN_FACING_METRES = 1e-5f;
}  // namespace InterfaceConstants

struct Vec2F {
    float x;
    float y;
};

struct Vec3 {
    float x;
    float y;
    float z;
};

// A 4×4 matrix, column-major like the GL matrices the facade hands out.
struct Matrix44F {
    float m[16];
};

struct TrackerInspection;

class VLNativeInterface {
    friend struct TrackerInspection;

public:
    VLNativeInterface(int count, bool eulerConversion, bool spare, bool yawFromTracker);

    void resetCamera(CameraType type, const float* size, const float* offset, float focal);
    void reset(const float* positions, float scale, bool resetYaw, bool setFilter, TrackerMode mode, float q, float r,
               float p);
    // frame holds `bytes` bytes, rows `stride` apart; null tracks nothing new.
    // A buffer that cannot hold the stored frame size is refused with
    // StatusFrameTooLarge and nothing is copied.
    void updateTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0, float a1, float a2, float x,
                              float y, float z, bool smooth);
    void updateStateChangeTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0, float a1, float a2,
                                         float x, float y, float z, bool smooth, float holdMs, const float* positions);
    OrvalisSystemStatus getSystemStatus();
    uint8_t* getDebugData();
    float* getFeatures(const float* point, float radius, int* count);
    float* getFeatures3D(const float* point, float radius, int* count);
    float* getTrackingPoint2D(int i);
    float* getProjectionMatrix();
    float* getModelViewMatrix(int i);
    float* getModelViewProjectionMatrix(int i);
    bool addModel(int i, const float* pos);
    bool removeModel(int i);
    bool rotateBy(int i, float degrees, int axis);
    bool moveBy(int i, int dx, int dy);
    void touchEnd(bool keep);
    float getVersion();
    int getMaximumFrameWidthSupported();
    int getMaximumFrameHeightSupported();
    int getMaximumNumPixels();
    float* getAxesData();
    void storeVideoParams(int w, int h);
    void initProjectionParams(float focal, const float* offset);
    void CalcProjectionMatrices(bool smooth, bool refresh);
    void CalcProjectionMatrix(int i, Model3D* m, bool smooth, bool refresh);
    // The floor point of an image point under a 4×4 attitude matrix: metres
    // below the camera when results give a height, else the ray direction.
    void calcWorldPos(const Matrix44F& matrix, const Vec2F& point, Vec3& out);
    // The image copy of a frame update alone: the stored size becomes the
    // tracker's input size and the frame (when given) is copied; false when
    // `bytes` cannot hold the frame at that stride.
    bool ProduceImagesForSystem(const uint8_t* frame, int stride, size_t bytes);
    // Serve the deferred reposition and reset requests, then clear them.
    void checkReposition();
    void checkResetRequest();
    // Runs the tracker on the copied frame and folds its results into the status.
    void doOperationalTracker();
    // Folds the tracker's last results into the status alone.
    void updateSystemStatus();
    // The handler's tracker input record; nothing reads it.
    const void* getCandyData() const;

private:
    bool badIndex(int i);
    void floorPoint(const float* matrix, const float* point, float* out) const;
    void trace(int byte, uint8_t bits);
    bool copyFrame(const uint8_t* frame, int stride, size_t bytes);
    void renderFrame(const uint8_t* frame, int stride, size_t bytes, bool smooth);
    // Places slot 0 at positions[0] without tracking.
    void hold(bool resetTracker, const float* positions);
    void turnModelHome(bool resetYaw);
    bool halvedResults() const;
    float* listFeatures(const float* point, float radius, int* count, bool threeD);
    void recordUpdate(float a0, float a1, float a2, float x, float y, float z, bool smooth);

    uint32_t status_ = 0;
    CameraType cameraType_ = CameraBack;
    float frameWidth_ = 0.0f, frameHeight_ = 0.0f;
    int32_t modelCount_;
    // Both constructor flags are kept as given; the handler acts on them.
    [[maybe_unused]] bool eulerConversion_, spareFlag_;
    bool yawFromTracker_;
    std::unique_ptr<SysStateHandler> handler_;
    float distanceScale_ = 0.0f, heightScale_ = 0.0f;
    bool repositionRequest_ = false, resetRequest_ = false;
    float features2D_[KltConstants::FEATURE_COUNT * 2] = {};
    float features3D_[KltConstants::FEATURE_COUNT * 3] = {};
    float trackingPoint_[2] = {};
    Vec2F requestedPosition{0, 0};
    float axes_[8] = {};
    float modelViewOut_[16] = {}, projectionOut_[16] = {}, mvpOut_[16] = {};
    uint8_t debugRecord_[InterfaceConstants::DEBUG_RECORD_BYTES] = {};
    int32_t holdState_ = 0;
    int32_t holdFrames_ = 0;
};

}  // namespace orv
