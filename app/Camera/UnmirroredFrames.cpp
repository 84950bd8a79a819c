/*
 * Sets the quorcode tracking parameters to override mirroring, with the value fixed to not
 * mirrored.
 */
#include "app/Camera/internal/UnmirroredFrames.h"

#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace VCam {

void UnmirroredFrames::updateTrackingParameters(BV::TrackingParameters& parameters) {
    parameters.quorcodeParameters.overrideMirroring = true;
    parameters.quorcodeParameters.mirrored = false;
}

}  // namespace VCam
