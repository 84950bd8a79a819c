#pragma once
// The scene's serialization system: the host hands the lens a text to
// deserialize through the lens's script callback, and the lens tells the
// host through "dataUpdated" that its data changed.
#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Base/Guard.h"
#include "Src/Common/Base/NonCopyable.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Serialization {

class ISerializationSystem : public std::enable_shared_from_this<ISerializationSystem>, public BV::NonCopyable {
public:
    virtual ~ISerializationSystem();

    virtual int deserializeData(const std::string& data) = 0;
    virtual void setOnDataUpdatedCallback(Common::Callable<void(const std::string&)> callback) = 0;
};

class SerializationSystem : public ScriptObject, public ISerializationSystem {
public:
    using ExecutionContextSetter = Common::Callable<std::unique_ptr<Common::Detail::GuardBase>()>;
    // Called with the host's text; answers the lens's number.
    using DeserializeCallback = Events::JSStateCallback<Events::EmptyArgNames, int, std::string>;

    // The setter makes the scene's script engine current for a callback run.
    explicit SerializationSystem(ExecutionContextSetter executionContextSetter = {});

    bool isOfType(std::string_view typeName) const override;

    // Throws BV::Exception "Deserialize callback has not been set" before any callback is set.
    int deserializeData(const std::string& data) override;
    void setOnDataUpdatedCallback(Common::Callable<void(const std::string&)> callback) override;

    // The script member "setDeserializeCallback": the function bound to the scene that made the call.
    void setDeserializeCallback(std::shared_ptr<Scripting::ScriptCallback> callback);
    // Engine code's own callback (a native one, or any callback object).
    void setDeserializeCallbackObject(std::shared_ptr<DeserializeCallback> callback);
    void dataUpdated(const std::string& data);
    // For the scene going away: drops the callback and the way into its engine, so that a
    // host call afterwards fails as one before any callback was set.
    void detach();

    static void bindScript(Scripting::Binder& binder);

private:
    int runScriptCallback(const JsRef& function, const std::string& data);

    ExecutionContextSetter executionContextSetter_;
    std::shared_ptr<DeserializeCallback> deserializeCallback_;
    Common::Callable<void(const std::string&)> onDataUpdated_;
};

}  // namespace BV::Diorel::Serialization
