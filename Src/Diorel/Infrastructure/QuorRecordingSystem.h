#pragma once
// A lens's requests for the host's own capture: start, stop and capture an image, each
// passed on to the host's recording delegate; nothing without one.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/QuorRecordingDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class QuorRecordingSystem final : public ScriptObject, public ISceneSystem {
public:
    explicit QuorRecordingSystem(Scene* scene) : scene_(scene) {}
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "QuorRecordingSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "QuorRecordingSystem"; }

    // Empty when the host set none or it has gone.
    std::shared_ptr<QuorRecordingDelegate> getDelegate() const;
    void startQuorRecording() const;
    void stopQuorRecording() const;
    void captureQuorImage() const;

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
};

}  // namespace BV::Diorel::Infrastructure
