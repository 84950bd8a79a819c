#pragma once
// The input carried from one lens to the next through a frame: what the frame
// was given, what the next lens gets, and the frame's tracking data.

#include "Src/Effects/EffectInput.h"
#include "Src/Effects/MultipleTextureOutput.h"

namespace BV {

class TrackingData;

struct MultiEffectRenderStrategy {
    EffectInput givenInput;
    EffectInput currentInput;
    TrackingData* trackingData = nullptr;

    // The picture the next lens draws over. The newest device generations hand the
    // lenses the camera picture of the tracking data beside it.
    void setCurrentTexture(const TextureWithTransformPtr& texture);
    // A lens's output goes on to the next lens; its second texture does not.
    void takeOutput(const MultipleTextureOutput& output);
};

}  // namespace BV
