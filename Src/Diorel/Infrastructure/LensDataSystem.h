#pragma once
// The host's named values about a lens: a script asks for them, the host answers later
// through the lens effect, and scripts read them by key once they are ready.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/Common/Any.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/AnyWrapper.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class LensDataSystem final : public ScriptObject, public ISceneSystem {
public:
    static constexpr const char* kQuorSendWithLens = "quorSendWithLens";
    static constexpr const char* kStoryPostWithLens = "storyPostWithLens";
    static constexpr const char* kQuorReceivedWithLens = "quorReceivedWithLens";
    static constexpr const char* kQuorSavedWithLens = "quorSavedWithLens";

    // Called without arguments once the data has arrived.
    using OnReadyCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void>>;

    explicit LensDataSystem(Scene* scene);
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "LensDataSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "LensDataSystem"; }

    // Keeps the callback (also when the request fails), then asks the host. Throws
    // BV::Exception without a lens data delegate.
    void requestLensData(const OnReadyCallback& onReady);
    void setOnLensDataReadyEvent(const OnReadyCallback& onReady) { onReady_ = onReady; }
    // The host's answer (through the lens effect): replaces the values, marks them ready and
    // queues the on-ready callback. A callback whose script has gone fails the call with
    // std::bad_weak_ptr; the values stay.
    void setLensData(const std::unordered_map<std::string, BV::Any>& data);
    bool isLensDataReady() const { return ready_; }
    Primitives::AnyWrapper getLensData(const std::string& key) const { return getValueOrWarn(key); }
    // An empty value, with a warning, before the data is ready or for an unknown key.
    Primitives::AnyWrapper getValueOrWarn(const std::string& key) const;

    static void bindScript(Scripting::Binder& binder);

private:
    bool ready_ = false;
    Scene* scene_;
    OnReadyCallback onReady_;
    std::unordered_map<std::string, Primitives::AnyWrapper> data_;
};

}  // namespace BV::Diorel::Infrastructure
