// The scene with its composition root but without the packages that plug systems into it
// (data components, multiplayer, text, physics): a lens that reaches such a system fails
// naming the package; a lens that does not runs as before.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;

TEST(SceneWithoutPackages, AScriptReachingAnAbsentPackagesSystemFailsNamingThePackage) {
    struct Case {
        const char* global;
        const char* library;
    };
    const Case cases[] = {
        {"weatherSystem", "vistrel_data_components"},
        {"userInfoSystem", "vistrel_data_components"},
        {"multiplayerSystem", "vistrel_multiplayer"},
        {"glyphLoader", "vistrel_diorel_text"},
    };
    auto scene = Testing::makeScene();
    for (const Case& c : cases) {
        for (const std::string& use : {std::string(c.global) + ".anything", "typeof " + std::string(c.global)}) {
            const std::string answer = Testing::evalScript(*scene, use);
            EXPECT_EQ(answer.rfind("ERROR: ", 0), 0u) << use << ": " << answer;
            EXPECT_NE(answer.find(c.library), std::string::npos) << use << ": " << answer;
            EXPECT_NE(answer.find(c.global), std::string::npos) << use << ": " << answer;
        }
    }
    // Absence stays legitimate in C++: the typed lookups find nothing.
    EXPECT_EQ(scene->getWeatherSystem(), nullptr);
    EXPECT_EQ(scene->getMultiplayerSystem(), nullptr);
}

TEST(SceneWithoutPackages, ALensThatDoesNotReachThemRunsAsBefore) {
    auto scene = Testing::makeScene();
    EXPECT_EQ(Testing::evalScript(*scene, "1 + 1"), "2");
    EXPECT_EQ(Testing::evalScript(*scene, "typeof deviceInfoSystem"), "object");
    EXPECT_EQ(Testing::evalScript(*scene, "persistentStorageSystem !== null"), "true");
    // A scene without them turns on, updates and turns off.
    EXPECT_NO_THROW({
        scene->turnOn();
        scene->update();
        scene->turnOff();
    });
}

// A lens naming a type that one of the packages plugs in (its file or its script) fails naming
// the package, not as an unknown type.
TEST(SceneWithoutPackages, ATypeOfAnAbsentPackageFailsNamingThePackage) {
    struct Case {
        const char* type;
        const char* library;
    };
    const Case cases[] = {
        {"Component.Text", "vistrel_diorel_text"},
        {"Component.RigidComponent", "vistrel_physics"},
        {"Component.DataStoreComponent", "vistrel_data_components"},
        {"Component.MLComponent", "vistrel_nn"},
        {"Provider.OpticalFlowTextureProvider", "vistrel_flow_texture"},
    };
    auto scene = Testing::makeScene();
    const auto object = scene->addSceneObject("o");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        try {
            object->createComponent(c.type);
            ADD_FAILURE() << "a type of an absent package was made";
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.library), std::string::npos) << error.what();
        }
    }
    const std::string answer =
        Testing::evalScript(*scene, "scene.createSceneObject('s').createComponent('Component.Label')");
    EXPECT_NE(answer.find("vistrel_diorel_text"), std::string::npos) << answer;
    EXPECT_EQ(Testing::evalScript(*scene, "scene.createSceneObject('u').createComponent('Component.NoSuch')"),
              "ERROR: [Diorel] [diorel] Factory for type 'Component.NoSuch' not found.");
}

// A physics world, asked for or declared by a scene file, fails naming the physics package
// instead of leaving the lens's bodies without a world.
TEST(SceneWithoutPackages, APhysicsWorldFailsNamingThePhysicsPackage) {
    QuorTesting::TempFolder folder;
    {
        auto written = Testing::makeScene();
        Serialization::BinarySerializer writer;
        written->write(&writer);
        writer.begin(Serialization::Key("worldPhysics"));
        writer.end();
        ASSERT_TRUE(writer.writeToFile(folder.file("physics.scn")));
    }
    auto scene = Testing::makeScene();
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"createPhysicsWorld", [&] { scene->createPhysicsWorld(); }},
        {"a file declaring a world",
         [&] {
             auto reader = scene->createDeserializationContext(folder.file("physics.scn"));
             scene->read(reader.get());
         }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        try {
            use();
            ADD_FAILURE() << "a physics world without the physics package did not fail";
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find("vistrel_physics"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(scene->getPhysicsWorld(), nullptr);
    EXPECT_EQ(scene->getPhysicsResolver(), nullptr);
}
