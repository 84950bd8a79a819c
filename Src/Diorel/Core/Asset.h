#pragma once
// Base of every asset: registers itself in its scene's asset manager for its lifetime.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel {
class AssetManager;
class Scene;
class SceneObject;
namespace Serialization {
class ReferenceSerializationContext;
}
}  // namespace BV::Diorel
namespace BV::Diorel::Primitives {

// One operation per asset kind, declared beside the kinds (Primitives/IAssetVisitor.h).
class IAssetVisitor;

class Asset : public Serialization::SerializableWithUID {
public:
    explicit Asset(Scene* scene);
    Asset(Scene* scene, const BV::uid& id);
    ~Asset() override;

    void read(Serialization::IDeserializationContext* context) override;
    // Writes uid, type and name.
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "Asset" || SerializableWithUID::isOfType(name);
    }

    // A copy owned by the caller; assets that cannot be copied give null.
    virtual Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const {
        return nullptr;
    }
    virtual void visit(IAssetVisitor* visitor) {}
    // The script-object text, then "  name: " and the name.
    std::string toString() const override { return SerializableWithUID::toString() + "  name: " + name_; }
    // The script class "Asset" with its property "name".
    static void bindScript(Scripting::Binder& binder);

    Scene* getScene() const { return scene_; }
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    friend class BV::Diorel::AssetManager;
    // The scene's end, for an asset that outlives it.
    void forgetScene() { scene_ = nullptr; }

    Scene* scene_;
    std::string name_;
};

}  // namespace BV::Diorel::Primitives
