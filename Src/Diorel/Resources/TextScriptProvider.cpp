/*
 * Delegates both directions to the held script; the provider adds only its type name, written
 * ahead of the script's values at the same level of the record.
 */
#include "Src/Diorel/Resources/TextScriptProvider.h"

#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
}  // namespace Keys
}  // namespace

void TextScriptProvider::read(Serialization::IDeserializationContext* context) { script_->read(context); }

void TextScriptProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    script_->write(context);
}

}  // namespace BV::Diorel::Resources
