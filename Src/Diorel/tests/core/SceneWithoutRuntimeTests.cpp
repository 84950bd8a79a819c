// The scene core alone, without the composition root above it (vistrel_diorel_builtins):
// what needs the runtime fails at once and says what is missing, never half-works.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/Scene.h"
#include "testing/engine/ExceptionMessage.h"

using namespace BV::Diorel;

TEST(SceneWithoutRuntime, SceneAndSharedResourcesNameTheMissingCompositionRoot) {
    ASSERT_FALSE(DiorelContext::hasRuntime());
    DiorelContext context;
    const std::string scene = BV::Testing::exceptionMessageOf([] { Scene made(nullptr); });
    const std::string resources = BV::Testing::exceptionMessageOf([&] { context.getGLSharedResources(); });
    for (const std::string& message : {scene, resources}) {
        EXPECT_NE(message.find("vistrel_diorel_builtins"), std::string::npos) << message;
        EXPECT_NE(message.find("no runtime"), std::string::npos) << message;
    }
    // What needs no runtime still works.
    EXPECT_NO_THROW(context.clearOnLensSwitch());
}

// The experiment readers are the scene systems' (a library above the core): without them the
// context names the library instead of answering.
TEST(SceneWithoutRuntime, ExperimentReadersNameTheMissingSceneSystems) {
    DiorelContext context;
    const std::string message = BV::Testing::exceptionMessageOf([&] { context.getLensLoadingStrategyExperiment(); });
    EXPECT_NE(message.find("vistrel_scene_systems"), std::string::npos) << message;
    EXPECT_NE(message.find("the engine experiment readers"), std::string::npos) << message;
}
