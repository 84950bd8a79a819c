#include "Src/Diorel/Primitives/Script.h"

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key SCRAMBLED("value");
constexpr Serialization::Key TEXT("scriptText");
constexpr Serialization::Key TYPE("scriptType");
}  // namespace Keys
const Serialization::EnumNames& typeNames() {
    static const Serialization::EnumNames NAMES{{"Lua", 0}, {"JavaScript", 1}, {"Unset", 0xffff}};
    return NAMES;
}
const Serialization::EnumValueNames& typeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "Lua"}, {1, "JavaScript"}, {0xffff, "Unset"}};
    return TEXTS;
}
}  // namespace

void Script::read(Serialization::IDeserializationContext* context) {
    // The script scrambler is not part of this engine: a scrambled text would run as garbage.
    if (context->readBool(Keys::SCRAMBLED, false))
        throw Exception("Script: scrambled scripts are not supported");
    text_ = context->readString(Keys::TEXT);
    type_ = static_cast<ScriptType>(context->readEnum(Keys::TYPE, typeNames()));
}

void Script::write(Serialization::ISerializationContext* context) {
    context->writeBool(Keys::SCRAMBLED, false);
    context->writeString(Keys::TEXT, text_);
    context->writeEnum(Keys::TYPE, static_cast<int32_t>(type_), typeTexts());
}

}  // namespace BV::Diorel::Primitives
