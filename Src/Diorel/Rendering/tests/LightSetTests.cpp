// The light sets the frame derives for its visuals.

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"

#include <gtest/gtest.h>

namespace {

using namespace BV::Diorel::Rendering;

// The shader key holds eight ambient modes: a ninth ambient light takes no part, so the
// lights a shader sees and the modes it was built for agree.
TEST(LightSet, AtMostEightAmbientLightsAndTheirModes) {
    FlatSceneSrc src;
    src.constants.exporterCoreVersion = 134;
    for (int i = 0; i < 10; ++i) {
        FlatAmbientLight light;
        light.flags = 1;
        light.renderLayer = 1;
        light.lightType = i % 2 ? 5 : 4;
        light.ambientLightMode = static_cast<std::uint8_t>(i % 4);
        src.ambientLights.push_back(light);
    }
    FlatVisualSrc visual;
    visual.renderLayer = 1;
    src.visuals.push_back(visual);
    FlatSceneTmp tmp;
    tmp.assign(src);
    ASSERT_EQ(tmp.lightSets.size(), 1u);
    const FlatLightSet& set = tmp.lightSets[0];
    EXPECT_EQ(set.ambientLights.size(), FlatLightSet::MAX_AMBIENT_MODES);
    EXPECT_EQ(set.ambientModeCount, FlatLightSet::MAX_AMBIENT_MODES);
    EXPECT_EQ(set.ambientModes[7], 3);
    EXPECT_FLOAT_EQ(set.uniformAmbientWeight, 0.25f) << "four of the eight are uniform";
}

}  // namespace
