#pragma once
// The asset kinds' visitor: the kinds live in this library, the text and neural-network
// libraries above it; the scene core's assets (Core/Asset.h) take any visitor.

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

protected:
    // No destructor slot: the operations are the whole table, and a visitor is never
    // destroyed through this interface.
    ~IAssetVisitor() = default;
};

}  // namespace BV::Diorel::Primitives
