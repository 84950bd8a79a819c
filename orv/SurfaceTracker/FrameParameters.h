#pragma once
// Per-frame bindings of the tracker (input and telemetry records, camera
// intrinsics, host-placed targets) and the working memory and KLT parameters
// set up when a tracking area is initialised.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

// Binds the frame's records, derives K and K⁻¹, clears the status word and the
// telemetry, copies the host-placed targets and pushes the gyro history.
void SetGlobalPrms(OrvalisContext& ctx, sRtdpInPrms1* in, sTelem1* telem);
bool IsButterFlyMode(OrvalisContext& ctx);
void InitTcPrms(OrvalisContext& ctx, KLT_TrackingContextRec* tc, int butterfly);
// Points every bundle's six images at its own slice of the context's image
// memory, sized for the current frame. A frame whose level 0 exceeds the
// 320×180 of a 1280×720 frame gets empty images.
void InitImgMem(OrvalisContext& ctx);
void InitFeaturesLists(OrvalisContext& ctx);
void KLTUpdateTCBorder(KLT_TrackingContextRec* tc);
void ImgBuffInit();
void InitializeGlobalMemImgHandler();
void ReleaseGlobalMemImgHandler();

}  // namespace orv
