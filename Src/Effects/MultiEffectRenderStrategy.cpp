/*
 * Turns one lens's output into the next lens's input, choosing which camera texture goes with the
 * picture.
 */
#include "Src/Effects/MultiEffectRenderStrategy.h"

#include "Src/Tracking/TrackingData.h"

namespace BV {

void MultiEffectRenderStrategy::setCurrentTexture(const TextureWithTransformPtr& texture) {
    currentInput.backgroundTexture = texture;
    currentInput.cameraTexture = texture;
    if (trackingData && trackingData->imageProcessingConfig &&
        trackingData->imageProcessingConfig->specsVer > ImageProcessingConfig::TARNWICK &&
        trackingData->imageTrackingData.cameraTexture)
        currentInput.cameraTexture = trackingData->imageTrackingData.cameraTexture;
}

void MultiEffectRenderStrategy::takeOutput(const MultipleTextureOutput& output) {
    // The flag only accumulates: once one lens has changed the picture, a later lens that reports
    // no change does not clear it.
    currentInput.isDirty = currentInput.isDirty || output.isDirty;
    setCurrentTexture(output.firstTexture);
    currentInput.extraTexture = output.extraTexture;
}

}  // namespace BV
