#pragma once
// A node of the scene hierarchy: transform, components, parent and children, layers
// and three enabled flags.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Base/Guard.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel {
class Component;
class Scene;
class Transform;
class LayerSetObject;
namespace Components {
class IComponentVisitor;
}

class SceneObject : public Serialization::SerializableWithUID {
public:
    static int32_t getVisibility() { return 100; }
    SceneObject();
    explicit SceneObject(const BV::uid& id);
    ~SceneObject() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == "SceneObject" || name == "ScriptObject" || name == "SerializableWithUID";
    }
    std::string_view getTypeName() const override { return "SceneObject"; }
    bool shouldUseWeakPtr() const override;

    void init(Scene* scene, Common::Detail::GuardPtr registration);
    // Destroys the subtree depth first, then the components, then detaches; idempotent.
    void destroy();
    void setParent(SceneObject* newParent, bool keepWorldTransform);
    bool hasParent() const { return parent_ != nullptr; }
    bool isChildOrSelf(const SceneObject* other) const;
    Common::Detail::GuardPtr registerChild(SceneObject* child);
    void onParentChanged();
    void setParentEnabled(bool value);
    void setSystemEnabled(bool value);
    void setUserEnabled(bool value);
    void onEnabledChanged();

    void initComponent(const std::shared_ptr<Component>& component);
    void addComponent(const std::shared_ptr<Component>& component);
    std::shared_ptr<Component> createComponent(std::string_view typeName);
    void appendComponents(std::vector<Component*>& out, bool onlyEnabled) const;
    void visitAllComponents(Components::IComponentVisitor* visitor) const;
    std::shared_ptr<Component> getComponentByName(const std::string& name) const;
    std::shared_ptr<Component> getComponent(std::string_view typeName) const;
    std::vector<std::shared_ptr<Component>> getComponents(std::string_view typeName) const;
    uint32_t legacyGetComponentCount(std::string_view typeName) const;
    std::shared_ptr<Component> legacyGetComponentByIndex(std::string_view typeName, uint32_t index) const;
    // The first screen-transform component attached while none was remembered.
    Component* getScreenTransform() const { return screenTransform_; }

    uint32_t getChildrenCount() const { return static_cast<uint32_t>(children_.size()); }
    std::shared_ptr<SceneObject> getChild(uint32_t index) const;
    int getLayerId() const;
    void setLayerId(int id);
    void throwInvalidState() const;
    std::weak_ptr<Transform> getTransformRefScript() const;

    // Behind the script members: each checks the object's state where its member does, and
    // component types are named with or without the "Component." prefix.
    bool isUserEnabledScript() const;
    void setUserEnabledScript(bool enabled);
    std::string getNameScript() const;
    void setNameScript(std::string name);
    std::shared_ptr<SceneObject> getParentRefScript() const;
    void setParentRefScript(const std::shared_ptr<SceneObject>& parent);
    void removeParentScript();
    void removeParentPreserveWorldTransformScript();
    void setParentPreserveWorldTransformRefScript(const std::shared_ptr<SceneObject>& parent);
    std::shared_ptr<LayerSetObject> getLayerScript() const;
    void setLayerScript(const std::shared_ptr<LayerSetObject>& layer);
    std::shared_ptr<Component> createComponentScript(const std::string& typeName);
    std::shared_ptr<Component> getComponentScript(const std::string& typeName) const;
    std::vector<std::shared_ptr<Component>> getComponentsScript(const std::string& typeName) const;
    uint32_t getComponentCountScript(const std::string& typeName) const;
    std::shared_ptr<Component> getComponentByIndexScript(const std::string& typeName, uint32_t index) const;
    std::shared_ptr<Component> getFirstComponentScript(const std::string& typeName) const;
    std::vector<std::shared_ptr<Component>> getAllComponentRefsScript() const;

    // Copies: the receiver becomes the owner or parent of the copy. References between
    // the copied things lead to the copies; references to anything else keep their
    // targets (with copied assets, referenced assets are duplicated as well).
    std::shared_ptr<Component> copyComponent(const std::shared_ptr<Component>& source);
    std::shared_ptr<Component> copyComponentWithContext(Component* source,
                                                        Serialization::ReferenceSerializationContext* context);
    // A parentless copy of this object in its scene (with its subtree when asked); the
    // scene holds the copy's strong reference.
    SceneObject* copyInternal(Serialization::ReferenceSerializationContext* context, bool withChildren);
    // Whoever pays for what a copy makes (a lens's script budget): told how many scene
    // objects, components and copied assets the copy makes at most before it makes any
    // (throwing refuses the copy, leaving nothing made), then given each one it made.
    class CopyObserver {
    public:
        virtual ~CopyObserver() = default;
        virtual void beforeMaking(std::size_t objects) = 0;
        virtual void made(ScriptObject& object) = 0;
    };
    std::shared_ptr<SceneObject> copyWholeHierarchy(SceneObject* source, bool copyAssets,
                                                    CopyObserver* observer = nullptr);
    std::shared_ptr<SceneObject> copyWholeHierarchyShallow(SceneObject* source, CopyObserver* observer = nullptr) {
        return copyWholeHierarchy(source, false, observer);
    }
    std::shared_ptr<SceneObject> copyWholeHierarchyDeep(SceneObject* source, CopyObserver* observer = nullptr) {
        return copyWholeHierarchy(source, true, observer);
    }
    // The source and its components, without its children.
    std::shared_ptr<SceneObject> copySceneObject(SceneObject* source, CopyObserver* observer = nullptr);

    uint32_t getLayer() const { return layer_; }
    void setLayer(uint32_t layer) { layer_ = layer; }
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::shared_ptr<Transform>& getTransform() const { return transform_; }
    Scene* getScene() const { return scene_; }
    SceneObject* getParent() const { return parent_; }
    const std::vector<SceneObject*>& getChildren() const { return children_; }
    const std::vector<Component*>& getComponentList() const { return components_; }
    bool isSystemEnabled() const { return systemEnabled_; }
    bool isUserEnabled() const { return userEnabled_; }
    bool isParentEnabled() const { return parentEnabled_; }
    bool isEnabledInHierarchy() const { return systemEnabled_ && userEnabled_ && parentEnabled_; }
    bool isDestroyed() const { return destroyed_; }
    bool isInitialized() const { return initialized_; }

    static void bindScript(Scripting::Binder& binder);

private:
    void finishDestroy();
    void notifyComponents(bool enabled);
    Common::Detail::GuardPtr makeChildLink(SceneObject* child);

    uint32_t layer_ = 1;
    std::shared_ptr<Transform> transform_;
    std::vector<Component*> components_;
    Scene* scene_ = nullptr;
    std::string name_;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    bool systemEnabled_ = true;
    bool parentEnabled_ = true;
    bool destroyed_ = false;
    bool destroying_ = false;
    bool userEnabled_ = true;
    bool initialized_ = false;
    Common::Detail::GuardPtr sceneRegistration_;
    Common::Detail::GuardPtr parentRegistration_;
    Component* screenTransform_ = nullptr;
};

}  // namespace BV::Diorel
