#pragma once
// A scene's front to its JavaScript engine: owns the engine, the evaluator
// and the binder, runs lens scripts in a closure that binds `script` and
// `self`, and hands out execution-context guards for calls into scripts.
#include <memory>
#include <string>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Base/Guard.h"

namespace BV::Diorel {
class Scene;
}

namespace BV {

class JavaScriptEngine;
class JsScriptEvaluator;
class JsBinder;
class JsRef;

class ScriptManager {
public:
    using ExecutionContextFactory = Common::Callable<std::unique_ptr<Common::Detail::GuardBase>()>;

    ScriptManager(Diorel::Scene* scene, ExecutionContextFactory executionContextFactory);
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // Runs "(function(script,self){" + source + "\n})" called with self as
    // both arguments (not called when self is null).
    void runJSInAClosure(const std::string& source, const std::string& fileName, JsRef* self);
    // Runs eventExpression.bind(function(eventData) { body }) inside the closure.
    void runJSOnEvent(const std::string& eventExpression, const std::string& body, const std::string& fileName,
                      JsRef* self);
    void setCurrentStorage();
    std::unique_ptr<Common::Detail::GuardBase> setExecutionContext();

    const std::shared_ptr<JavaScriptEngine>& getEngine() const { return engine_; }
    JsBinder& getBinder() const { return *binder_; }

    static constexpr const char* CLOSURE_PREFIX = "(function(script,self){";
    static constexpr const char* CLOSURE_SUFFIX = "\n})";

private:
    std::shared_ptr<JavaScriptEngine> engine_;
    std::unique_ptr<JsScriptEvaluator> evaluator_;
    std::unique_ptr<JsBinder> binder_;
    ExecutionContextFactory executionContextFactory_;
};

}  // namespace BV
