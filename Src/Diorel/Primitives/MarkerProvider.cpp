/*
 * Supplies the defaults marker kinds share: the saved type name, the refusal of chunks and the
 * script class.
 */
#include "Src/Diorel/Primitives/MarkerProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key TYPE("type");
}  // namespace

// getTypeName is virtual, so a kind that overrides it has its own name stored.
void MarkerProvider::write(Serialization::ISerializationContext* context) { context->writeString(TYPE, getTypeName()); }

// Kinds with chunks must override this; the others refuse even an empty list.
void MarkerProvider::setActiveChunks(const std::vector<std::string>&) {
    throw Exception("Marker type does not support chunking.");
}

void MarkerProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<MarkerProvider, IResourceProvider>("MarkerProvider", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
