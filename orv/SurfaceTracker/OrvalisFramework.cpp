/*
 * Passes each call straight through to the VLNativeInterface built in the constructor, with the
 * arguments in the same order and the result returned as it came. The facade checks no index,
 * pointer or size itself and keeps no state besides impl_, so any refusal or status bit arises in
 * the interface.
 */
#include "orv/SurfaceTracker/OrvalisFramework.h"

namespace orv {

// impl_ is filled here and not reassigned by any method, which is why they all dereference it
// without a null test. If construction of the interface throws, no facade object exists.
OrvalisFramework::OrvalisFramework(int count, bool eulerConversion, bool spare, bool yawFromTracker)
    : impl_(std::make_unique<VLNativeInterface>(count, eulerConversion, spare, yawFromTracker)) {}
// Destroying the facade destroys the interface with it. Declaring the destructor also suppresses
// the implicit moves, and the copies are deleted, so impl_ cannot be moved out and left null.
OrvalisFramework::~OrvalisFramework() = default;

void OrvalisFramework::resetCamera(CameraType type, const float* size, const float* offset, float focal) {
    impl_->resetCamera(type, size, offset, focal);
}
void OrvalisFramework::reset(const float* positions, float scale, bool resetYaw, bool setFilter, TrackerMode mode,
                             float q, float r, float p) {
    impl_->reset(positions, scale, resetYaw, setFilter, mode, q, r, p);
}
// stride and bytes convert silently into each other, and the floats after them are interchangeable
// to the compiler, so a swapped argument would still build. Keep the order identical in both
// signatures.
void OrvalisFramework::updateTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0, float a1,
                                            float a2, float x, float y, float z, bool smooth) {
    impl_->updateTrackingEngine(frame, stride, bytes, a0, a1, a2, x, y, z, smooth);
}
void OrvalisFramework::updateStateChangeTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0,
                                                       float a1, float a2, float x, float y, float z, bool smooth,
                                                       float holdMs, const float* positions) {
    impl_->updateStateChangeTrackingEngine(frame, stride, bytes, a0, a1, a2, x, y, z, smooth, holdMs, positions);
}
OrvalisSystemStatus OrvalisFramework::getSystemStatus() { return impl_->getSystemStatus(); }
uint8_t* OrvalisFramework::getDebugData() { return impl_->getDebugData(); }
// The returned pointer is the interface's own; nothing is copied here, and the facade neither
// allocates nor frees it.
float* OrvalisFramework::getFeatures(const float* point, float radius, int* count) {
    return impl_->getFeatures(point, radius, count);
}
float* OrvalisFramework::getFeatures3D(const float* point, float radius, int* count) {
    return impl_->getFeatures3D(point, radius, count);
}
float* OrvalisFramework::getTrackingPoint2D(int i) { return impl_->getTrackingPoint2D(i); }
float* OrvalisFramework::getProjectionMatrix() { return impl_->getProjectionMatrix(); }
float* OrvalisFramework::getModelViewMatrix(int i) { return impl_->getModelViewMatrix(i); }
float* OrvalisFramework::getModelViewProjectionMatrix(int i) { return impl_->getModelViewProjectionMatrix(i); }
bool OrvalisFramework::addModel(int i, const float* pos) { return impl_->addModel(i, pos); }
bool OrvalisFramework::removeModel(int i) { return impl_->removeModel(i); }
bool OrvalisFramework::rotateBy(int i, float degrees, int axis) { return impl_->rotateBy(i, degrees, axis); }
bool OrvalisFramework::moveBy(int i, int dx, int dy) { return impl_->moveBy(i, dx, dy); }
void OrvalisFramework::touchEnd(bool keep) { impl_->touchEnd(keep); }
float OrvalisFramework::getVersion() { return impl_->getVersion(); }
int OrvalisFramework::getMaximumFrameWidthSupported() { return impl_->getMaximumFrameWidthSupported(); }
int OrvalisFramework::getMaximumFrameHeightSupported() { return impl_->getMaximumFrameHeightSupported(); }
int OrvalisFramework::getMaximumNumPixels() { return impl_->getMaximumNumPixels(); }

}  // namespace orv
