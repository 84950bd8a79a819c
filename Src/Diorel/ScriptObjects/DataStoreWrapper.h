#pragma once
// An asset that carries a typed key-value store in the scene file, so that a lens ships
// preset data its scripts reach through "store". Copies share the store.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel {
class GeneralDataStore;
}

namespace BV::Diorel::Primitives {

class DataStoreWrapper : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.DataStoreWrapper";
    static int32_t getVisibility() { return 25; }

    DataStoreWrapper(Scene* scene, std::shared_ptr<GeneralDataStore> store);
    // A new empty store; the type factory's form.
    DataStoreWrapper(Scene* scene, const BV::uid& id);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    // A "store" block replaces the store by a freshly read one; without it the store stays.
    void read(Serialization::IDeserializationContext* context) override;
    // The store under "store", when there is one.
    void write(Serialization::ISerializationContext* context) override;
    // A fresh uid and no name, sharing the store.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    const std::shared_ptr<GeneralDataStore>& getStore() const { return store_; }
    void setStore(std::shared_ptr<GeneralDataStore> store) { store_ = std::move(store); }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<GeneralDataStore> store_;
};

}  // namespace BV::Diorel::Primitives
