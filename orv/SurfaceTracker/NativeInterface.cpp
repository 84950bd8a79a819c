/*
 * Connects the host to the tracker: it takes frames, attitude angles and user gestures, and gives
 * back matrices, feature lists and status bits. An update stores the attitude, copies the frame,
 * refills the model view matrices, carries out waiting requests, runs the tracker and then places
 * each active model. Calls between updates mostly change a model or raise a flag that the next
 * rendered frame acts on. Many getters return pointers into member buffers, which a later call
 * overwrites. The camera has to be set before the first frame, since the frame size and focal
 * length come from resetCamera.
 */
#include "orv/SurfaceTracker/NativeInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "orv/SurfaceTracker/Telemetry.h"
#include "orv/SurfaceTracker/internal/MatrixProduct.h"

namespace orv {

using namespace InterfaceConstants;

namespace {

// Debug record offsets.
constexpr int REC_UPDATES = 0;
constexpr int REC_ELAPSED = 4;
constexpr int REC_CONSTRUCTED = 8;
constexpr int REC_FLAGS = 12;
constexpr int REC_TOUCH_KEEP = 15;
// The camera type, then size, offset and focal length as five floats: 24 bytes, up to offset 40.
constexpr int REC_CAMERA = 16;
// Room for an x, y pair for each of five slots: 40 + 10 · 4 = 80, where the next field starts.
// Changing the number of slots would shift what follows.
constexpr int REC_RESET_POSITIONS = 40;
constexpr int REC_RESET_VALUES = 80;
// Bytes of call bits, set by trace() and kept until getDebugData clears them.
constexpr int REC_TRACE = 100;
constexpr int REC_STATUS = 108;
constexpr int REC_ATTITUDE = 112;
constexpr int REC_FLAG_BYTES = 136;
// The 2D and 3D feature calls share this block: the 2D point at +0, the 3D point at +8, then the
// 2D radius at +16 and the 3D one at +20.
constexpr int REC_FEATURE_ARGS = 140;
constexpr int REC_ADD_POSITIONS = 164;
// Five angles, then five axis words starting 20 bytes later.
constexpr int REC_ROTATE = 204;
constexpr int REC_MOVE = 244;
constexpr int REC_SCALES = 284;
constexpr int REC_VERSION = 292;
constexpr int REC_HOLD = 296;
constexpr int REC_HOLD_POSITIONS = 300;

template <typename T>
void put(uint8_t* record, int offset, T value) {
    // Copying bytes avoids alignment and aliasing trouble in a byte array. The width written is
    // that of the argument's type, which is why callers cast to int32_t first.
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename T>
T get(const uint8_t* record, int offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// The world direction of a camera ray: the inverse attitude I (column-major,
// as every matrix here) times the ray. Reading I row by row would apply the
// attitude itself: under a tilted camera the ray turns the wrong way and a
// model lands on the other side of the optical axis from its anchor.
void worldDirection(const float* I, const float* r, float* d) {
    // The translation entries I[12] to I[14] are left out, since a direction has no position.
    d[0] = I[0] * r[0] + I[4] * r[1] + I[8] * r[2];
    d[1] = I[1] * r[0] + I[5] * r[1] + I[9] * r[2];
    d[2] = I[2] * r[0] + I[6] * r[1] + I[10] * r[2];
}

}  // namespace

// handler_ is built from modelCount_, the clamped count, so modelCount_ must be declared before
// it: members are initialised in declaration order.
VLNativeInterface::VLNativeInterface(int count, bool eulerConversion, bool spare, bool yawFromTracker)
    : modelCount_(std::clamp(count, 1, MAX_MODELS)),
      eulerConversion_(eulerConversion),
      spareFlag_(spare),
      yawFromTracker_(yawFromTracker),
      handler_(std::make_unique<SysStateHandler>(0.0f, 1.0f, eSlamNone, eulerConversion, spare, modelCount_)) {
    put(debugRecord_, REC_CONSTRUCTED, get<int32_t>(debugRecord_, REC_CONSTRUCTED) + 1);
    debugRecord_[REC_FLAGS] = eulerConversion;
    debugRecord_[REC_FLAGS + 1] = spare;
    debugRecord_[REC_FLAGS + 2] = yawFromTracker;
    put(debugRecord_, REC_VERSION, VERSION);
}

void VLNativeInterface::trace(int byte, uint8_t bits) { debugRecord_[REC_TRACE + byte] |= bits; }

// Callers leave with their fallback value when this returns true. The limit is the count given at
// construction: with two models, index 2 is refused even if MAX_MODELS is larger.
bool VLNativeInterface::badIndex(int i) {
    if (i >= 0 && i < modelCount_)
        return false;
    status_ |= StatusBadModelIndex;
    trace(5, 0x04);
    return true;
}

void VLNativeInterface::storeVideoParams(int w, int h) { handler_->storeVideoParams(w, h); }

void VLNativeInterface::initProjectionParams(float focal, const float* offset) {
    float* P = handler_->projection;
    std::fill(P, P + 16, 0.0f);
    const float W = frameWidth_, H = frameHeight_;
    // Column-major, for a camera looking along +z: P[11] = 1 puts the depth into clip w. With
    // focal 1000 and W = 1280, P[0] is 1.5625, so a point at x / z = 0.64, 640 pixels from the
    // centre, reaches the clip edge at 1.0.
    P[0] = 2.0f * focal / W;
    // Negative because image rows run downwards while clip y runs upwards.
    P[5] = -2.0f * focal / H;
    // This multiplies z, so after the division by depth it is a constant shift: an offset of 64 on
    // a width of 1280 moves the picture by 0.1.
    P[8] = 2.0f * offset[0] / W;
    P[9] = -2.0f * (offset[1] + 1.0f) / H;
    P[10] = NEAR_DEPTH_A;
    P[11] = 1.0f;
    P[14] = NEAR_DEPTH_B;
}

void VLNativeInterface::resetCamera(CameraType type, const float* size, const float* offset, float focal) {
    trace(0, 0x02);
    put(debugRecord_, REC_CAMERA, static_cast<int32_t>(type));
    put(debugRecord_, REC_CAMERA + 4, size[0]);
    put(debugRecord_, REC_CAMERA + 8, size[1]);
    put(debugRecord_, REC_CAMERA + 12, offset[0]);
    put(debugRecord_, REC_CAMERA + 16, offset[1]);
    put(debugRecord_, REC_CAMERA + 20, focal);
    cameraType_ = type;
    if (size[0] != frameWidth_ || size[1] != frameHeight_) {
        if (static_cast<double>(size[0]) * size[1] <= MAX_PIXELS && size[0] > 0.0f && size[1] > 0.0f) {
            frameWidth_ = size[0];
            frameHeight_ = size[1];
            handler_->storeVideoParams(static_cast<int>(size[0]), static_cast<int>(size[1]));
        } else {
            // A refused size leaves the previous one in force, and the projection below is then
            // built on that.
            status_ |= StatusFrameTooLarge;
            trace(5, 0x08);
        }
    }
    handler_->focal = handler_->focalCopy = focal;
    initProjectionParams(focal, offset);
}

void VLNativeInterface::turnModelHome(bool resetYaw) {
    SysStateHandler& h = *handler_;
    h.ResetWholeTrackMachine(true, true, true);
    // Stays set until a frame has actually been tracked; renderFrame clears it after the tracker
    // has run.
    h.inPrms.modeWord |= ContextConstants::MODE_RESET_TARGETS;
    h.inPrms.initWord = 0;
    h.inPrms.targets[0].state = 3;
    for (Model3D& m : h.models) {
        m.RstToInitPosition();
        m.RstRotation();
        m.ResetUserTranslate();
        // When set, the next CalcProjectionMatrix turns the model to face along the view again;
        // otherwise it keeps its present orientation.
        m.initOrientation = resetYaw;
    }
    if (resetYaw)
        h.referenceYaw = StateMachineConstants::NO_REFERENCE_YAW;
    h.yawSyncFrames = 2;
}

void VLNativeInterface::reset(const float* positions, float scale, bool resetYaw, bool setFilter, TrackerMode mode,
                              float q, float r, float p) {
    trace(0, 0x01);
    // positions must hold a pair for every model slot in use, active or not; unused slots of the
    // record are zeroed.
    for (int i = 0; i < 2 * MAX_MODELS; ++i)
        put(debugRecord_, REC_RESET_POSITIONS + 4 * i, i < 2 * modelCount_ ? positions[i] : 0.0f);
    put(debugRecord_, REC_RESET_VALUES, scale);
    put(debugRecord_, REC_RESET_VALUES + 4, static_cast<int32_t>(mode));
    put(debugRecord_, REC_RESET_VALUES + 8, q);
    put(debugRecord_, REC_RESET_VALUES + 12, r);
    put(debugRecord_, REC_RESET_VALUES + 16, p);
    debugRecord_[REC_FLAG_BYTES] = setFilter;
    debugRecord_[REC_FLAG_BYTES + 2] = resetYaw;
    SysStateHandler& h = *handler_;
    if (setFilter)
        h.scaleFilter.setParameters(q, r, p);
    h.trackerMode = mode;
    h.scale = scale;
    // Starts the filter at the given scale, after any new parameters are in place.
    h.scaleFilter.resetFilter(scale);
    turnModelHome(resetYaw);
    for (int i = 0; i < modelCount_; ++i) {
        Model3D& m = h.models[static_cast<size_t>(i)];
        if (!m.active)
            continue;
        // Written after turnModelHome, so that these positions have the last word over its
        // per-model resets.
        m.position[0] = positions[2 * i];
        m.position[1] = positions[2 * i + 1];
        requestedPosition = Vec2F{positions[2 * i], positions[2 * i + 1]};
    }
    h.ResetTracker(true);
    holdState_ = 0;
    // Zero means "not set yet": CalcProjectionMatrix then takes the tracker's current value even
    // without a refresh.
    distanceScale_ = heightScale_ = 0.0f;
    // A full reset has just been done, so requests still waiting are dropped.
    repositionRequest_ = resetRequest_ = false;
}

void VLNativeInterface::recordUpdate(float a0, float a1, float a2, float x, float y, float z, bool smooth) {
    put(debugRecord_, REC_UPDATES, get<int32_t>(debugRecord_, REC_UPDATES) + 1);
    // Milliseconds in the record's 32-bit word, held at its largest after 24 days.
    const float elapsedMs = handler_->getTimerMilliFloat();
    put(debugRecord_, REC_ELAPSED,
        elapsedMs < 2147483520.0f ? static_cast<int32_t>(elapsedMs) : std::numeric_limits<int32_t>::max());
    const float values[6] = {a0, a1, a2, x, y, z};
    std::memcpy(debugRecord_ + REC_ATTITUDE, values, sizeof values);
    debugRecord_[REC_FLAG_BYTES + 1] = smooth;
}

bool VLNativeInterface::copyFrame(const uint8_t* frame, int stride, size_t bytes) {
    const int w = static_cast<int>(frameWidth_), h = static_cast<int>(frameHeight_);
    if (w <= 0 || h <= 0 || stride < w)
        return false;
    // The last row need not carry its padding: 1280×720 with a stride of 1344 needs 1344 · 719 +
    // 1280 = 967616 bytes, not 967680.
    const size_t need = static_cast<size_t>(stride) * static_cast<size_t>(h - 1) + static_cast<size_t>(w);
    if (bytes < need)
        return false;
    uint8_t* dst = handler_->frameBuffer.data();
    if (stride == w) {
        std::memcpy(dst, frame, static_cast<size_t>(w) * static_cast<size_t>(h));
    } else {
        for (int r = 0; r < h; ++r)
            std::memcpy(dst + static_cast<size_t>(r) * w, frame + static_cast<size_t>(r) * stride,
                        static_cast<size_t>(w));
    }
    return true;
}

bool VLNativeInterface::halvedResults() const {
    return (handler_->inPrms.modeWord & ContextConstants::MODE_HALVED) != 0;
}

bool VLNativeInterface::ProduceImagesForSystem(const uint8_t* frame, int stride, size_t bytes) {
    SysStateHandler& h = *handler_;
    h.inPrms.width = static_cast<int32_t>(frameWidth_);
    h.inPrms.height = static_cast<int32_t>(frameHeight_);
    // A null frame counts as success and leaves the buffer as it is, for hosts that have no new
    // image to hand over.
    return frame == nullptr || copyFrame(frame, stride, bytes);
}

void VLNativeInterface::checkReposition() {
    if (repositionRequest_)
        turnModelHome(true);
    repositionRequest_ = false;
}

// Requests raised between frames are gathered in one flag, so adding several models costs a single
// tracker reset.
void VLNativeInterface::checkResetRequest() {
    if (resetRequest_)
        handler_->ResetTracker(false);
    resetRequest_ = false;
}

void VLNativeInterface::updateSystemStatus() {
    // results is null until the tracker has produced some, and then no bits are added.
    if (const sTelem1* r = handler_->results) {
        if (r->trackingFlag != 1)
            status_ |= StatusNotTracking;
        if (r->out.lowQualityOut != 0)
            status_ |= StatusLowQuality;
        if (r->out.qualityFlagClear != 0)
            status_ |= StatusQualityDropping;
        if (r->out.wallActive != 0)
            status_ |= StatusWallMode;
    }
}

void VLNativeInterface::doOperationalTracker() {
    handler_->RunTracker(handler_->models.data());
    updateSystemStatus();
}

const void* VLNativeInterface::getCandyData() const { return &handler_->inPrms; }

void VLNativeInterface::renderFrame(const uint8_t* frame, int stride, size_t bytes, bool smooth) {
    SysStateHandler& h = *handler_;
    if (!ProduceImagesForSystem(frame, stride, bytes)) {
        status_ |= StatusFrameTooLarge;
        trace(5, 0x08);
        return;
    }
    // CalcProjectionMatrix multiplies translation and rotations into modelView in place, so the
    // matrices must be refilled from the attitude each frame, or the changes would pile up.
    h.SetModelViewMatrixData(false, yawFromTracker_);
    checkReposition();
    checkResetRequest();
    const bool anyActive = std::any_of(h.models.begin(), h.models.end(), [](const Model3D& m) { return m.active; });
    // Without an active model the tracker does not run, and a pending MODE_RESET_TARGETS waits for
    // the first frame that has one.
    if (!anyActive)
        return;
    doOperationalTracker();
    // Needs the results of the tracker run just before it.
    CalcProjectionMatrices(smooth, true);
    h.inPrms.modeWord &= ~ContextConstants::MODE_RESET_TARGETS;
}

void VLNativeInterface::updateTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0, float a1,
                                             float a2, float x, float y, float z, bool smooth) {
    trace(0, 0x04);
    recordUpdate(a0, a1, a2, x, y, z, smooth);
    if (static_cast<double>(frameWidth_) * frameHeight_ > MAX_PIXELS) {
        status_ |= StatusFrameTooLarge;
        trace(5, 0x08);
        return;
    }
    // Also drops bits set by calls since the last update, such as a bad index or a model already
    // active; the host has to read those before it updates again.
    status_ = 0;
    handler_->inPrms.modeWord &= ~ContextConstants::MODE_BUTTERFLY;
    // The host's first angle goes in as the third argument.
    handler_->SetInternalGyroData(a1, a2, a0, true);
    renderFrame(frame, stride, bytes, smooth);
}

// Redraws the active models under the new attitude without a new frame or tracker run. The scale
// stays frozen, since refresh is false, and the filter is not fed. forcedFrames pins model 0 to
// the requested position for the calculation below, which uses it up.
void VLNativeInterface::hold(bool resetTracker, const float* positions) {
    SysStateHandler& h = *handler_;
    h.models[0].forcedFrames = 1;
    requestedPosition = Vec2F{positions[0], positions[1]};
    if (resetTracker)
        h.ResetTracker(false);
    h.SetModelViewMatrixData(false, false);
    for (int i = 0; i < modelCount_; ++i)
        if (h.models[static_cast<size_t>(i)].active)
            CalcProjectionMatrix(i, &h.models[static_cast<size_t>(i)], false, false);
    status_ |= StatusHolding;
}

// Drives a placement in steps, one per call. State 0 tracks until zoomState is 1, state 1 holds
// once, state 2 holds for holdFrames_ calls and then tracks until zoomState is 2, and state 3
// holds until reset() returns to 0. With holdFrames_ = 10 the picture is held for 11 calls: one in
// state 1 and ten in state 2.
void VLNativeInterface::updateStateChangeTrackingEngine(const uint8_t* frame, int stride, size_t bytes, float a0,
                                                        float a1, float a2, float x, float y, float z, bool smooth,
                                                        float holdMs, const float* positions) {
    trace(6, 0x01);
    recordUpdate(a0, a1, a2, x, y, z, smooth);
    put(debugRecord_, REC_HOLD, static_cast<int32_t>(holdMs));
    for (int i = 0; i < 2 * MAX_MODELS; ++i)
        put(debugRecord_, REC_HOLD_POSITIONS + 4 * i, i < 2 * modelCount_ ? positions[i] : 0.0f);
    if (static_cast<double>(frameWidth_) * frameHeight_ > MAX_PIXELS) {
        status_ |= StatusFrameTooLarge;
        trace(5, 0x08);
        return;
    }
    status_ = 0;
    SysStateHandler& h = *handler_;
    h.SetInternalGyroData(a1, a2, a0, true);
    h.inPrms.modeWord |= ContextConstants::MODE_BUTTERFLY;
    switch (holdState_) {
        case 0:
            // Set in state 1 and kept through the later states; a new run has to start without it.
            h.inPrms.modeWord &= ~ContextConstants::MODE_PLACEMENT_HOLD;
            renderFrame(frame, stride, bytes, smooth);
            if (h.results != nullptr && h.results->out.zoomState == 1) {
                const int g = h.results->out.zoomGrade;
                // Each grade has its own bit, so grade 2 sets the third one; a grade outside 0 to
                // 3 sets none.
                if (g >= 0 && g <= 3)
                    status_ |= StatusZoomGrade0 << g;
                // The hold is counted in update calls, not by a clock, and holdMs is read only at
                // this transition.
                holdFrames_ = static_cast<int32_t>(static_cast<double>(std::max(holdMs, MIN_HOLD_MS)) / HOLD_FRAME_MS);
                h.models[0].forcedFrames = 1;
                holdState_ = 1;
            }
            break;
        case 1:
            h.inPrms.modeWord |= ContextConstants::MODE_PLACEMENT_HOLD;
            hold(true, positions);
            holdState_ = 2;
            break;
        case 2:
            if (holdFrames_ > 0) {
                hold(true, positions);
                --holdFrames_;
                break;
            }
            renderFrame(frame, stride, bytes, smooth);
            if (h.results != nullptr && h.results->out.zoomState == 2) {
                status_ |= StatusZoomDone;
                holdState_ = 3;
            }
            break;
        default: hold(false, positions); break;
    }
}

OrvalisSystemStatus VLNativeInterface::getSystemStatus() {
    trace(5, 0x02);
    return static_cast<OrvalisSystemStatus>(status_);
}

uint8_t* VLNativeInterface::getDebugData() {
    // The debug data goes into the frame buffer itself, so the pointer returned is not a copy, and
    // the next copied frame overwrites it.
    uint8_t* image = handler_->frameBuffer.data();
    const int n = handler_->DeployDebugDataInImage(image);
    put(debugRecord_, REC_STATUS, status_);
    // The record follows directly after the n bytes the handler wrote, with the status added just
    // before.
    std::memcpy(image + n, debugRecord_, sizeof debugRecord_);
    std::memset(debugRecord_ + DEBUG_TRACE_OFFSET, 0, sizeof debugRecord_ - DEBUG_TRACE_OFFSET);
    // The version is a constant and not part of the trace, so it is put back after the clear.
    put(debugRecord_, REC_VERSION, VERSION);
    return image;
}

void VLNativeInterface::calcWorldPos(const Matrix44F& matrix, const Vec2F& point, Vec3& out) {
    const float at[2] = {point.x, point.y};
    float d[3];
    floorPoint(matrix.m, at, d);
    out = Vec3{d[0], d[1], d[2]};
}

// Casts a ray through a pixel and cuts it with the floor, giving metres relative to the camera
// with z upwards. At height 150 a ray of (0.707, 0, −0.707) is scaled by 1.5 / 0.707 = 2.12 and
// ends at (1.5, 0, −1.5). A ray that does not point down, or a call before there are results,
// gives the unit direction instead.
void VLNativeInterface::floorPoint(const float* matrix, const float* point, float* out) const {
    const SysStateHandler& h = *handler_;
    float I[16];
    InvertMatrix44(matrix, I);
    const float ux = (point[0] - frameWidth_ * 0.5f) / h.focal;
    const float uy = (point[1] - frameHeight_ * 0.5f) / h.focal;
    const float n = std::sqrt(ux * ux + uy * uy + 1.0f);
    const float r[3] = {ux / n, uy / n, 1.0f / n};
    float d[3];
    worldDirection(I, r, d);
    if (d[2] < 0.0f && h.results != nullptr) {
        const float s = h.results->cameraHeight * -0.01f / d[2];
        d[0] *= s;
        d[1] *= s;
        d[2] *= s;
    }
    std::memcpy(out, d, sizeof d);
}

float* VLNativeInterface::listFeatures(const float* point, float radius, int* count, bool threeD) {
    float* out = threeD ? features3D_ : features2D_;
    // Room for the tracker's 100 features, at three or two floats each.
    std::fill(out, out + (threeD ? 300 : 200), 0.0f);
    *count = 0;
    const SysStateHandler& h = *handler_;
    if (h.results == nullptr)
        return out;
    // Features come in the tracker's coordinates: halved frames double back.
    const float k = halvedResults() ? 2.0f : 1.0f;
    float centre[3] = {0, 0, 0};
    // A radius of 0 takes every valid feature, so no centre is needed.
    if (radius != 0.0f)
        floorPoint(h.attitude, point, centre);
    for (const sPos& f : h.results->workFeatures) {
        if (f.valid != 1)
            continue;
        const float p[2] = {f.x * k, f.y * k};
        float world[3];
        floorPoint(h.attitude, p, world);
        // The distance is measured on the floor in metres, even for the 2D list. Negating the
        // comparison also drops a feature whose distance is NaN.
        if (radius != 0.0f && !(std::hypot(world[0] - centre[0], world[1] - centre[1]) < radius))
            continue;
        if (threeD) {
            std::memcpy(out + 3 * *count, world, sizeof world);
        } else {
            out[2 * *count] = p[0];
            out[2 * *count + 1] = p[1];
        }
        ++*count;
    }
    return out;
}

float* VLNativeInterface::getFeatures(const float* point, float radius, int* count) {
    trace(2, 0x20);
    put(debugRecord_, REC_FEATURE_ARGS, point[0]);
    put(debugRecord_, REC_FEATURE_ARGS + 4, point[1]);
    put(debugRecord_, REC_FEATURE_ARGS + 16, radius);
    return listFeatures(point, radius, count, false);
}

float* VLNativeInterface::getFeatures3D(const float* point, float radius, int* count) {
    trace(2, 0x40);
    put(debugRecord_, REC_FEATURE_ARGS + 8, point[0]);
    put(debugRecord_, REC_FEATURE_ARGS + 12, point[1]);
    put(debugRecord_, REC_FEATURE_ARGS + 20, radius);
    return listFeatures(point, radius, count, true);
}

float* VLNativeInterface::getTrackingPoint2D(int i) {
    trace(2, 0x80);
    // A bad index gives (0, 0), which only the status bit tells apart from a real corner position.
    trackingPoint_[0] = trackingPoint_[1] = 0.0f;
    if (badIndex(i))
        return trackingPoint_;
    trace(3, static_cast<uint8_t>(1u << i));
    trackingPoint_[0] = handler_->models[static_cast<size_t>(i)].position[0];
    trackingPoint_[1] = handler_->models[static_cast<size_t>(i)].position[1];
    return trackingPoint_;
}

float* VLNativeInterface::getProjectionMatrix() {
    trace(0, 0x08);
    std::memcpy(projectionOut_, handler_->projection, sizeof projectionOut_);
    return projectionOut_;
}

float* VLNativeInterface::getModelViewMatrix(int i) {
    trace(0, 0x10);
    // Cleared first, so a bad index returns zeros and not the previous model's matrix.
    std::fill(std::begin(modelViewOut_), std::end(modelViewOut_), 0.0f);
    if (badIndex(i))
        return modelViewOut_;
    trace(1, static_cast<uint8_t>(1u << i));
    std::memcpy(modelViewOut_, handler_->models[static_cast<size_t>(i)].modelView, sizeof modelViewOut_);
    return modelViewOut_;
}

float* VLNativeInterface::getModelViewProjectionMatrix(int i) {
    trace(1, 0x20);
    std::fill(std::begin(mvpOut_), std::end(mvpOut_), 0.0f);
    if (badIndex(i))
        return mvpOut_;
    trace(2, static_cast<uint8_t>(1u << i));
    std::memcpy(mvpOut_, handler_->models[static_cast<size_t>(i)].mvp, sizeof mvpOut_);
    return mvpOut_;
}

bool VLNativeInterface::addModel(int i, const float* pos) {
    trace(3, 0x20);
    if (badIndex(i))
        return false;
    put(debugRecord_, REC_ADD_POSITIONS + 8 * i, pos[0]);
    put(debugRecord_, REC_ADD_POSITIONS + 8 * i + 4, pos[1]);
    Model3D& m = handler_->models[static_cast<size_t>(i)];
    if (m.active) {
        status_ |= StatusModelAlreadyActive;
        return false;
    }
    // For the next matrix the model stands at the requested position, whatever anchor the tracker
    // reports.
    m.forcedFrames = 1;
    requestedPosition = Vec2F{pos[0], pos[1]};
    m.position[0] = pos[0];
    m.position[1] = pos[1];
    m.active = true;
    m.ReplaceYRotate(0.0f);
    m.initOrientation = true;
    // The tracker is reset in the next rendered frame, not here.
    resetRequest_ = true;
    return true;
}

bool VLNativeInterface::removeModel(int i) {
    trace(3, 0x40);
    if (badIndex(i))
        return false;
    trace(4, static_cast<uint8_t>(1u << i));
    Model3D& m = handler_->models[static_cast<size_t>(i)];
    if (!m.active) {
        status_ |= StatusModelNotActive;
        return false;
    }
    m.active = false;
    // A state of 0 marks the target as not placed, which keeps the tracker's input in step with
    // the inactive model.
    handler_->inPrms.targets[i].state = 0;
    return true;
}

bool VLNativeInterface::rotateBy(int i, float degrees, int axis) {
    trace(4, 0x20);
    if (badIndex(i))
        return false;
    put(debugRecord_, REC_ROTATE + 4 * i, degrees);
    put(debugRecord_, REC_ROTATE + 20 + 4 * i, static_cast<int32_t>(axis));
    Model3D& m = handler_->models[static_cast<size_t>(i)];
    // 2 turns about z and 0 about x; any other value turns about y.
    if (axis == 2)
        m.SetZRotate(degrees);
    else if (axis == 0)
        m.SetXRotate(degrees);
    else
        m.SetYRotate(degrees);
    m.lastUserAction = 2;
    return true;
}

bool VLNativeInterface::moveBy(int i, int dx, int dy) {
    trace(4, 0x40);
    if (badIndex(i))
        return false;
    put(debugRecord_, REC_MOVE + 8 * i, static_cast<float>(dx));
    put(debugRecord_, REC_MOVE + 8 * i + 4, static_cast<float>(dy));
    Model3D& m = handler_->models[static_cast<size_t>(i)];
    m.SetXTranslate(static_cast<float>(dx));
    m.SetYTranslate(static_cast<float>(dy));
    m.lastUserAction = 1;
    // While this is set, CalcProjectionMatrix adds the user's shift to the last tracked position
    // and ignores new anchors.
    m.userMoved = true;
    return true;
}

void VLNativeInterface::touchEnd(bool keep) {
    trace(4, 0x80);
    debugRecord_[REC_TOUCH_KEEP] = keep;
    // The next calculation follows the tracker's anchor again and clears the user's shift; without
    // keep, the tracker is also reset in the next rendered frame.
    for (Model3D& m : handler_->models)
        if (m.active)
            m.userMoved = false;
    if (!keep)
        resetRequest_ = true;
}

float VLNativeInterface::getVersion() {
    trace(5, 0x01);
    return VERSION;
}

int VLNativeInterface::getMaximumFrameWidthSupported() { return MAX_WIDTH; }
int VLNativeInterface::getMaximumFrameHeightSupported() { return MAX_HEIGHT; }
int VLNativeInterface::getMaximumNumPixels() { return MAX_PIXELS; }

float* VLNativeInterface::getAxesData() {
    std::fill(std::begin(axes_), std::end(axes_), 0.0f);
    const sTelem1* r = handler_->results;
    if (r == nullptr)
        return axes_;
    const float k = halvedResults() ? 2.0f : 1.0f;
    for (int p = 0; p < 4; ++p) {
        // Halved frames give halved coordinates, so they are doubled back to frame pixels.
        axes_[2 * p] = r->targets[0].axes[p].x * k;
        axes_[2 * p + 1] = r->targets[0].axes[p].y * k;
    }
    return axes_;
}

void VLNativeInterface::CalcProjectionMatrices(bool smooth, bool refresh) {
    for (int i = 0; i < modelCount_; ++i) {
        Model3D& m = handler_->models[static_cast<size_t>(i)];
        if (m.active)
            CalcProjectionMatrix(i, &m, smooth, refresh);
    }
}

// Every slot has its target anchor in the results.
static_assert(MAX_MODELS <= KltConstants::TARGET_COUNT);

// Turns a model's image position into a translation, facing and final matrices. It expects
// modelView to hold the bare attitude on entry and results to exist. refresh takes a new range or
// height from the tracker; smooth passes the scale through the filter.
void VLNativeInterface::CalcProjectionMatrix(int i, Model3D* m, bool smooth, bool refresh) {
    SysStateHandler& h = *handler_;
    const sTelem1* r = h.results;
    float I[16];
    // Has to be taken now, while modelView is still the bare attitude.
    InvertMatrix44(m->modelView, I);
    if (m->userMoved) {
        m->position[0] = m->trackedPosition[0] + m->userTranslate[0];
        m->position[1] = m->trackedPosition[1] + m->userTranslate[1];
    } else {
        // When the anchor is not usable the last tracked position stays, so a lost target does not
        // jump.
        if (r->trackingFlag == 1 && r->out.targetAnchors[i].active != 0) {
            m->trackedPosition[0] = r->out.targetAnchors[i].x;
            m->trackedPosition[1] = r->out.targetAnchors[i].y;
        }
        m->position[0] = m->trackedPosition[0];
        m->position[1] = m->trackedPosition[1];
        m->ResetUserTranslate();
    }
    // Overrides the position only; trackedPosition is untouched, so the model returns to it once
    // the count runs out.
    if (m->forcedFrames > 0) {
        m->position[0] = requestedPosition.x;
        m->position[1] = requestedPosition.y;
        --m->forcedFrames;
    }
    // initialPosition acts as the image centre here: a model standing there gets the ray (0, 0,
    // 1).
    const float ux = (m->position[0] - m->initialPosition[0]) / h.focal;
    const float uy = (m->position[1] - m->initialPosition[1]) / h.focal;
    const float n = std::sqrt(ux * ux + uy * uy + 1.0f);
    const float ray[3] = {ux / n, uy / n, 1.0f / n};
    float d[3];
    worldDirection(I, ray, d);
    const bool wall = r->out.wallActive != 0;
    // A ray at or above the horizon never meets the floor, so outside wall mode the previous
    // translation is kept.
    if (!(d[2] >= 0.0f && !wall)) {
        float s;
        if (h.trackerMode != TrackerModeHeight) {
            if (distanceScale_ == 0.0f || refresh)
                distanceScale_ = r->mainRange;
            // The range runs along the unit ray: a mainRange of 200 puts the model 2 metres away
            // in that direction.
            s = distanceScale_ * 0.01f;
            if (smooth)
                s = static_cast<float>(h.scaleFilter.getFilteredValue(s));
            m->translation[0] = d[0] * s;
            m->translation[1] = d[1] * s;
            m->translation[2] = d[2] * s;
            put(debugRecord_, REC_SCALES, s);
        } else {
            if (heightScale_ == 0.0f || refresh)
                heightScale_ = r->cameraHeight;
            s = heightScale_ * 0.01f;
            if (smooth)
                s = static_cast<float>(h.scaleFilter.getFilteredValue(s));
            // Stretches the ray until its vertical part equals the height: 1.5 metres with d[2] =
            // −0.6 gives s = 2.5 and z = −1.5. The filter runs before this division, so it smooths
            // the height and not a length that changes with every tilt.
            s = s / -d[2];
            m->translation[0] = d[0] * s;
            m->translation[1] = d[1] * s;
            m->translation[2] = d[2] * s;
            put(debugRecord_, REC_SCALES + 4, s);
        }
    }
    const float* t = m->translation;
    float* mv = m->modelView;
    // Multiplies by a translation from the right. Only the last column is written and the others
    // are just read, so this works in place.
    for (int row = 0; row < 4; ++row)
        mv[12 + row] = mv[row] * t[0] + mv[4 + row] * t[1] + mv[8 + row] * t[2] + mv[12 + row];
    if (m->initOrientation) {
        const float l = std::sqrt(t[0] * t[0] + t[1] * t[1]);
        // Straight below the camera there is no direction to face (l is 0, or
        // the attitude's rounding): keep the previous facing.
        if (l > MIN_FACING_METRES) {
            std::fill(m->orientation, m->orientation + 16, 0.0f);
            // The model's y axis is laid along the horizontal direction away from the camera: t =
            // (3, 4, −1.5) has l = 5 and gives y = (0.6, 0.8), x = (0.8, −0.6).
            m->orientation[0] = m->orientation[5] = t[1] / l;
            m->orientation[1] = -t[0] / l;
            m->orientation[4] = t[0] / l;
            m->orientation[10] = m->orientation[15] = 1.0f;
        }
        // Done once, so the model keeps its facing as the camera walks around it.
        m->initOrientation = false;
    }
    MultiplyMatrix44(mv, m->orientation, mv);
    // The user's turns are applied about x, then z, then y; userRotate[1] belongs to z and
    // userRotate[2] to y. Another order would give another pose.
    RotateMatrix44(mv, m->userRotate[0], 1, 0, 0);
    RotateMatrix44(mv, m->userRotate[1], 0, 0, 1);
    RotateMatrix44(mv, m->userRotate[2], 0, 1, 0);
    MultiplyMatrix44(h.projection, mv, m->mvp);
}

}  // namespace orv
