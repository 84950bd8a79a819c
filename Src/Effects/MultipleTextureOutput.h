#pragma once
// What a lens (and the whole lens set) gives back for one frame: the result
// picture, a second picture (the preview when the lens makes one) and a third
// texture handed from one lens to the next.

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"

namespace BV {

struct MultipleTextureOutput {
    TextureWithTransformPtr firstTexture;
    TextureWithTransformPtr secondTexture;
    TextureWithTransformPtr extraTexture;
    bool isDirty = true;  // the picture changed in this frame
};

}  // namespace BV
