/*
 * Runs one video frame through the tracker. TrackFrame copies the input into the context, applies
 * wall-mode angles, halving and the camera height to that copy, and passes it to TrackFrameMain.
 * That function restarts on a size change, sets the frame's parameters, initialises or continues
 * the areas, registers the frame and fills the telemetry. The two telemetry records then swap, so
 * the finished one is lastTelemetry. Wall reference and last frame size live in
 * driverProcessState, shared by all contexts.
 */
#include "orv/SurfaceTracker/FrameDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/FrameParameters.h"
#include "orv/SurfaceTracker/ImagePreparation.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/Registration.h"
#include "orv/SurfaceTracker/Telemetry.h"
#include "orv/SurfaceTracker/TrackingQuality.h"

namespace orv {

using namespace ContextConstants;

sDriverProcessState driverProcessState;

// Focal length, size and positions shrink together, so the viewing angle of a pixel stays the
// same. A width of 1280 with focal length 1000 becomes 640 with 500; an odd size loses its last
// pixel, 1281 giving 640.
void ShrinkInPrms(sRtdpInPrms1* prms) {
    prms->focalLen *= 0.5f;
    prms->width >>= 1;
    prms->height >>= 1;
    for (sTargetInPrms1& t : prms->targets) {
        t.posX *= 0.5f;
        t.posY *= 0.5f;
        t.pos2X *= 0.5f;
        t.pos2Y *= 0.5f;
    }
}

// Brings the target anchors back to the caller's full-size pixels; other output fields are left as
// they are.
void UnshrinkOutput(sOutTelemetry* out) {
    for (sTargetAnchor& a : out->targetAnchors) {
        a.x *= 2.0f;
        a.y *= 2.0f;
    }
}

bool UpdateWinningAlg(OrvalisContext& ctx) { return ctx.trackState == 1 || ctx.replaceState == 1; }

// Must run after SetGlobalPrms, which zeroes the record. statusRef and kltRef point into the
// context, so they show its present state, not a snapshot of this frame.
void TieTelemetryBuffers(OrvalisContext& ctx, sTelem1* telem) {
    telem->workBundleRef = ctx.workBundle;
    telem->frameCounter = ctx.frameCounter;
    telem->predictedList = ctx.predictedList;
    telem->statusRef = &ctx.statusWord;
    telem->kltRef = &ctx.klt;
    telem->unusedRef0 = nullptr;
    telem->unusedRef1 = nullptr;
    telem->bankRef = ctx.bundles;
    telem->timers = GetTimersMem();
}

sTelem1* GetTrackResultsDbg(OrvalisContext& ctx, const char* access) {
    if (access == nullptr)
        return nullptr;
    // The array size counts the terminating zero, which strlen doesn't. The length is compared
    // first, so memcmp stays within both strings.
    constexpr size_t n = sizeof(DriverConstants::DEBUG_ACCESS) - 1;
    if (std::strlen(access) != n || std::memcmp(access, DriverConstants::DEBUG_ACCESS, n) != 0)
        return nullptr;
    return ctx.lastTelemetry;
}

bool CalcWallMode(sRtdpInPrms1* prms) { return CalcWallAngle(prms->angleX, prms->angleY); }

void TargetCmdHndler(int, sTargetInPrms1*, eCmd*) {}

// Expresses the current orientation relative to the reference, in radians. The middle angle comes
// from an arcsine; the other two come from arccosines, which lose the sign, so both signs are
// tried against further terms of the combined rotation. A zero reference with current angles (0,
// 0.1, 0) gives a middle angle of 0.1 and zero for the others.
void EulerConvertorToWallMode2(float refX, float refY, float refZ, float curX, float curY, float curZ, float* outX,
                               float* outY, float* outZ) {
    const double sRX = std::sin(refX), cRX = std::cos(refX), sRY = std::sin(refY), cRY = std::cos(refY);
    const double sRZ = std::sin(refZ), cRZ = std::cos(refZ);
    const double sCX = std::sin(curX), cCX = std::cos(curX), sCY = std::sin(curY), cCY = std::cos(curY);
    const double sCZ = std::sin(curZ), cCZ = std::cos(curZ);
    const double F = sRX * sRZ - cRX * cRZ * sRY;
    const double B = cRX * sRZ * sRY + sRX * cRZ;
    const double H = cRX * cRY * sCY + cCY * cCZ * F - cCY * sCZ * B;
    // Float sines put H a hair past 1 near a quarter-turn pitch: asin and the root would give NaN.
    const double y = std::asin(std::clamp(H, -1.0, 1.0));
    const double K = sCX * sCZ;
    const double L = K - cCX * cCZ * sCY;
    const double M0 = sCX * cCZ;
    const double N = M0 + cCX * sCZ * sCY;
    double h = std::sqrt(std::max(0.0, 1.0 - H * H));
    if (h == 0.0)
        h = 1e-7;
    const double a2 = std::acos(std::clamp((cRX * cCX * cRY * cCY + F * L + B * N) / h, -1.0, 1.0));
    const double a3 = std::acos(std::clamp((cRY * cCY * sRZ * sCZ + cCZ * cRZ * cRY * cCY + sRY * sCY) / h, -1.0, 1.0));
    const double M = (M0 * sCY + cCX * sCZ) * (cRZ * cRY) - sCX * cCY * sRY - (cCX * cCZ - K * sCY) * (cRY * sRZ);
    const double sy = std::sin(y);
    double z = -a3, U = std::sin(-a3);
    const double V = std::sin(a2) * std::cos(a3) * sy;
    const double Wp = std::cos(a3) * std::sin(-a2) * sy;
    const double ca2 = std::cos(a2), sa3 = std::sin(a3);
    // The sign of the first angle is still open, so V and Wp cover both cases. The third angle
    // turns positive when that fits M better in both; otherwise it stays −a3.
    if (std::fabs(V + U * ca2 - M) > std::fabs(ca2 * sa3 + V - M) &&
        std::fabs(U * ca2 + Wp - M) > std::fabs(ca2 * sa3 + Wp - M)) {
        z = a3;
        U = sa3;
    }
    const double Rp = sy * ca2 * std::cos(z);
    const double Ip = cCX * cCY * sRY + cRZ * cRY * L - cRY * sRZ * N;
    // With the third angle settled, the sign of the first is the one that leaves the smaller error
    // against Ip. A tie takes −a2.
    const double x = std::fabs(std::sin(a2) * U - Rp - Ip) < std::fabs(std::sin(-a2) * U - Rp - Ip) ? a2 : -a2;
    *outX = static_cast<float>(x);
    *outY = static_cast<float>(y);
    *outZ = static_cast<float>(z);
}

void TrackFrameMain(OrvalisContext& ctx, const unsigned char* image, sRtdpInPrms1* prms) {
    // The first frame records its size, so it doesn't count as a size change; a restart then
    // depends on reinitPending.
    if (!driverProcessState.lastSizeSet) {
        driverProcessState.lastSizeSet = true;
        driverProcessState.lastWidth = prms->width;
        driverProcessState.lastHeight = prms->height;
    }
    if (prms->width != driverProcessState.lastWidth || prms->height != driverProcessState.lastHeight ||
        ctx.reinitPending) {
        ctx.reinitPending = true;
        driverProcessState.lastWidth = prms->width;
        driverProcessState.lastHeight = prms->height;
        ctx.curTelemetry = &ctx.telemetryRecords[0];
        ctx.lastTelemetry = &ctx.telemetryRecords[1];
        ctx.frameCounter += 1;
        // Sends this frame down the AreaInit branch below. TrackFrame passes its private copy, so
        // the caller's initWord isn't touched by this.
        prms->initWord = 0;
        // Has to precede SetGlobalPrms, which derives the image centre from the context's frame
        // size.
        ctx.frameWidth = prms->width;
        ctx.frameHeight = prms->height;
        ImgBuffInit();
        InitTimers();
        ctx.reinitPending = false;
        std::memset(ctx.qualityRing, 0, sizeof ctx.qualityRing);
        ctx.qualityIndex = ctx.qualityMax = ctx.qualityMin = 0;
    } else {
        ctx.frameCounter += 1;
    }
    ctx.image = image;
    // Zeroes the current telemetry record, so nothing may be written to it earlier in the frame.
    SetGlobalPrms(ctx, prms, ctx.curTelemetry);
    SetImgQltyGr(ctx, DriverConstants::SHARP_GRADE);
    if (prms->initWord != 0) {
        HandleZoomTrkFail(ctx, prms);
    } else {
        AreaInit(ctx);
        const int g = static_cast<int>(GetImgQltyGr(ctx, 0));
        ResetImgQltyGr(ctx, g);
    }
    // Butterfly mode restarts when neither tracking nor zoom is active, with each target at the
    // frame centre: (320, 240) for 640×480. ctx.input points to this same structure, so later
    // steps see the changes.
    if ((prms->modeWord & MODE_BUTTERFLY) && prms->initWord == 1 && ctx.trackState == 0 && ctx.zoomState == 0) {
        prms->initWord = 0;
        prms->modeWord |= MODE_RESET_TARGETS;
        for (sTargetInPrms1& t : prms->targets) {
            t.posX = static_cast<float>(prms->width) * 0.5f;
            t.posY = static_cast<float>(prms->height) * 0.5f;
        }
        AreaInit(ctx);
    }
    RegistrationMain(ctx);
    sTelem1* telem = ctx.curTelemetry;
    telem->trackingFlag = UpdateWinningAlg(ctx) ? 1 : 0;
    AreaSaveTelemetry(ctx);
    TieTelemetryBuffers(ctx, telem);
    SaveDebugTelemetry(ctx);
    // The next frame overwrites the older record. During steady running, a pointer to
    // lastTelemetry keeps its contents through one more frame and is overwritten in the one after.
    std::swap(ctx.curTelemetry, ctx.lastTelemetry);
}

void TrackFrame(OrvalisContext& ctx, const unsigned char* image, sRtdpInPrms1* prms) {
    prms->mainTarget = 0;
    // The private copy is the context's, so nothing large lands on the stack.
    sRtdpInPrms1& L = ctx.privateInput;
    L = *prms;
    // Gives the wall angles a reference even if the first call isn't an initialisation.
    if (!driverProcessState.wallRefSet) {
        driverProcessState.wallRefSet = true;
        driverProcessState.wallRefAngles[0] = prms->angleX;
        driverProcessState.wallRefAngles[1] = prms->angleY;
        driverProcessState.wallRefAngles[2] = prms->angleZ;
        driverProcessState.wallSwitch = false;
    }
    // The wall request is read at this point alone, so setting the mode bit in mid-run has no
    // effect until the next initialisation or pending capture. The current angles become the new
    // reference.
    if (prms->initWord == 0 || ctx.capturePending != 0) {
        ctx.capturePending = 0;
        prms->initWord = 0;
        driverProcessState.wallSwitch = (prms->modeWord & MODE_WALL_REQUESTED) != 0;
        driverProcessState.wallRefAngles[0] = prms->angleX;
        driverProcessState.wallRefAngles[1] = prms->angleY;
        driverProcessState.wallRefAngles[2] = prms->angleZ;
    }
    bool wall = false;
    if (prms->modeWord & MODE_BUTTERFLY) {
        // Butterfly mode overrides the wall switch, which then stays off until the next capture
        // sets it again.
        driverProcessState.wallSwitch = false;
    } else if (driverProcessState.wallSwitch) {
        float x, y, z;
        EulerConvertorToWallMode2(driverProcessState.wallRefAngles[0], driverProcessState.wallRefAngles[1],
                                  driverProcessState.wallRefAngles[2], prms->angleX, prms->angleY, prms->angleZ, &x, &y,
                                  &z);
        // The tracker works on the converted angles in the private copy; the caller gets them in
        // the refAngle fields and keeps its own angles.
        L.angleX = prms->refAngleX = x;
        L.angleY = prms->refAngleY = y;
        L.angleZ = prms->refAngleZ = z;
        wall = true;
    }
    if (prms->modeWord & MODE_HALVED)
        ShrinkInPrms(&L);
    ctx.wallActive = wall ? 1 : 0;
    if (prms->modeWord & MODE_TARGET_DISTANCE) {
        // Follows the halving, so size, target position and focal length are on one scale.
        // TrackFrameMain stores the frame size only on a restart.
        ctx.frameWidth = L.width;
        ctx.frameHeight = L.height;
        sPos p{L.targets[0].posX, L.targets[0].posY, 1};
        TranslateCoordsPxlsToRads(ctx, &p, &p, L.focalLen, 1);
        float R[9], Rinv[9];
        CreateRotationMatrixEuler(-L.angleX, -L.angleY, 0.0f, R);
        InvMat3x3(R, Rinv);
        RotAndNormCoords(&p, Rinv, &p, 1);
        // The ray to the target is (x, y, 1), so its length turns the distance along it into the
        // part along the third axis. For x = 0.75, y = 0 and distance 10, the length is 1.25 and
        // the height 8. The root is at least 1, so it can't divide by zero.
        L.cameraHeight = L.targetDistance / std::sqrt(p.x * p.x + p.y * p.y + 1.0f);
    }
    TrackFrameMain(ctx, image, &L);
    if (prms->modeWord & MODE_HALVED)
        UnshrinkOutput(&ctx.lastTelemetry->out);
}

}  // namespace orv
