#pragma once
// The experiment behind the pixel-buffer textures' two process-wide switches:
// keep the texture caches alive while their textures live, and flush the GL
// cache when a texture goes.

#include "Src/Common/Experiment.h"

namespace BV::Experiment {

struct TextureBehaviors_4_30_20_Experiment {
    static constexpr const char* NAME = "VISTREL_TEXTURE_BEHAVIORS_4_30_20";
    static constexpr Parameter APPLE_TEXTURE_POOLING{"appleTexturePooling", "true"};
    static constexpr Parameter FLUSH_APPLE_TEXTURE_POOL{"flushAppleTexturePool", "false"};

    bool appleTexturePooling = true;
    bool flushAppleTexturePool = false;

    // Each switch is on exactly when its value is the text "true"; without a
    // provider, or a value, the defaults hold.
    static TextureBehaviors_4_30_20_Experiment read(const ExperimentProvider* provider) {
        return {getBoolOrDefault(provider, NAME, APPLE_TEXTURE_POOLING),
                getBoolOrDefault(provider, NAME, FLUSH_APPLE_TEXTURE_POOL)};
    }
};

}  // namespace BV::Experiment
