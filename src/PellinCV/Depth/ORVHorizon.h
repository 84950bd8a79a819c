#pragma once
// The horizon of the current frame for the modules that gate on it. Until
// the depth modules compute it from the camera and orientation, a pass marks
// it as not computed.

namespace ORV_STEREO {

class ORVCommonData;

void ComputeHorizon(ORVCommonData* data);

}  // namespace ORV_STEREO
