#pragma once
// One frame's walk through the lenses: the input as the caller gave it, the
// input the next lens gets, and the frame's tracking data.

#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultipleTextureOutput.h"

namespace BV {

class TrackingData;

struct MultiEffectRenderStrategy {
    EffectInput givenInput;
    EffectInput currentInput;
    TrackingData* trackingData = nullptr;

    // The newest device generations hand the lenses the camera picture of the
    // tracking data beside the picture so far.
    void setCurrentTexture(const TextureWithTransformPtr& texture);
    // The output picture goes on to the next lens, its second texture does not.
    void takeOutput(const MultipleTextureOutput& output);
};

}  // namespace BV
