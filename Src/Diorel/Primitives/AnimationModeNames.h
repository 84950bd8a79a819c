#pragma once
// The stored names of the animation modes (scene files keep the integers), read and
// written through the typed enumeration helpers.

#include <map>
#include <string_view>

#include "Src/Diorel/Primitives/AnimationLayer.h"

namespace BV::Diorel::Primitives::AnimationModeNames {

inline const std::map<std::string_view, AnimationLayerBlendMode>& blendModes() {
    static const std::map<std::string_view, AnimationLayerBlendMode> NAMES{
        {"Default", AnimationLayerBlendMode::Default}, {"Additive", AnimationLayerBlendMode::Additive}};
    return NAMES;
}
inline const std::map<std::string_view, AnimationLayerScaleMode>& scaleModes() {
    static const std::map<std::string_view, AnimationLayerScaleMode> NAMES{
        {"Multiply", AnimationLayerScaleMode::Multiply}, {"Additive", AnimationLayerScaleMode::Additive}};
    return NAMES;
}

}  // namespace BV::Diorel::Primitives::AnimationModeNames
