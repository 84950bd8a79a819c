#pragma once
// One scene's JavaScript engine: the owner of a Duktape heap and of its
// interrupt context. The binder, the evaluator, the references and every
// native binding work on the raw context it owns.
#include <memory>
#include <string>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"

namespace BV {

class JsRef;

class JavaScriptEngine {
public:
    static std::shared_ptr<JavaScriptEngine> create(Diorel::Scene* scene);

    explicit JavaScriptEngine(Diorel::Scene* scene);
    ~JavaScriptEngine();
    JavaScriptEngine(const JavaScriptEngine&) = delete;
    JavaScriptEngine& operator=(const JavaScriptEngine&) = delete;

    duk_context* getContext() const { return context_; }
    dukglue::ExceptionContext& getInterruptContext() const { return *interruptContext_; }

    std::unique_ptr<JsRef> getGlobalTable();
    // Makes the global `name` a fresh empty object and returns a reference to it.
    std::unique_ptr<JsRef> initJSTable(const std::string& name);
    // Throws BV::JavascriptException "There is no such table" / "There is no such value".
    std::unique_ptr<JsRef> getValueFromTable(const std::string& tableName, const std::string& valueName);
    void pushJsRefWithName(const std::string& name, JsRef* ref);

    void update();
    // Rethrows, with its own type, the native exception a script call left behind.
    void rethrowException();

private:
    duk_context* context_ = nullptr;
    std::unique_ptr<dukglue::ExceptionContext> interruptContext_;
};

}  // namespace BV
