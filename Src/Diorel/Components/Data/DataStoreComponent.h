#pragma once
// A component that carries one typed key/value store through the scene file for the lens's
// scripts. Scripts may replace the store, or drop it with null.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel {
class GeneralDataStore;
}

namespace BV::Diorel::Components {

class DataStoreComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.DataStoreComponent";
    static int32_t getVisibility() { return 25; }

    DataStoreComponent();
    explicit DataStoreComponent(const BV::uid& id);
    ~DataStoreComponent() override;

    // A scene file without "store" keeps the empty store every component starts with.
    void read(Serialization::IDeserializationContext* context) override;
    // "store" only while there is a store.
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    // The clone gets a store of its own with copies of the entries.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;

    const std::shared_ptr<GeneralDataStore>& getStore() const { return store_; }
    void setStore(std::shared_ptr<GeneralDataStore> store) { store_ = std::move(store); }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<GeneralDataStore> store_;
};

}  // namespace BV::Diorel::Components
