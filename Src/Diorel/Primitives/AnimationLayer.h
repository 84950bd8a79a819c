#pragma once
// The tracks of one animation of one scene object: position, rotation, scale,
// visibility, a float track per blend shape and one for a vertex cache, with how the
// mixer is to combine them. The layer evaluates nothing; the mixer reads its tracks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Primitives/AnimationTrack.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

enum class AnimationLayerBlendMode : int32_t { Default = 1, Additive = 2 };
enum class AnimationLayerScaleMode : int32_t { Multiply = 0, Additive = 1 };

// Throw "Invalid input. BlendMode value unknown" / "... ScaleMode value unknown".
AnimationLayerBlendMode checkedBlendMode(AnimationLayerBlendMode mode);
AnimationLayerScaleMode checkedScaleMode(AnimationLayerScaleMode mode);

class AnimationLayer : public AnimationTrack {
public:
    static constexpr const char* typeNameString = "Asset.AnimationLayer";
    static int32_t getVisibility() { return 100; }
    // The stored names of the modes (scene files of mixers and layers keep the integers).
    static const std::map<std::string_view, AnimationLayerBlendMode> blendmodeMap;
    static const std::map<std::string_view, AnimationLayerScaleMode> scalemodeMap;
    using Vec3Track = std::shared_ptr<TypedAnimationTrack<glm::vec3>>;
    using QuatTrack = std::shared_ptr<TypedAnimationTrack<glm::quat>>;
    using IntTrack = std::shared_ptr<TypedAnimationTrack<int32_t>>;
    using FloatTrack = std::shared_ptr<TypedAnimationTrack<float>>;

    explicit AnimationLayer(Scene* scene) : AnimationTrack(scene) {}
    AnimationLayer(Scene* scene, const BV::uid& id) : AnimationTrack(scene, id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AnimationTrack::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    // The latest last key among the set channels.
    float getAnimationDuration() const override;

    const Vec3Track& getAnimationPos() const { return position_; }
    void setAnimationPos(Vec3Track track);
    const QuatTrack& getAnimationRot() const { return rotation_; }
    void setAnimationRot(QuatTrack track);
    const Vec3Track& getAnimationScale() const { return scale_; }
    void setAnimationScale(Vec3Track track);
    const IntTrack& getAnimationVisibility() const { return visibility_; }
    void setAnimationVisibility(IntTrack track);
    const FloatTrack& getVertexCacheAnimation() const { return vertexCache_; }
    void setVertexCacheAnimation(FloatTrack track);
    void setBlendShapeAnimation(const std::string& name, FloatTrack track);
    // Empty when the name has no track.
    FloatTrack getBlendShapeAnimation(const std::string& name) const;
    const std::map<std::string, FloatTrack>& getBlendShapeAnimations() const { return blendShapes_; }
    const std::map<std::string, std::shared_ptr<AnimationTrack>>& getChannelIndex() const { return channels_; }

    AnimationLayerBlendMode getBlendMode() const { return blendMode_; }
    void setBlendMode(AnimationLayerBlendMode mode) { blendMode_ = checkedBlendMode(mode); }
    AnimationLayerScaleMode getScaleMode() const { return scaleMode_; }
    void setScaleMode(AnimationLayerScaleMode mode) { scaleMode_ = checkedScaleMode(mode); }

    // "AnimationLayer": position, rotation, scale, visibility and the blend-shape tracks.
    static void bindScript(Scripting::Binder& binder);

private:
    Vec3Track position_;
    QuatTrack rotation_;
    Vec3Track scale_;
    IntTrack visibility_;
    std::map<std::string, FloatTrack> blendShapes_;
    FloatTrack vertexCache_;
    // Every channel under its name ("Position", ..., each blend shape's name): the
    // stored form's "tracks", and what copies carry.
    std::map<std::string, std::shared_ptr<AnimationTrack>> channels_;
    AnimationLayerBlendMode blendMode_ = AnimationLayerBlendMode::Default;
    AnimationLayerScaleMode scaleMode_ = AnimationLayerScaleMode::Multiply;
};

}  // namespace BV::Diorel::Primitives
