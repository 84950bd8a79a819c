#pragma once
// Binary assets whose file serves one purpose, so that components and systems can ask
// for it by type: depth extraction, facial expression, segmentation and skeleton models,
// and the hair simulation's collider data. They read, write and acquire as BinAsset does;
// they describe themselves by their type name alone and are not copied with scene content.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Primitives {

// `Self` names its typeNameString, its script class level and, as VisitedAs, the kind whose
// visitor operation it takes.
template <typename Self>
class ModelAsset : public BinAsset {
public:
    // The type factory passes no provider; the scene file's "provider" record gives it one.
    ModelAsset(Scene* scene, const BV::uid& id, const std::shared_ptr<Resources::BinFileProvider>& provider = nullptr)
        : BinAsset(scene, id, provider) {}

    std::string_view getTypeName() const override { return Self::typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == Self::typeNameString || BinAsset::isOfType(name);
    }
    Asset* copy(SceneObject*, Serialization::ReferenceSerializationContext*) const override { return nullptr; }
    std::string toString() const override { return std::string(Self::typeNameString); }
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(static_cast<typename Self::VisitedAs*>(static_cast<Self*>(this)));
    }
    // A script class of the name after "Asset.", based on "BinAsset", with no members.
    static void bindScript(Scripting::Binder& binder);
};

class DepthExtractionModel final : public ModelAsset<DepthExtractionModel> {
public:
    static constexpr std::string_view typeNameString = "Asset.DepthExtractionModel";
    static int32_t getVisibility() { return 25; }
    static constexpr int32_t SCRIPT_LEVEL = 25;
    using VisitedAs = BinAsset;
    using ModelAsset::ModelAsset;
};

class FacialExpressionModel final : public ModelAsset<FacialExpressionModel> {
public:
    static constexpr std::string_view typeNameString = "Asset.FacialExpressionModel";
    static int32_t getVisibility() { return 25; }
    static constexpr int32_t SCRIPT_LEVEL = 25;
    using VisitedAs = FacialExpressionModel;
    using ModelAsset::ModelAsset;
};

class SegmentationModel final : public ModelAsset<SegmentationModel> {
public:
    static constexpr std::string_view typeNameString = "Asset.SegmentationModel";
    static int32_t getVisibility() { return 100; }
    static constexpr int32_t SCRIPT_LEVEL = 100;
    using VisitedAs = SegmentationModel;
    using ModelAsset::ModelAsset;
};

class SkeletonModel final : public ModelAsset<SkeletonModel> {
public:
    static constexpr std::string_view typeNameString = "Asset.SkeletonModel";
    static int32_t getVisibility() { return 25; }
    static constexpr int32_t SCRIPT_LEVEL = 25;
    using VisitedAs = SkeletonModel;
    using ModelAsset::ModelAsset;
};

class HairSimulationColliderAsset final : public ModelAsset<HairSimulationColliderAsset> {
public:
    static constexpr std::string_view typeNameString = "Asset.HairSimulationColliderAsset";
    static int32_t getVisibility() { return 25; }
    static constexpr int32_t SCRIPT_LEVEL = 25;
    using VisitedAs = HairSimulationColliderAsset;
    using ModelAsset::ModelAsset;
    // A fresh uid.
    HairSimulationColliderAsset(Scene* scene, const std::shared_ptr<Resources::BinFileProvider>& provider)
        : ModelAsset(scene, BV::uid(), provider) {}
};

}  // namespace BV::Diorel::Primitives
