#pragma once
// The stored names of the animation modes (scene files keep the integers), read and
// written through the typed enumeration helpers.

#include <map>
#include <string_view>

#include "Src/Diorel/Primitives/AnimationLayer.h"

namespace BV::Diorel::Primitives::AnimationModeNames {

inline const std::map<std::string_view, AnimationLayerBlendMode>& blendModes() { return AnimationLayer::blendmodeMap; }
inline const std::map<std::string_view, AnimationLayerScaleMode>& scaleModes() { return AnimationLayer::scalemodeMap; }

}  // namespace BV::Diorel::Primitives::AnimationModeNames
