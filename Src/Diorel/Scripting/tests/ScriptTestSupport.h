#pragma once
// A script engine with a binder and the common functions, plus helpers that
// run script text and read back results or error texts. Log lines are read
// with testing/engine/LogCapture.h.
#include <memory>
#include <string>
#include <vector>

#include <duktape.h>

#include "Src/Common/Log.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

namespace BV::ScriptTests {

class ScriptFixture {
public:
    ScriptFixture();
    duk_context* ctx() const { return engine->getContext(); }

    // Evaluates an expression (as a program) and returns duk_safe_to_string of it.
    std::string eval(const std::string& source);
    double evalNumber(const std::string& source);
    bool evalBool(const std::string& source);
    // The message of the error the expression throws ("" when none).
    std::string errorOf(const std::string& source);
    // The constructor name of what it throws ("" when none).
    std::string errorNameOf(const std::string& source);

    std::shared_ptr<JavaScriptEngine> engine;
    std::unique_ptr<JsBinder> binder;
};

}  // namespace BV::ScriptTests
