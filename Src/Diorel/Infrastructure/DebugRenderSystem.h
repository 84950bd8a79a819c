#pragma once
// The scene's debug renderer: world-space debug drawing that every camera of a frame
// shows and the renderer clears once at the end of the frame.

#include <memory>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/DebugRender.h"

namespace BV::Diorel::Infrastructure {

class DebugRenderSystem final : public ISceneSystem {
public:
    DebugRenderSystem() : debugRender_(std::make_shared<Primitives::DebugRender>()) {
        debugRender_->setAutoClear(true);
    }
    std::string_view systemName() const override { return "DebugRender"; }
    const std::shared_ptr<Primitives::DebugRender>& getDebugRender() const { return debugRender_; }

private:
    std::shared_ptr<Primitives::DebugRender> debugRender_;
};

}  // namespace BV::Diorel::Infrastructure
