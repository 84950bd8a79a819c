#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"

#include <duktape.h>

#include <cctype>
#include <unordered_set>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace BV {
namespace {
// Eval code, protected, source as a C string, no result, no file name, no arguments.
constexpr duk_uint_t SILENT_EVAL_FLAGS = 0xF88;

void evalSilently(duk_context* ctx, const std::string& source) {
    duk_eval_raw(ctx, source.c_str(), 0, SILENT_EVAL_FLAGS);
}

// Words a var statement cannot declare.
bool isKeyword(const std::string& name) {
    static const std::unordered_set<std::string> keywords{
        "break", "case",   "catch", "class",      "const",   "continue", "debugger", "default", "delete",
        "do",    "else",   "enum",  "export",     "extends", "false",    "finally",  "for",     "function",
        "if",    "import", "in",    "instanceof", "new",     "null",     "return",   "super",   "switch",
        "this",  "throw",  "true",  "try",        "typeof",  "var",      "void",     "while",   "with"};
    return keywords.count(name) != 0;
}

bool isDeclarableName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            return false;
    }
    return !isKeyword(name);
}

// Stores the value on top of the stack as a global; a refused write (a
// read-only global) is dropped instead of raising outside a protected call.
void putGlobalProtected(duk_context* ctx, const std::string& name) {
    duk_push_global_object(ctx);
    duk_swap_top(ctx, -2);
    duk_push_string(ctx, name.c_str());
    duk_swap_top(ctx, -2);
    (void)duk_safe_call(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
            duk_put_prop(c, -3);
            return 0;
        },
        nullptr, 3, 1);
    duk_pop(ctx);
}
}  // namespace

std::shared_ptr<JavaScriptEngine> JavaScriptEngine::create(Diorel::Scene* scene) {
    return std::make_shared<JavaScriptEngine>(scene);
}

JavaScriptEngine::JavaScriptEngine(Diorel::Scene* scene)
    : interruptContext_(std::make_unique<dukglue::ExceptionContext>(scene)) {
    interruptContext_->updateInterrupt();
    context_ = duk_create_heap(&dukglue::ExceptionContext::allocate, &dukglue::ExceptionContext::reallocate,
                               &dukglue::ExceptionContext::release, interruptContext_.get(), nullptr);
    if (context_ == nullptr)
        throw OutOfMemoryException("Cannot create the JavaScript heap");
    interruptContext_->context = context_;
    JsRef::setupDukRefs(context_);
    evalSilently(context_, "Duktape = null;\n");
    // global.global is the global object itself.
    duk_push_global_object(context_);
    duk_put_global_string(context_, "global");
}

JavaScriptEngine::~JavaScriptEngine() {
    // The heap first: its finalizers release native holders and type records.
    // References released from here on leave the dying heap alone.
    interruptContext_->heapAlive.reset();
    interruptContext_->context = nullptr;
    if (context_ != nullptr)
        duk_destroy_heap(context_);
    interruptContext_.reset();
}

std::unique_ptr<JsRef> JavaScriptEngine::getGlobalTable() {
    duk_push_global_object(context_);
    return std::make_unique<JsRef>(context_);
}

std::unique_ptr<JsRef> JavaScriptEngine::initJSTable(const std::string& name) {
    // Set directly rather than by evaluating "var <name> = {};", so that a
    // name cannot carry script code; a name no var statement could declare
    // leaves the global as it is.
    if (isDeclarableName(name)) {
        duk_push_object(context_);
        putGlobalProtected(context_, name);
    }
    duk_push_global_object(context_);
    // A global the statement could not replace may be a script getter: read
    // it protected; a failing read gives undefined, as a missing global does.
    try {
        Duk::getPropProtected(context_, -1, name.c_str());
    } catch (const Duk::ScriptErrorOnStack&) {
        duk_pop(context_);
        duk_push_undefined(context_);
    }
    auto ref = std::make_unique<JsRef>(context_);
    duk_pop(context_);
    return ref;
}

std::unique_ptr<JsRef> JavaScriptEngine::getValueFromTable(const std::string& tableName, const std::string& valueName) {
    duk_push_global_object(context_);
    if (!Duk::readOrThrow(context_, 1, [&] { return Duk::hasPropProtected(context_, -1, tableName.c_str()); })) {
        duk_pop(context_);
        throw JavascriptException("There is no such table");
    }
    // Getters and Proxy traps are script code: every read is protected.
    Duk::readOrThrow(context_, 1, [&] { Duk::getPropProtected(context_, -1, tableName.c_str()); });
    // A table that is null or undefined has no values; testing it first keeps
    // the lookup from raising outside a protected call.
    if (!duk_is_object(context_, -1) ||
        !Duk::readOrThrow(context_, 2, [&] { return Duk::hasPropProtected(context_, -1, valueName.c_str()); })) {
        duk_pop_2(context_);
        throw JavascriptException("There is no such value");
    }
    Duk::readOrThrow(context_, 2, [&] { Duk::getPropProtected(context_, -1, valueName.c_str()); });
    auto ref = std::make_unique<JsRef>(context_);
    duk_pop_2(context_);
    return ref;
}

void JavaScriptEngine::pushJsRefWithName(const std::string& name, JsRef* ref) {
    if (ref != nullptr)
        ref->push();
    else
        duk_push_undefined(context_);
    putGlobalProtected(context_, name);
}

void JavaScriptEngine::update() {
    interruptContext_->updateInterrupt();
    // Garbage may hold the heap over its limit: collect it before the next
    // call, so that only script that really holds the memory is stopped.
    if (interruptContext_->heapUsed > interruptContext_->heapLimit)
        duk_gc(context_, 0);
}

void JavaScriptEngine::rethrowException() {
    std::exception_ptr pending = interruptContext_->pendingException;
    if (!pending)
        return;
    interruptContext_->clearPending();
    std::rethrow_exception(pending);
}

}  // namespace BV
