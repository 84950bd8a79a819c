/*
 * Saves, loads and copies an asset that holds a shared pointer to a key-value store, and gives
 * scripts that pointer as a property. Reading and writing mirror each other: the base asset's own
 * data comes first, then the entries in a nested block, which the store itself fills or parses.
 */
#include "Src/Diorel/ScriptObjects/DataStoreWrapper.h"

#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key STORE("store");
}  // namespace

DataStoreWrapper::DataStoreWrapper(Scene* scene, std::shared_ptr<GeneralDataStore> store)
    : Asset(scene), store_(std::move(store)) {}

DataStoreWrapper::DataStoreWrapper(Scene* scene, const BV::uid& id)
    : Asset(scene, id), store_(std::make_shared<GeneralDataStore>()) {}

void DataStoreWrapper::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    if (!context->hasValue(STORE))
        return;
    // Read aside so that a store failing half way leaves the current one in place.
    auto store = std::make_shared<GeneralDataStore>();
    context->begin(STORE);
    store->read(context);
    context->end();
    store_ = std::move(store);
}

void DataStoreWrapper::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // setStore can leave the pointer null. No block is written then, and a wrapper reading that
    // data keeps the store it already has.
    if (!store_)
        return;
    context->begin(STORE);
    store_->write(context);
    context->end();
}

Asset* DataStoreWrapper::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // Passing the pointer on means that a value put through the copy shows up in the original too.
    return new DataStoreWrapper(getScene(), store_);
}

void DataStoreWrapper::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<DataStoreWrapper, Asset>("DataStoreWrapper", INTERNAL);
    binder.addProperty(
        "store", [](DataStoreWrapper& self) { return self.getStore(); },
        [](DataStoreWrapper& self, std::shared_ptr<GeneralDataStore> store) { self.setStore(std::move(store)); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
