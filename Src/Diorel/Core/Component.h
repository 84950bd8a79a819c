#pragma once
// Base of every scene component: guarded lifecycle, enabled states, saved base fields.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/ISceneBehaviour.h"
#include "Src/Common/Base/Guard.h"
#include "Src/Diorel/Core/IUseActivity.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"
#include "Src/Diorel/Core/Signals/Signal.h"

namespace BV::Diorel {
class SceneObject;
class Scene;
class Transform;
class Component;
namespace Infrastructure {
class SceneEntity;
class SceneLifecycleStrategy;
}  // namespace Infrastructure

namespace Components {
class AnimationMixer;
class AudioEffectComponent;
class BaseMeshVisual;
class BillboardVisual;
class Camera;
class HairVisual;
class Image;
class LightSource;
class PrefabInstantiator;
class Rotator;
class ScreenRegionComponent;
class SkeletonTracking;
class SpriteAligner;
class SpriteVisual;
namespace Physics {
class RigidComponent;
}  // namespace Physics

// One entry per component class that has one; every other class goes to visitComponent.
// The classes live in libraries above the scene core, so the entries cannot hand their
// argument on to visitComponent themselves: an entry answers whether it took the
// component, and the defaults answer false, which makes the component go to visitComponent.
// A visitor that knows only visitComponent therefore still sees every component.
class IComponentVisitor {
public:
    virtual ~IComponentVisitor() = default;
    virtual void visitComponent(Component* component) = 0;
    virtual bool visitPrefabInstantiator(PrefabInstantiator*) { return false; }
    virtual bool visitImage(Image*) { return false; }
    virtual bool visitSpriteVisual(SpriteVisual*) { return false; }
    virtual bool visitBillboardVisual(BillboardVisual*) { return false; }
    virtual bool visitCamera(Camera*) { return false; }
    virtual bool visitLightSource(LightSource*) { return false; }
    virtual bool visitBaseMeshVisual(BaseMeshVisual*) { return false; }
    virtual bool visitHairVisual(HairVisual*) { return false; }
    virtual bool visitScreenRegionComponent(ScreenRegionComponent*) { return false; }
    virtual bool visitRigidComponent(Physics::RigidComponent*) { return false; }
    virtual bool visitSpriteAligner(SpriteAligner*) { return false; }
    virtual bool visitRotator(Rotator*) { return false; }
    virtual bool visitAudioEffectComponent(AudioEffectComponent*) { return false; }
    virtual bool visitSkeletonTracking(SkeletonTracking*) { return false; }
    virtual bool visitAnimationMixer(AnimationMixer*) { return false; }
};
}  // namespace Components

namespace ComponentPhase {
constexpr int32_t AWAKE = 0;
constexpr int32_t START = 1;
constexpr int32_t UPDATE = 2;
constexpr int32_t LATE_UPDATE = 3;
}  // namespace ComponentPhase

class Component : public Serialization::SerializableWithUID,
                  public Signals::ConnectionTracker,
                  public ISceneBehaviour,
                  public virtual Infrastructure::IUseActivity {
public:
    // What the factory's component type names begin with.
    static constexpr std::string_view prefix = "Component.";

    Component();
    explicit Component(const BV::uid& id);
    ~Component() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(const std::string& name) const override;
    virtual Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
        return nullptr;
    }
    std::string getTypeName() const override = 0;
    bool shouldUseWeakPtr() const override;
    // Hands the component to the visitor's generic entry; classes with an entry of their
    // own override this through visitAs. A null visitor sees nothing.
    virtual void visit(Components::IComponentVisitor* visitor) {
        if (visitor)
            visitor->visitComponent(this);
    }
    std::string toString() const override;
    bool wasActiveOnLastFrame() const override { return isUserEnabledInHierarchy(); }

    void initComponent(SceneObject* owner, Common::Detail::GuardPtr registration);
    void awake();
    void start();
    void timeStart();
    void update();
    void lateUpdate();
    void turnOn();
    void turnOff();
    void destroy();
    void setEnabled(bool value);
    void setOwnerEnabled(bool value);
    void onEnabledChanged();

    bool isEffectivelyEnabled() const { return !destroyed_ && internalEnabled_ && enabled_ && ownerEnabled_; }
    bool isUserEnabledInHierarchy() const;
    bool isEnabled() const { return enabled_; }
    bool isOwnerEnabled() const { return ownerEnabled_; }
    bool isDestroyed() const { return destroyed_; }
    bool isStarted() const { return started_; }
    bool isAwake() const { return awake_; }
    bool isInitialized() const { return initialized_; }
    // The engine's own switch, true from construction, needed besides the user's and the
    // owner's: a host turns a component off with it without the component, its scripts or
    // its change notifications noticing (the script-visible enabled state stays).
    bool isInternalEnabled() const { return internalEnabled_; }
    void setInternalEnabled(bool value) { internalEnabled_ = value; }
    bool isInternal() const { return isInternal_; }
    void setInternal(bool value) { isInternal_ = value; }
    int32_t getPhase() const { return phase_; }
    void setPhase(int32_t phase) { phase_ = phase; }
    uint32_t getInScenePriority() const { return inScenePriority_; }
    void setInScenePriority(uint32_t priority);

    Infrastructure::SceneLifecycleStrategy* lifecycleStrategy() const;
    const std::string& getName() const { return name_; }
    void setName(std::string_view name) { name_ = name; }
    SceneObject* getOwner() const { return owner_; }
    Scene* getScene() const { return scene_; }
    Transform* getTransform() const { return transform_; }
    std::shared_ptr<SceneObject> getSceneObjectRef() const;
    int32_t getBaseUpdatePriority() const { return updatePriority_; }
    void setBaseUpdatePriority(int32_t priority);
    Infrastructure::SceneEntity* getSceneEntity() const { return sceneEntity_.get(); }

    // Script-facing accessors: each first runs the three script guards.
    void throwInvalidState() const;
    std::shared_ptr<SceneObject> getSceneObjectRefScript() const;
    std::weak_ptr<Transform> getTransformRefScript() const;
    bool isEnabledScript() const;
    void setEnabledScript(bool value);

    // The owner was deleted without destroying this component: drop every link into it.
    void detachFromDeletedOwner();

    static void registerClonedComponent(SceneObject* newOwner, Component* clone);
    // The common start of a copy: `copy` takes this component's name and enabled states
    // and joins `newOwner`, which owns it from then on.
    void registerCopy(SceneObject* newOwner, Component* copy) const;
    static void bindScript(Scripting::Binder& binder);

protected:
    // A class's visit: its own entry, or the generic one when the entry does not take it.
    template <typename Self>
    static void visitAs(Components::IComponentVisitor* visitor, Self* self,
                        bool (Components::IComponentVisitor::*entry)(Self*)) {
        if (visitor && !(visitor->*entry)(self))
            visitor->visitComponent(self);
    }

private:
    std::string name_;
    SceneObject* owner_ = nullptr;
    Scene* scene_ = nullptr;
    Transform* transform_ = nullptr;
    bool enabled_ = true;
    bool ownerEnabled_ = true;
    bool internalEnabled_ = true;
    bool destroyed_ = false;
    bool started_ = false;
    bool awake_ = false;
    bool initialized_ = false;
    bool isInternal_ = false;
    int32_t updatePriority_ = 0;
    uint32_t inScenePriority_ = 0;
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
    Common::Detail::GuardPtr registration_;
    int32_t phase_ = ComponentPhase::AWAKE;
};

}  // namespace BV::Diorel
