#pragma once
// A scene whose lens folder is a temporary folder, with script assets written into it,
// script components and a scene clock the test advances.

#include <memory>
#include <string>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Testing {

class ScriptLens {
public:
    explicit ScriptLens(int32_t level = 0) : saved_(*TimeMachine::Instance()) {
        TimeMachine::Instance()->lastFrameTime = 100.0;
        open(level);
    }
    ~ScriptLens() {
        scene.reset();
        *TimeMachine::Instance() = saved_;
    }

    // A new scene over the same lens folder (the old one goes first).
    void open(int32_t level = 0) {
        scene.reset();
        scene = std::make_unique<Scene>(makeLens(level, folder.path()));
        scene->getTime()->reset(true);
    }

    std::shared_ptr<Primitives::ScriptAsset> script(const std::string& name, const std::string& source) {
        folder.write(name, source);
        auto provider = std::make_shared<Resources::FileScriptProvider>(scene.get());
        provider->setFileInfo(IO::FileInfo(name, folder.path() + "/"));
        return std::make_shared<Primitives::ScriptAsset>(scene.get(), provider);
    }

    // A scene object with a script component running `source` as its include.
    std::shared_ptr<Components::ScriptComponent> component(const std::string& source,
                                                           const std::string& objectName = "holder") {
        auto object = scene->addSceneObject(objectName);
        auto component = std::make_shared<Components::ScriptComponent>();
        object->addComponent(component);
        component->addInclude(script(objectName + ".js", source));
        return component;
    }

    void turnOn() {
        scene->getTime()->reset(true);
        scene->turnOn();
    }
    // Advances the engine clock and runs one scene frame.
    void frame(double seconds = 0.1) {
        TimeMachine::Instance()->lastFrameTime += seconds;
        scene->getTime()->update();
        scene->update();
    }
    std::string eval(const std::string& source) { return evalScript(*scene, source); }

    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;

private:
    TimeMachine saved_;
};

}  // namespace BV::Diorel::Testing
