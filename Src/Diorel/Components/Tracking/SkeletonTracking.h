#pragma once
// The 2D body skeletons of the camera picture for lens scripts: asks for the
// skeleton tracker, hands it the lens's model file every frame, keeps the
// skeletons of the last frame with tracking data and answers joint questions
// by skeleton index.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "src/OE/Skeleton/Skeleton.h"

namespace BV::Diorel::Primitives {
class BinAsset;
}

namespace BV::Diorel::Components {

class SkeletonTracking;

class SkeletonTracking final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.SkeletonTracking";
    static int32_t getVisibility() { return 25; }

    SkeletonTracking();
    explicit SkeletonTracking(const BV::uid& id);
    ~SkeletonTracking() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override;

    void onAwake() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // Throws BV::Exception for a null asset, keeping the model set before; an asset
    // without a loaded file or whose file has no name is kept, then throws.
    void setModel(const std::shared_ptr<Primitives::BinAsset>& asset);
    // Throws BV::Exception without a model.
    const std::shared_ptr<Primitives::BinAsset>& getModel() const;

    std::size_t getSkeletonCount() const { return skeletons_.size(); }
    // Both throw BV::Exception for an index past the skeletons; getJointAtIndex also
    // for a joint the skeleton lacks.
    bool hasJointAtIndex(OE::Skeleton::Joint joint, std::uint64_t index) const;
    glm::vec2 getJointAtIndex(OE::Skeleton::Joint joint, std::uint64_t index) const;

    static void bindScript(Scripting::Binder& binder);

private:
    const OE::Skeleton::Skeleton& skeletonAt(std::uint64_t index) const;

    std::shared_ptr<Primitives::BinAsset> model_;
    std::vector<OE::Skeleton::Skeleton> skeletons_;
};

}  // namespace BV::Diorel::Components
