/*
 * Runs script text with Duktape's protected eval, turns the one value it leaves, result or error,
 * into a C++ value, and pops it, so the stack height stays the same. The boolean and error helpers
 * are built on eval().
 */
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"

#include <cstdio>

namespace BV::ScriptTests {

ScriptFixture::ScriptFixture()
    : engine(JavaScriptEngine::create(nullptr)), binder(std::make_unique<JsBinder>(engine->getContext())) {}

std::string ScriptFixture::eval(const std::string& source) {
    duk_context* c = ctx();
    // Nonzero means the error sits where the result would be; the prefix tells the two apart.
    if (duk_peval_string(c, source.c_str()) != 0) {
        std::string text = std::string("ERROR: ") + duk_safe_to_string(c, -1);
        duk_pop(c);
        return text;
    }
    std::string text = duk_safe_to_string(c, -1);
    duk_pop(c);
    return text;
}

// Failures come back as marker numbers: -12345 when the script throws, -99999 when its result is
// not a number, such as 'a'.
double ScriptFixture::evalNumber(const std::string& source) {
    duk_context* c = ctx();
    if (duk_peval_string(c, source.c_str()) != 0) {
        std::fprintf(stderr, "script error: %s\n", duk_safe_to_string(c, -1));
        duk_pop(c);
        return -12345.0;
    }
    const double value = duk_get_number_default(c, -1, -99999.0);
    duk_pop(c);
    return value;
}

// Only the exact text "true" counts, so a result of 1 gives false.
bool ScriptFixture::evalBool(const std::string& source) { return eval(source) == "true"; }

// The source is pasted into a try block as statements, so it may hold several. A syntax error
// escapes that block and comes back with the "ERROR: " prefix.
std::string ScriptFixture::errorOf(const std::string& source) {
    return eval("(function(){ try { " + source + "; return ''; } catch (e) { return String(e.message); } })()");
}

std::string ScriptFixture::errorNameOf(const std::string& source) {
    return eval("(function(){ try { " + source + "; return ''; } catch (e) { return e.name; } })()");
}

}  // namespace BV::ScriptTests
