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
// memory, sized (W >> 2) × (H >> 2) and (W >> 4) × (H >> 4). A slice holds the
// levels of a 1280×720 frame, the largest the facade accepts.
void InitImgMem(OrvalisContext& ctx);
void InitFeaturesLists(OrvalisContext& ctx);
void KLTUpdateTCBorder(KLT_TrackingContextRec* tc);
void ImgBuffInit();
void InitializeGlobalMemImgHandler();
void ReleaseGlobalMemImgHandler();

}  // namespace orv
