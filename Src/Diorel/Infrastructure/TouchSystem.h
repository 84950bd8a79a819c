#pragma once
// The scene's link to its lens's touch manager: the lens effect sets the manager when it
// configures the scene, and the scene's touch input registers with it while the scene is
// on. The manager is only observed; once it is gone, registering does nothing.

#include <memory>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class TouchManager;
class TouchInputHandler;
}  // namespace BV

namespace BV::Diorel::Infrastructure {

class TouchSystem final : public ScriptObject, public ISceneSystem {
public:
    TouchSystem() = default;
    ~TouchSystem() override;

    std::string_view systemName() const override { return "TouchSystem"; }

    void setTouchManager(const std::shared_ptr<TouchManager>& manager) { touchManager_ = manager; }
    std::shared_ptr<TouchManager> getTouchManager() const { return touchManager_.lock(); }
    void registerTouchHandler(const std::shared_ptr<TouchInputHandler>& handler) const;
    void unregisterTouchHandler(const std::shared_ptr<TouchInputHandler>& handler) const;

private:
    std::weak_ptr<TouchManager> touchManager_;
};

// The scene's touch system; none in a scene built without one.
TouchSystem* findTouchSystem(const Scene& scene);

}  // namespace BV::Diorel::Infrastructure
