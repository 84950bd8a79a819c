#pragma once
// Places one instance of a prefab under its own scene object and keeps it in step:
// choosing a prefab replaces the instance, destroying the component destroys it.
// The prefab is held strongly, the instance (which belongs to the scene) weakly.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Primitives {
class Prefab;
}

namespace BV::Diorel::Components {

class PrefabInstantiator : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.PrefabInstantiator";
    static int32_t getVisibility() { return 50; }

    PrefabInstantiator() = default;
    explicit PrefabInstantiator(const BV::uid& id) : Component(id) {}

    // Instantiates at once, enabled or not; null throws "Can't set nullptr as prefab".
    void setPrefab(Primitives::Prefab* prefab);
    const std::shared_ptr<Primitives::Prefab>& getPrefab() const { return prefab_; }
    // Destroys the current instance and makes a new one from the prefab.
    void instantiate();
    std::shared_ptr<SceneObject> getInstance() const { return instance_.lock(); }

    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override {
        visitAs(visitor, this, &IComponentVisitor::visitPrefabInstantiator);
    }
    // The clone makes an instance of its own at its first start or update.
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;
    static void bindScript(Scripting::Binder& binder);

private:
    bool pending_ = false;
    std::shared_ptr<Primitives::Prefab> prefab_;
    std::weak_ptr<SceneObject> instance_;
};

}  // namespace BV::Diorel::Components
