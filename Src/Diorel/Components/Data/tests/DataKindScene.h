#pragma once
// A scene with one data component that scripts reach as data(), and frames of the
// facade's tracking data run through it as the host runs them.

#include <memory>
#include <string>

#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Testing {

struct DataKindScene {
    explicit DataKindScene(int32_t level = 0) : scene(makeScene(level)) {
        scene->addSceneObject("data")->addComponent(component);
        auto held = component;
        scene->getScriptManager()->getBinder().addNativeFunction(
            "data", [held] { return held; }, Infrastructure::VisibilityLevel::PUBLIC);
    }
    // The tracking system hands the frame over, the component updates, the queued
    // callbacks run; the frame's data may go afterwards.
    void run(const BV::TrackingData& data) {
        Infrastructure::TrackingDataFrame tracked(data);
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracked);
        component->update();
        scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
        scene->getEventManager()->runCallbacks();
    }
    std::string eval(const std::string& source) { return evalScript(*scene, source); }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<Components::DataComponent> component = std::make_shared<Components::DataComponent>();
};

}  // namespace BV::Diorel::Testing
