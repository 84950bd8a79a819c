#pragma once
// One frame of the tracker in its fixed order of steps: a private copy of
// the input with the wall-mode angles and the halving of large frames, area
// (re)initialisation and zoom handling, the registration step and the
// telemetry, whose two records alternate.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace DriverConstants {
// The debug access string: both the driver and the state machine use it.
inline constexpr char DEBUG_ACCESS[] = "5f1c7a2e-93b4-4d6e-8a20-c4b9e1f07d3a";
static_assert(sizeof(DEBUG_ACCESS) == 37);
inline constexpr int SHARP_GRADE = 100;
}  // namespace DriverConstants

enum eCmd : int32_t { eCmdNone = 0 };

void TrackFrame(OrvalisContext& ctx, const unsigned char* image, sRtdpInPrms1* prms);
void TrackFrameMain(OrvalisContext& ctx, const unsigned char* image, sRtdpInPrms1* prms);
// lastTelemetry for the exact access string, else null.
sTelem1* GetTrackResultsDbg(OrvalisContext& ctx, const char* access);
void TieTelemetryBuffers(OrvalisContext& ctx, sTelem1* telem);
bool UpdateWinningAlg(OrvalisContext& ctx);
void ShrinkInPrms(sRtdpInPrms1* prms);
void UnshrinkOutput(sOutTelemetry* out);
void EulerConvertorToWallMode2(float refX, float refY, float refZ, float curX, float curY, float curZ, float* outX,
                               float* outY, float* outZ);
bool CalcWallMode(sRtdpInPrms1* prms);

// The wall reference angles, the wall-mode switch and the last frame size are
// process-wide and shared by every context, so one tracker at a time is supported.
struct sDriverProcessState {
    float wallRefAngles[3];
    bool wallRefSet;
    bool wallSwitch;
    bool lastSizeSet;
    int32_t lastWidth;
    int32_t lastHeight;
};
extern sDriverProcessState driverProcessState;
void TargetCmdHndler(int, sTargetInPrms1*, eCmd*);

}  // namespace orv
