#pragma once
// Script functions that services answer later: each call is queued on the scene's event
// callbacks and runs at their next run, on the scene's thread.

#include <memory>

#include "Src/Common/Base/Callable.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"

struct duk_hthread;

namespace BV {
class JsRef;
}
namespace BV::Diorel::Scripting {
struct ScriptCallback;
}

namespace BV::Diorel::Events {

using ScriptFunction = std::shared_ptr<Events::JSStateCallbackBase>;

// The function a script handed over, bound to its scene; null for null.
ScriptFunction holdScriptFunction(const std::shared_ptr<Scripting::ScriptCallback>& function);
// The script function a held callback calls, for properties that read it back; null for
// none or a native callback.
std::shared_ptr<JsRef> scriptFunctionOf(const ScriptFunction& callback);

// Pushes the call's arguments and answers their number.
using PushArguments = Common::MoveOnlyCallable<int(duk_hthread*)>;

// Any thread. Throws std::bad_weak_ptr when the function's script state has gone.
void postToScript(const ScriptFunction& function, PushArguments push);
// The scene's thread, inside its script execution context (a queued callable): calls the
// function now; nothing when its script state has gone.
void callScriptNow(const ScriptFunction& function, PushArguments& push);
// Reads the function's result off the top of the stack.
using ReadResult = Common::MoveOnlyCallable<void(duk_hthread*)>;
// As above, handing the result to `read`; false (and `read` not called) when the
// function's script state has gone.
bool callScriptNow(const ScriptFunction& function, PushArguments& push, ReadResult& read);

}  // namespace BV::Diorel::Events
