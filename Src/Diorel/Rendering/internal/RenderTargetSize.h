#pragma once
// The size rules the render-target providers share: sizes come from scripts and scene
// files as float pairs, and must fit the back end's textures.

#include "Src/Common/Geometry/Size.h"

#include <glm/vec2.hpp>

namespace BV::Diorel::Rendering {

// Each component toward zero, as unsigned 32-bit; values no unsigned can hold saturate, so
// that the size check refuses them instead of seeing a wrapped, small size. NaN gives 0.
Size<unsigned> truncatedRenderTargetSize(const glm::vec2& size);

// "Wrong camera texture width." / "...height." for a side past the back end's maximum
// texture size, or 0 unless `allowEmpty`.
void checkRenderTargetSize(const Size<unsigned>& size, bool allowEmpty);

}  // namespace BV::Diorel::Rendering
