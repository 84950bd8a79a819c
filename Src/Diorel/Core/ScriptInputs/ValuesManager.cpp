/*
 * Keeps a component's script values in one list of shared pointers and carries that list through
 * saving, loading and copying. The write and read methods use the same layout, a group holding one
 * nested entry for each value, so the two must change together. List order is kept throughout.
 */
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"

#include <algorithm>

#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel {

namespace ValuesManagerKeys {
constexpr BV::Serialization::SerializationKey VALUES = "values";
}

void ValuesManager::clearUnusedValues() {
    // The lambda takes the pointer by reference and so adds no owner: a count of 1 is this list
    // alone, 2 means something else still uses the value.
    std::erase_if(values_, [](const std::shared_ptr<ScriptValue>& value) { return value.use_count() == 1; });
}

void ValuesManager::read(Serialization::IDeserializationContext* context) {
    if (!context->hasValue(ValuesManagerKeys::VALUES))
        return;
    context->begin(ValuesManagerKeys::VALUES);
    values_.clear();
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        std::shared_ptr<Serialization::ISerializable> object = context->deserializeSerializable(nullptr);
        if (auto* value = dynamic_cast<ScriptValue*>(object.get()))
            values_.push_back(std::static_pointer_cast<ScriptValue>(value->shared_from_this()));
        // Runs for skipped entries too, so that begin and end stay paired.
        context->end();
    }
    context->end();
}

void ValuesManager::write(Serialization::ISerializationContext* context) {
    context->begin(ValuesManagerKeys::VALUES);
    for (const auto& value : values_) {
        context->begin();
        value->write(context);
        context->end();
    }
    context->end();
}

std::unique_ptr<ValuesManager> ValuesManager::copy(Serialization::ReferenceSerializationContext* context) const {
    // The new manager has no scene until setScene is called on it.
    auto copied = std::make_unique<ValuesManager>();
    copied->values_.reserve(values_.size());
    for (const auto& value : values_) {
        std::shared_ptr<ScriptValue> copy = value->copy(nullptr, context);
        if (!copy)
            continue;
        if (context)
            context->registerReference(value->getUid(), copy);
        copied->values_.push_back(std::move(copy));
    }
    return copied;
}

}  // namespace BV::Diorel
