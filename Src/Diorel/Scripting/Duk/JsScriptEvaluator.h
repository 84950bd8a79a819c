#pragma once
// Compiles and runs script source on one engine's context.
#include <string>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"

namespace BV {

class JsRef;

class JsScriptEvaluator {
public:
    explicit JsScriptEvaluator(duk_context* context) : context_(context) {}

    // Runs the source as a program; with self, the program's completion value
    // is called with self as both arguments. Throws BV::JavascriptException.
    void evalString(const std::string& source, const std::string& fileName, JsRef* self = nullptr);

private:
    duk_context* context_;
};

class JSErrorHandler {
public:
    // Pops the error value on top of the stack, logs its text and returns it.
    static std::string logError(duk_context* context);
    // Drops a pending native exception, logs the error and throws BV::JavascriptException.
    [[noreturn]] static void logAndThrowError(duk_context* context);
};

}  // namespace BV
