#pragma once
// Base of every asset: registers itself in its scene's asset manager for its lifetime.

#include <string>

#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel {
class AssetManager;
class Scene;
class SceneObject;
namespace Serialization {
class ReferenceSerializationContext;
}
}  // namespace BV::Diorel
namespace BV::Diorel::Features::NN::Primitives {
class MLAsset;
}

namespace BV::Diorel::Primitives {

class AnimationLayer;
class AudioEffectAsset;
class AudioTrackAsset;
class BinAsset;
class DataStoreWrapper;
class FacialExpressionModel;
class Font;
class GltfAsset;
class HairSimulationColliderAsset;
class LocationAsset;
class MarkerAsset;
class Material;
class ObjectPrefab;
class ObjectTrackingAsset;
class ParticlesAsset;
class Prefab;
class RenderMesh;
class ScriptAsset;
class SegmentationModel;
class SkeletonModel;
class Texture;

// One operation per asset kind, in the kinds' fixed order; each does nothing unless a
// visitor overrides it. A kind without an operation of its own takes its parent's.
class IAssetVisitor {
public:
    virtual ~IAssetVisitor() = default;
    virtual void visit(Material*) {}
    virtual void visit(RenderMesh*) {}
    virtual void visit(Texture*) {}
    virtual void visit(AudioTrackAsset*) {}
    virtual void visit(ScriptAsset*) {}
    virtual void visit(Prefab*) {}
    virtual void visit(BinAsset*) {}
    virtual void visit(Font*) {}
    virtual void visit(ParticlesAsset*) {}
    virtual void visit(AudioEffectAsset*) {}
    virtual void visit(ObjectPrefab*) {}
    virtual void visit(SegmentationModel*) {}
    virtual void visit(FacialExpressionModel*) {}
    virtual void visit(ObjectTrackingAsset*) {}
    virtual void visit(SkeletonModel*) {}
    virtual void visit(DataStoreWrapper*) {}
    virtual void visit(MarkerAsset*) {}
    virtual void visit(AnimationLayer*) {}
    virtual void visit(LocationAsset*) {}
    virtual void visit(HairSimulationColliderAsset*) {}
    virtual void visit(GltfAsset*) {}
    virtual void visit(Features::NN::Primitives::MLAsset*) {}
};

class Asset : public Serialization::SerializableWithUID {
public:
    explicit Asset(Scene* scene);
    Asset(Scene* scene, const BV::uid& id);
    ~Asset() override;

    void read(Serialization::IDeserializationContext* context) override;
    // Writes uid, type and name.
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(const std::string& name) const override {
        return name == "Asset" || SerializableWithUID::isOfType(name);
    }

    // A copy owned by the caller; assets that cannot be copied give null.
    virtual Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) { return nullptr; }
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
