#pragma once
// Plays key-framed animation over the hierarchy below its scene object: collects the
// Animation components there, groups their layers by name, and every frame blends the
// tracks of its playing clips into transforms, visibility, blend-shape weights and
// vertex caches. "Legacy" mixing accumulates weighted values; "FBX" moves from the
// accumulated value towards each clip's value in clip order.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events
namespace BV::Diorel::Primitives {
class AnimationLayer;
class AnimationMixerLayer;
enum class AnimationLayerBlendMode : int32_t;
enum class AnimationLayerScaleMode : int32_t;
template <typename T>
class TypedAnimationTrack;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

class Animation;
class BlendShapes;
class VertexCache;

class AnimationMixer;
// Called once when a clip finishes, with the clip's name and the mixer.
using AnimationFinishCallback =
    std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string, std::shared_ptr<AnimationMixer>>>;

class AnimationMixer : public Component {
public:
    static constexpr const char* typeNameString = "Component.AnimationMixer";
    static int32_t getVisibility() { return 100; }
    enum class MixBehaviorVersion : int32_t { Legacy = 0, FBX = 1 };
    using Clip = std::shared_ptr<Primitives::AnimationMixerLayer>;
    using Clips = std::vector<Clip>;

    // What the hierarchy holds under one layer name.
    struct RuntimeLayerData {
        using LayerRef = std::weak_ptr<Primitives::AnimationLayer>;
        std::map<std::weak_ptr<Animation>, LayerRef, std::owner_less<>> animations;
        std::map<std::weak_ptr<BlendShapes>, LayerRef, std::owner_less<>> blendShapes;
        std::map<std::weak_ptr<VertexCache>, LayerRef, std::owner_less<>> vertexCaches;
        float duration = 0.0f;
        // Of the layer of this name collected last.
        Primitives::AnimationLayerBlendMode blendMode{};
        Primitives::AnimationLayerScaleMode scaleMode{};
    };

    AnimationMixer();
    explicit AnimationMixer(const BV::uid& id);
    ~AnimationMixer() override;

    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitAnimationMixer); }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;
    std::string toString() const override;
    void onStart() override;
    void onUpdate() override;

    void collectAnimations();
    void resetAnimations();
    const Clips& getLayers();
    Clip getLayer(const std::string& name);
    // The first clip of that name; an empty name gives the first clip.
    Clip getLayerNoCollect(const std::string& name) const;
    std::vector<std::string> getAnimationLayerNames() const;
    void setClips(Clips clips) { clips_ = std::move(clips); }
    std::shared_ptr<RuntimeLayerData> getRuntimeLayerData(const std::string& name) const;

    // An empty name addresses every clip.
    void start(const std::string& name, float offset, int32_t cycles);
    void startWithCallback(const std::string& name, float offset, int32_t cycles, AnimationFinishCallback callback);
    void stop(const std::string& name);
    void pause(const std::string& name);
    void resume(const std::string& name);
    void setWeight(const std::string& name, float weight);
    // -1 without such a clip.
    float getAnimationLayerTime(const std::string& name);
    float getSpeedRatio() const { return speedRatio_; }
    void setSpeedRatio(float ratio);
    bool getAutoPlay() const { return autoplay_; }
    void setAutoPlay(bool value) { autoplay_ = value; }
    MixBehaviorVersion getVersion() const { return version_; }
    void setVersion(MixBehaviorVersion version) { version_ = version; }
    Clip cloneLayer(const std::string& sourceName, const std::string& newName);
    Clip createClip(const std::string& name);
    // The clip's time on its layers' time line, in seconds.
    float getClipTimeRuntime(const Clip& clip);
    void playDefaultAnimation();

    static void bindScript(Scripting::Binder& binder);

private:
    struct ClipState {
        bool active = false;
        float weight = 0.0f;
        float time = 0.0f;
        Clip clip;
        std::shared_ptr<RuntimeLayerData> data;
    };
    struct BlendShapeTarget {
        std::weak_ptr<BlendShapes> component;
        std::string name;
    };

    std::weak_ptr<AnimationMixer> self();
    Clip makeClip();
    // One node's animations; false when its subtree belongs to a nested mixer.
    bool collectNode(SceneObject& node);
    template <typename Action>
    void forEachMatching(const std::string& name, Action&& action);
    void updateTransforms();
    // Chooses the three processors for one clip from the mixing version and the clip's
    // blend and scale modes; a combination without one throws when it is applied.
    void updateProcessors(const Primitives::AnimationMixerLayer& clip);
    void updateBlendShapes();
    void updateVertexCaches();

    std::map<std::string, std::shared_ptr<RuntimeLayerData>> runtimeLayers_;
    std::vector<std::weak_ptr<Animation>> animations_;
    std::vector<BlendShapeTarget> blendShapeTargets_;
    std::vector<std::weak_ptr<VertexCache>> vertexCaches_;
    Clips clips_;
    std::vector<ClipState> clipStates_;
    bool collected_ = false;
    bool autoplay_ = false;
    MixBehaviorVersion version_ = MixBehaviorVersion::Legacy;
    float speedRatio_ = 1.0f;

    // Each takes the clip's weight, what the clips before it gave and the clip's time, and
    // evaluates the track once; the scale one also whether a scale was accumulated yet.
    using ScaleProcessor = glm::vec3 (*)(float weight, bool scaleSet, const glm::vec3& accumulated, float time,
                                         Primitives::TypedAnimationTrack<glm::vec3>& track);
    using RotationProcessor = glm::quat (*)(float weight, const glm::quat& accumulated, float time,
                                            Primitives::TypedAnimationTrack<glm::quat>& track);
    using PositionProcessor = glm::vec3 (*)(float weight, const glm::vec3& accumulated, float time,
                                            Primitives::TypedAnimationTrack<glm::vec3>& track);
    ScaleProcessor scaleProcessor_ = nullptr;
    RotationProcessor rotationProcessor_ = nullptr;
    PositionProcessor positionProcessor_ = nullptr;
};

}  // namespace BV::Diorel::Components
