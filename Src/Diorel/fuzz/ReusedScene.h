#pragma once
// One scene for every run of a fuzzer: making a scene starts a script engine and binds
// every type, far slower than reading an input. After each input the scene is cleared,
// then compared with a new scene's state (what it writes, its objects, components,
// assets, outputs, physics world and tracking requirements); any difference, or a clear
// that fails, makes it anew, so that no input sees what another left behind.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/internal/AssetManager.h"

namespace BV::Diorel::Fuzzing {

class ReusedScene {
public:
    explicit ReusedScene(std::function<std::unique_ptr<Scene>()> make) : make_(std::move(make)) {}

    Scene& get() {
        if (!scene_) {
            scene_ = make_();
            newState_ = stateOf(*scene_);
        }
        return *scene_;
    }

    // Call once nothing of the input holds the scene's objects any more.
    void clear() {
        if (!scene_)
            return;
        try {
            scene_->clear();
            if (stateOf(*scene_) == newState_)
                return;
        } catch (const std::exception&) {
        }
        scene_.reset();
    }

private:
    struct State {
        std::vector<char> written;
        bool empty = false;
        uint32_t trackingRequirements = 0;
        bool operator==(const State&) const = default;
    };

    static State stateOf(Scene& scene) {
        State state;
        Serialization::BinarySerializer writer;
        scene.write(&writer);
        writer.close(state.written);
        state.empty = scene.getAllSceneObjects().empty() && scene.getComponents().empty() &&
                      scene.getAssetManager()->getAssets().empty() && !scene.getPhysicsWorld() &&
                      !scene.getRenderOutput() && !scene.getPreviewOutput() && !scene.getOverlayOutput();
        state.trackingRequirements = scene.getTrackingRequirements();
        return state;
    }

    std::function<std::unique_ptr<Scene>()> make_;
    std::unique_ptr<Scene> scene_;
    State newState_;
};

}  // namespace BV::Diorel::Fuzzing
