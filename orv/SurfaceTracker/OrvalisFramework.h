#pragma once
// The surface tracker's facade: creates the tracker, resets it, takes one
// grey frame and the device attitude per frame, and hands out the status
// bits, features, tracking points and each placed model's matrices. Every
// call forwards to the one interface it owns and runs on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orv/SurfaceTracker/NativeInterface.h"

namespace orv {

class OrvalisFramework {
public:
    OrvalisFramework(int count, bool eulerConversion, bool spare, bool yawFromTracker);
    ~OrvalisFramework();
    OrvalisFramework(const OrvalisFramework&) = delete;
    OrvalisFramework& operator=(const OrvalisFramework&) = delete;

    void resetCamera(CameraType type, const float* size, const float* offset, float focal);
    void reset(const float* positions, float scale, bool resetYaw, bool setFilter, TrackerMode mode, float q, float r,
               float p);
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

private:
    friend struct TrackerInspection;
    std::unique_ptr<VLNativeInterface> impl_;
};

}  // namespace orv
