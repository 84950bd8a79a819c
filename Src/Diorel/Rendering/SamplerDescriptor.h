#pragma once
// How a pass's shader addresses one sampled texture (software wrap emulation and the
// coordinate transforms it applies); part of the shader permutation key.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"

namespace BV::Diorel::Rendering {

struct SamplerDescriptor {
    PooledString uniformName;
    bool useUVTransform = false;
    bool useUVMinMax = false;
    bool useClampToBorder = false;
    SamplerDescriptorWrapMode wrapModeU = SamplerDescriptorWrapMode::Hardware;
    SamplerDescriptorWrapMode wrapModeV = SamplerDescriptorWrapMode::Hardware;
    SamplerDescriptorWrapMode wrapModeR = SamplerDescriptorWrapMode::Hardware;
};

}  // namespace BV::Diorel::Rendering
