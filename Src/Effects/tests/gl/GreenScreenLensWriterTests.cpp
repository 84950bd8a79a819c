// The green-screen lens names its segmentation model itself: the model files it is given
// go into the lens and its scene holds a segmentation model over them; without files the
// scene has no model, so its segmentation texture stays Idle. Either way the texture names
// the lens's mask.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/base/CommaLocale.h"
#include "testing/base/TempFolder.h"

namespace {

using BV::Diorel::Infrastructure::SceneLensDescription;
using BV::Diorel::Infrastructure::SceneLensGreenScreen;

TEST(GreenScreenLensWriter, TheLensHoldsTheModelItIsGivenAndNoOtherOne) {
    QuorTesting::TempFolder folder;
    for (bool withModel : {true, false}) {
        SCOPED_TRACE(withModel ? "with model files" : "without");
        SceneLensGreenScreen screen;
        screen.maskName = "foreground";
        if (withModel)
            screen.modelFiles = {{"config.json", "{\"model_file\": \"net.dnn\"}"}, {"net.dnn", std::string("\0\1", 2)}};
        SceneLensDescription description;
        description.greenScreen = screen;
        const std::string work = folder.file(withModel ? "with" : "without");
        BV::Diorel::Infrastructure::writeSceneLensArchive(description, work, work + ".lns");
        const std::string scene = QuorTesting::TempFolder::read(work + "/scene.scn");
        ASSERT_FALSE(scene.empty());
        EXPECT_EQ(scene.find("Asset.SegmentationModel") != std::string::npos, withModel);
        EXPECT_EQ(scene.find("models/person/config.json") != std::string::npos, withModel);
        EXPECT_EQ(std::filesystem::exists(work + "/models/person/net.dnn"), withModel);
        if (withModel) {
            EXPECT_EQ(QuorTesting::TempFolder::read(work + "/models/person/net.dnn"), std::string("\0\1", 2));
        }
        EXPECT_NE(scene.find("Provider.SegmentationTextureProvider"), std::string::npos);
        // The mask is named whether or not a model comes with the lens.
        EXPECT_NE(scene.find("foreground"), std::string::npos);
    }
}

// Written in a host's decimal-comma locale, the background colour in the shader keeps its
// points: "vec4(0,250000, ...)" would be eight arguments and no shader.
TEST(GreenScreenLensWriter, TheShadersColourIgnoresTheProcessLocale) {
    QuorTesting::TempFolder folder;
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    SceneLensGreenScreen screen;
    screen.background = {0.25f, 0.5f, 0.75f, 1.0f};
    SceneLensDescription description;
    description.greenScreen = screen;
    const std::string work = folder.file("lens");
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work, work + ".lns");
    const std::string shader = QuorTesting::TempFolder::read(work + "/shaders/greenScreen.glsl");
    EXPECT_NE(shader.find("vec4 background = vec4(0.250000, 0.500000, 0.750000, 1.000000);"), std::string::npos)
        << shader;
}

}  // namespace
