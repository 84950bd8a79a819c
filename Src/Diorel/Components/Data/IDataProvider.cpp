/*
 * Supplies the shared defaults of the data providers: refusing callback activation, reporting a
 * read before activation by exception or log, and delivering data objects to script callbacks.
 */
#include "Src/Diorel/Components/Data/IDataProvider.h"

#include <memory>
#include <string>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"

namespace BV::Diorel::Components {

IDataProvider::~IDataProvider() = default;

// Throws before anything changes, so the enabled flag keeps its value.
void IDataProvider::enable(DataCallback) { throw Exception("This provider does not support callback."); }

void IDataProvider::throwNotEnabled(const char* message) { throw Exception(message); }

// The message is passed as an argument, not as the format, so a percent sign in it is printed
// literally.
void IDataProvider::logNotEnabled(const char* message) { BV_LOG_ERROR("%s", message); }

void IDataProvider::postData(const DataCallback& callback, std::shared_ptr<AbstractData> data) {
    if (!callback)
        return;
    // Only an expired weak pointer is swallowed; any other exception from the call reaches the
    // provider that posted.
    try {
        (*callback)(data);
    } catch (const std::bad_weak_ptr&) {
        // The lens's script engine is gone: nobody is left to tell.
    }
}

}  // namespace BV::Diorel::Components
