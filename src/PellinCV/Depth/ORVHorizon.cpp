#include "src/PellinCV/Depth/ORVHorizon.h"

#include "src/PellinCV/Depth/ORVCommonStereoData.h"

namespace ORV_STEREO {

void ComputeHorizon(ORVCommonData* data) { data->m_horizonState = FrameRecord::HORIZON_NOT_COMPUTED; }

}  // namespace ORV_STEREO
