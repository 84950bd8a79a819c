#pragma once
// A prefab kept inside the scene file: one scene object with its components and subtree
// as scene-file bytes, with the outside assets (held) and scene objects and components
// (watched) it refers to. Every instance is a fresh copy with new uids, wired to those
// same outside objects.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Serialization {
class BinaryDeserializer;
class IdMappingContext;
}  // namespace BV::Diorel::Serialization

namespace BV::Diorel::Primitives {

class ObjectPrefab : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.ObjectPrefab";
    static int32_t getVisibility() { return 100; }

    struct Instance {
        std::shared_ptr<SceneObject> root;
        // Tells for every stored uid the uid of its copy.
        std::shared_ptr<Serialization::IdMappingContext> mapping;
    };

    ObjectPrefab(Scene* scene, const BV::uid& id) : Asset(scene, id) {}
    ObjectPrefab(Scene* scene, const BV::uid& id, const std::shared_ptr<SceneObject>& object);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    // "data", then the outside references: "externalWeakRefs" and "externalRefs".
    void read(Serialization::IDeserializationContext* context) override;
    // Outside objects destroyed meanwhile are left out.
    void write(Serialization::ISerializationContext* context) override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    // Stores the object's current state and the outside objects it refers to. An outside
    // object not held by a shared pointer throws std::bad_weak_ptr.
    void revertTo(const std::shared_ptr<SceneObject>& object);
    // A fresh copy under `parent` (top level when null), keeping its stored local transform.
    // An empty prefab or a root that is no scene object throws BV::Exception, adding nothing.
    Instance instantiate(const std::shared_ptr<SceneObject>& parent) const;
    std::shared_ptr<SceneObject> instantiateFromScript(const std::shared_ptr<SceneObject>& parent) const {
        return instantiate(parent).root;
    }
    // A reader over the stored bytes that maps every stored uid to a fresh one, except the
    // outside objects', which resolve to the live objects themselves.
    std::shared_ptr<Serialization::BinaryDeserializer> getInstantiationDeserializer() const;

    const std::vector<uint8_t>& getData() const { return data_; }
    std::size_t getExternalRefCount() const { return externalRefs_.size(); }
    std::size_t getExternalWeakRefCount() const { return externalWeakRefs_.size(); }
    // The outside scene objects, then the outside components, held weakly.
    const std::vector<std::weak_ptr<Serialization::SerializableWithUID>>& getExternalWeakRefs() const {
        return externalWeakRefs_;
    }

    // The script class "ObjectPrefab": instantiate(parent).
    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<uint8_t> data_;
    std::vector<std::shared_ptr<Serialization::SerializableWithUID>> externalRefs_;
    std::vector<std::weak_ptr<Serialization::SerializableWithUID>> externalWeakRefs_;
};

}  // namespace BV::Diorel::Primitives
