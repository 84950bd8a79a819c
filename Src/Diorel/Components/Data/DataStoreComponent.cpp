/*
 * Owns a GeneralDataStore through a shared pointer and saves, loads, copies and exposes it. Both
 * constructors start with an empty store; afterwards setStore may put another one or null in its
 * place, so write, copy and toString test the pointer. Loading replaces the store and never fills
 * the existing one.
 */
#include "Src/Diorel/Components/Data/DataStoreComponent.h"

#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key STORE("store");
}  // namespace Keys
}  // namespace

DataStoreComponent::DataStoreComponent() : store_(std::make_shared<GeneralDataStore>(false)) {}

DataStoreComponent::DataStoreComponent(const BV::uid& id)
    : Component(id), store_(std::make_shared<GeneralDataStore>(false)) {}

DataStoreComponent::~DataStoreComponent() = default;

void DataStoreComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    if (!context->hasValue(Keys::STORE))
        return;
    // Loading into a fresh store keeps earlier entries from mixing in, and if reading throws,
    // store_ still holds the old one. A script that kept the old store goes on holding that
    // object, not the loaded one.
    auto store = std::make_shared<GeneralDataStore>(false);
    // The store serializes only through its own read and write, so the block is opened here.
    context->begin(Keys::STORE);
    store->read(context);
    context->end();
    store_ = std::move(store);
}

void DataStoreComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    // A dropped store leaves no block, so a new component that reads this output ends up with an
    // empty store, not null.
    if (!store_)
        return;
    context->begin(Keys::STORE);
    store_->write(context);
    context->end();
}

Component* DataStoreComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new DataStoreComponent(copyUid(context));
    registerCopy(target, clone);
    clone->store_ = store_ ? std::make_shared<GeneralDataStore>(*store_) : nullptr;
    return clone;
}

std::string DataStoreComponent::toString() const {
    return Component::toString() + ", " + (store_ ? store_->toString() : std::string("no store"));
}

void DataStoreComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<DataStoreComponent, Component>("DataStoreComponent", INTERNAL);
    // The getter shares the pointer, so a script's changes to the store reach the component
    // without a call to the setter.
    binder.addProperty(
        "store", [](DataStoreComponent& self) { return self.getStore(); },
        [](DataStoreComponent& self, std::shared_ptr<GeneralDataStore> store) { self.setStore(std::move(store)); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
