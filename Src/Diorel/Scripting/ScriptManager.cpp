/*
 * Assembles an engine, an evaluator and a binder on one JavaScript context and runs lens sources
 * through them. Event handlers are wrapped as text and then take the same closure path as plain
 * scripts. Guards for calls into scripts refresh the engine first, then come from the factory
 * passed at construction.
 */
#include "Src/Diorel/Scripting/ScriptManager.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

namespace BV {

ScriptManager::ScriptManager(Diorel::Scene* scene, ExecutionContextFactory executionContextFactory)
    : engine_(JavaScriptEngine::create(scene)),
      evaluator_(std::make_unique<JsScriptEvaluator>(engine_->getContext())),
      binder_(std::make_unique<JsBinder>(engine_->getContext())),
      executionContextFactory_(std::move(executionContextFactory)) {
    // Until the scene sets its lens's level, scripts see the engine's internal members.
    binder_->setLevel(Diorel::Infrastructure::VisibilityLevel::INTERNAL);
}

// Releases the factory, binder and evaluator while this manager still holds the engine whose
// context the last two were given. The engine is shared, so another holder can keep it alive past
// this point.
ScriptManager::~ScriptManager() {
    executionContextFactory_ = ExecutionContextFactory();
    binder_.reset();
    evaluator_.reset();
    engine_.reset();
}

void ScriptManager::runJSInAClosure(const std::string& source, const std::string& fileName, JsRef* self) {
    evaluator_->evalString(CLOSURE_PREFIX + source + CLOSURE_SUFFIX, fileName, self);
    engine_->rethrowException();
}

void ScriptManager::runJSOnEvent(const std::string& eventExpression, const std::string& body,
                                 const std::string& fileName, JsRef* self) {
    // CLOSURE_SUFFIX closes both the handler's brace and the parenthesis of bind, and its newline
    // keeps a trailing // comment in the body from swallowing them.
    runJSInAClosure(eventExpression + ".bind(function(eventData) {" + body + CLOSURE_SUFFIX, fileName, self);
}

void ScriptManager::setCurrentStorage() { engine_->update(); }

std::unique_ptr<Common::Detail::GuardBase> ScriptManager::setExecutionContext() {
    engine_->update();
    if (executionContextFactory_)
        return executionContextFactory_();
    return Common::Detail::makeGuard([] {});
}

}  // namespace BV
