// The scene framework's script classes. Members carry their visibility levels; the
// binder admits only those the lens's level reaches.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Core/LayerSetObject.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptScene.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/SerializationSystem.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel {

using namespace Infrastructure::VisibilityLevel;

// Scripts see layers as LayerSet objects that wrap a Layer. Arguments are unwrapped with
// layerOf(), and the Layer that union, intersect or except returns goes through box(), so a script
// can chain the calls on the results.
void Layer::bindScript(Scripting::Binder& binder) {
    binder.beginClass<LayerSetObject, ScriptObject>("LayerSet", PUBLIC);
    binder.addExternalMethod(
        "contains", [](LayerSetObject& self, LayerRef other) { return self.layer.contains(layerOf(other)); }, PUBLIC);
    binder.addExternalMethod(
        "isEmpty", [](LayerSetObject& self) { return self.layer.isEmpty(); }, PUBLIC);
    binder.addExternalMethod(
        "union", [](LayerSetObject& self, LayerRef other) { return box(self.layer.unionLayers(layerOf(other))); },
        PUBLIC);
    binder.addExternalMethod(
        "intersect",
        [](LayerSetObject& self, LayerRef other) { return box(self.layer.intersectLayers(layerOf(other))); }, PUBLIC);
    binder.addExternalMethod(
        "except", [](LayerSetObject& self, LayerRef other) { return box(self.layer.exceptLayers(layerOf(other))); },
        PUBLIC);
    binder.addExternalMethod(
        "toString", [](LayerSetObject& self) { return self.layer.toString(); }, PUBLIC);
    binder.endClass();
    // The scope shares the class's name, so fromNumber is reached through LayerSet itself and
    // needs no instance, unlike the methods above.
    binder.beginScope("LayerSet", PUBLIC);
    binder.addNativeFunction(
        "fromNumber", [](int32_t n) { return box(Layer::fromNumber(n)); }, PUBLIC);
    binder.endScope();
}

// Component and SceneObject both name this class as their script base, so a change to isSame here
// reaches scripts that hold either of them.
void Serialization::SerializableWithUID::bindScript(Scripting::Binder& binder) {
    binder.beginClass<SerializableWithUID, ScriptObject>("SerializableWithUID", PUBLIC);
    binder.addExternalMethod(
        "isSame",
        [](SerializableWithUID& self, std::shared_ptr<SerializableWithUID> other) { return self.isSame(other); },
        PUBLIC);
    binder.endClass();
}

// What a script can do with any component, whatever its concrete type. The transform, scene object
// and enabled flag go through the Script variants of the accessors, while destroy, name and
// updatePriority call the engine methods directly.
void Component::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Component, Serialization::SerializableWithUID>("Component", PUBLIC);
    binder.addExternalMethod(
        "getSceneObject", [](Component& c) { return c.getSceneObjectRefScript(); }, PUBLIC);
    binder.addExternalMethod(
        "getTransform", [](Component& c) { return c.getTransformRefScript(); }, PUBLIC);
    binder.addProperty(
        "enabled", [](Component& c) { return c.isEnabledScript(); },
        [](Component& c, bool v) { c.setEnabledScript(v); }, PUBLIC);
    binder.addExternalMethod(
        "destroy", [](Component& c) { c.destroy(); }, PUBLIC);
    // A component's name is INTERNAL, while the name of a SceneObject is PUBLIC; lenses at the
    // public level can rename objects but do not get this property.
    binder.addProperty(
        "name", [](Component& c) { return c.getName(); }, [](Component& c, std::string v) { c.setName(v); }, INTERNAL);
    // Reads and writes the base priority, so the number a script reads back is the base one and
    // not a value derived from it.
    binder.addProperty(
        "updatePriority", [](Component& c) { return c.getBaseUpdatePriority(); },
        [](Component& c, int32_t v) { c.setBaseUpdatePriority(v); }, INTERNAL);
    binder.endClass();
}

// The script members of scene objects belong with copying; the class gives them their prototype.
namespace {
// Scripts may name component types with or without the "Component." prefix; the
// three lookups differ in which names they take unchanged.
std::string prefixedForCreate(const std::string& name) {
    // The prefix may stand anywhere in the name for it to pass unchanged. "Text" becomes
    // "Component.Text", "Component.Text" stays as it is, and an empty name becomes the bare
    // prefix.
    return name.find(Component::prefix) != std::string::npos ? name : std::string(Component::prefix) + name;
}
// Differs from the create form in one case: an empty name stays empty instead of turning into the
// bare prefix, so the legacy calls see that the script gave no type.
std::string prefixedForLegacyLookup(const std::string& name) {
    return name.empty() || name.find(Component::prefix) != std::string::npos ? name
                                                                             : std::string(Component::prefix) + name;
}
// Lets the base type be named by itself: "Component" stays "Component" here, where the legacy form
// would make it "Component.Component". All other names, the empty one included, follow the legacy
// rule.
std::string prefixedForLookup(const std::string& name) {
    return name == "Component" ? name : prefixedForLegacyLookup(name);
}

// The copy is made in the scene of its source.
const Scene* lensOf(const std::shared_ptr<SceneObject>& source) { return source ? source->getScene() : nullptr; }

// A script's copy of scene objects, charged to its lens: room for everything the copy
// will make before it makes any, then a share for each object made, so that a part
// the script takes out of the copy and keeps still counts when the rest is destroyed.
class LensCopyCharge final : public SceneObject::CopyObserver {
public:
    // Keeps the view and the scene pointer without copying what they refer to, so both must
    // outlive the charge. The callers below pass string literals and keep the charge on the stack
    // for one copy call.
    LensCopyCharge(const Scene* scene, std::string_view what) : scene_(scene), what_(what) {}
    void beforeMaking(std::size_t objects) override {
        // reserveForLens may give back nothing; reservation_ then stays empty and made() hands out
        // no shares for this copy.
        if (auto reservation = reserveForLens(scene_, what_, objects))
            reservation_.emplace(std::move(*reservation));
    }
    // Scripts the copy wakes may make objects of their own, charged already.
    void made(ScriptObject& object) override {
        // An object that already holds a share is left alone, so it is not charged twice and the
        // reservation keeps that share for the objects still to come.
        if (reservation_ && !object.holdsBudgetShare())
            object.holdBudgetShare(reservation_->take());
    }

private:
    // Null when the copy was called with a null source, since lensOf() has no object to ask for
    // its scene.
    const Scene* scene_;
    std::string_view what_;
    // Filled by beforeMaking() and drawn down by made(), so the copy has to call them in that
    // order. It lives as long as the charge, which covers the whole copy.
    std::optional<Scripting::NativeBudget::Reservation> reservation_;
};
}  // namespace

// This and the accessors that follow, down to the layer ones, call throwInvalidState() before the
// engine method. When that check throws, the script gets the error before anything on the object
// is read or changed.
bool SceneObject::isUserEnabledScript() const {
    throwInvalidState();
    return isUserEnabled();
}
void SceneObject::setUserEnabledScript(bool enabled) {
    throwInvalidState();
    setUserEnabled(enabled);
}
std::string SceneObject::getNameScript() const {
    throwInvalidState();
    return getName();
}
// The name arrives by value and is moved on only after the check has passed.
void SceneObject::setNameScript(std::string name) {
    throwInvalidState();
    setName(std::move(name));
}
// Turns the engine's raw parent pointer into an owning one, so the parent stays alive while the
// script holds it. A root object gives null. The static cast is needed because shared_from_this()
// yields a pointer to a base class.
std::shared_ptr<SceneObject> SceneObject::getParentRefScript() const {
    throwInvalidState();
    SceneObject* parent = getParent();
    return parent ? std::static_pointer_cast<SceneObject>(parent->shared_from_this()) : nullptr;
}
// A null parent is accepted and amounts to removeParentScript(), as both end in setParent(nullptr,
// false). The second argument tells setParent whether to keep the world transform; false lets the
// object move with its new parent's space.
void SceneObject::setParentRefScript(const std::shared_ptr<SceneObject>& parent) {
    throwInvalidState();
    setParent(parent.get(), false);
}
void SceneObject::removeParentScript() {
    throwInvalidState();
    setParent(nullptr, false);
}
// Passes true, so the object is detached yet stays where it was in the world.
void SceneObject::removeParentPreserveWorldTransformScript() {
    throwInvalidState();
    setParent(nullptr, true);
}
// Same as setParentRefScript() but with the world transform kept; a null parent here detaches just
// as removeParentPreserveWorldTransformScript() does.
void SceneObject::setParentPreserveWorldTransformRefScript(const std::shared_ptr<SceneObject>& parent) {
    throwInvalidState();
    setParent(parent.get(), true);
}
// The engine keeps the layer in its own form, so it is wrapped in a Layer and boxed on each read
// for the script.
std::shared_ptr<LayerSetObject> SceneObject::getLayerScript() const {
    throwInvalidState();
    return box(Layer(getLayer()));
}
// The null test comes first because the layer is dereferenced below, so a null argument is
// reported as an argument error even when the object's own state is invalid too.
void SceneObject::setLayerScript(const std::shared_ptr<LayerSetObject>& layer) {
    if (!layer)
        dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)", 0);
    throwInvalidState();
    // Only the bits are handed over; the object keeps no link to the LayerSet the script passed
    // in.
    setLayer(layer->layer.bits());
}
// Creation runs inside makeForLens, which gets the scene and the script method's name. A new way
// for scripts to make components should take the same route, as copyComponent does, or it would
// bypass what makeForLens does for the lens.
std::shared_ptr<Component> SceneObject::createComponentScript(const std::string& typeName) {
    return makeForLens(getScene(), "createComponent", 0, [&] { return createComponent(prefixedForCreate(typeName)); });
}
// Uses the lookup rule for names, so both "Text" and "Component.Text" ask for the same type and
// "Component" is passed through as the base type.
std::shared_ptr<Component> SceneObject::getComponentScript(const std::string& typeName) const {
    return getComponent(prefixedForLookup(typeName));
}
std::vector<std::shared_ptr<Component>> SceneObject::getComponentsScript(const std::string& typeName) const {
    return getComponents(prefixedForLookup(typeName));
}
// The count and the by-index calls share the legacy name rule, so an index below the count refers
// to the same type in both. Swapping one of them to the other rule would make them disagree for
// the name "Component".
uint32_t SceneObject::getComponentCountScript(const std::string& typeName) const {
    return legacyGetComponentCount(prefixedForLegacyLookup(typeName));
}
std::shared_ptr<Component> SceneObject::getComponentByIndexScript(const std::string& typeName, uint32_t index) const {
    return legacyGetComponentByIndex(prefixedForLegacyLookup(typeName), index);
}
// Shorthand for index 0 of getComponentByIndexScript(), with the same treatment of the name.
std::shared_ptr<Component> SceneObject::getFirstComponentScript(const std::string& typeName) const {
    return legacyGetComponentByIndex(prefixedForLegacyLookup(typeName), 0);
}
// Each raw pointer in the component list becomes an owning one, so the returned vector is a
// snapshot: components in it stay alive for the script even if they leave the object later. An
// object without components gives an empty vector.
std::vector<std::shared_ptr<Component>> SceneObject::getAllComponentRefsScript() const {
    std::vector<std::shared_ptr<Component>> all;
    for (Component* component : getComponentList())
        all.push_back(std::static_pointer_cast<Component>(component->shared_from_this()));
    return all;
}

// Binds scene objects for scripts. Members whose names end in Script add checks, name prefixes or
// owning pointers; the rest call the engine method directly. A member added here should use such a
// wrapper if it needs any of these.
void SceneObject::bindScript(Scripting::Binder& binder) {
    using O = SceneObject;
    using ComponentRef = std::shared_ptr<Component>;
    using ObjectRef = std::shared_ptr<SceneObject>;
    binder.beginClass<O, Serialization::SerializableWithUID>("SceneObject", PUBLIC);
    binder.addExternalMethod(
        "getTransform", [](O& o) { return o.getTransformRefScript(); }, PUBLIC);
    binder.addProperty(
        "enabled", [](O& o) { return o.isUserEnabledScript(); },
        [](O& o, bool value) { o.setUserEnabledScript(value); }, PUBLIC);
    binder.addExternalMethod(
        "destroy", [](O& o) { o.destroy(); }, PUBLIC);
    binder.addProperty(
        "name", [](O& o) { return o.getNameScript(); },
        [](O& o, std::string value) { o.setNameScript(std::move(value)); }, PUBLIC);
    binder.addExternalMethod(
        "getChildrenCount", [](O& o) { return o.getChildrenCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getChild", [](O& o, uint32_t index) { return o.getChild(index); }, PUBLIC);
    // The type name is taken by value and goes to the wrapper untouched; the wrapper adds the
    // prefix, so the lambdas must not add one themselves.
    binder.addExternalMethod(
        "getComponent", [](O& o, std::string type) { return o.getComponentScript(type); }, PUBLIC);
    binder.addExternalMethod(
        "getComponents", [](O& o, std::string type) { return o.getComponentsScript(type); }, PUBLIC);
    binder.addExternalMethod(
        "getComponentCount", [](O& o, std::string type) { return o.getComponentCountScript(type); }, PUBLIC);
    binder.addExternalMethod(
        "getComponentByIndex",
        [](O& o, std::string type, uint32_t index) { return o.getComponentByIndexScript(type, index); }, PUBLIC);
    binder.addExternalMethod(
        "getFirstComponent", [](O& o, std::string type) { return o.getFirstComponentScript(type); }, PUBLIC);
    binder.addExternalMethod(
        "copyComponent",
        [](O& o, ComponentRef source) {
            // A copied component is made through makeForLens just like a created one, under its
            // own method name.
            return makeForLens(o.getScene(), "copyComponent", 0, [&] { return o.copyComponent(source); });
        },
        PUBLIC);
    binder.addExternalMethod(
        "createComponent", [](O& o, std::string type) { return o.createComponentScript(type); }, PUBLIC);
    binder.addExternalMethod(
        "setParent", [](O& o, ObjectRef parent) { o.setParentRefScript(parent); }, PUBLIC);
    binder.addExternalMethod(
        "getParent", [](O& o) { return o.getParentRefScript(); }, PUBLIC);
    binder.addExternalMethod(
        "hasParent", [](O& o) { return o.hasParent(); }, PUBLIC);
    binder.addExternalMethod(
        "removeParent", [](O& o) { o.removeParentScript(); }, PUBLIC);
    // INTERNAL, while attaching with the world transform kept, just below, is PUBLIC.
    binder.addExternalMethod(
        "removeParentPreserveWorldTransform", [](O& o) { o.removeParentPreserveWorldTransformScript(); }, INTERNAL);
    binder.addExternalMethod(
        "setParentPreserveWorldTransform",
        [](O& o, ObjectRef parent) { o.setParentPreserveWorldTransformRefScript(parent); }, PUBLIC);
    binder.addExternalMethod(
        "copyWholeHierarchy",
        [](O& o, ObjectRef source) {
            // The charge goes to the scene of the source, not of the object the method is called
            // on. It is passed by address, so it must stay a local that outlives the copy call.
            LensCopyCharge charge(lensOf(source), "copyWholeHierarchy");
            return o.copyWholeHierarchyShallow(source.get(), &charge);
        },
        PUBLIC);
    // The deep form of copyWholeHierarchy, with the same charging but an INTERNAL level. The
    // string given to the charge matches the script name, so keep the two in step when renaming.
    binder.addExternalMethod(
        "copyWholeHierarchyAndAssets",
        [](O& o, ObjectRef source) {
            LensCopyCharge charge(lensOf(source), "copyWholeHierarchyAndAssets");
            return o.copyWholeHierarchyDeep(source.get(), &charge);
        },
        INTERNAL);
    // Charged like the two hierarchy copies; the observer sees the objects made whichever copy is
    // chosen.
    binder.addExternalMethod(
        "copySceneObject",
        [](O& o, ObjectRef source) {
            LensCopyCharge charge(lensOf(source), "copySceneObject");
            return o.copySceneObject(source.get(), &charge);
        },
        PUBLIC);
    // These two speak of a layer as a single integer id, whereas the layer property below uses a
    // LayerSet object.
    binder.addExternalMethod(
        "getRenderLayer", [](O& o) { return o.getLayerId(); }, PUBLIC);
    binder.addExternalMethod(
        "setRenderLayer", [](O& o, int32_t id) { o.setLayerId(id); }, PUBLIC);
    // Assigning null fails with the argument error raised in setLayerScript().
    binder.addProperty(
        "layer", [](O& o) { return o.getLayerScript(); }, [](O& o, LayerRef layer) { o.setLayerScript(layer); },
        PUBLIC);
    binder.addExternalMethod(
        "getAllComponents", [](O& o) { return o.getAllComponentRefsScript(); }, PUBLIC);
    binder.endClass();
}

// The lambdas declare no return type, so results come back by value: a vector or matrix the script
// gets is a copy, and changing it does not move the object. Changes have to go back through a
// setter.
void Transform::bindScript(Scripting::Binder& binder) {
    using T = Transform;
    binder.beginClass<T, ScriptObject>("Transform", PUBLIC);
    binder.addExternalMethod(
        "getWorldTransform", [](T& t) { return t.getMatrix(); }, PUBLIC);
    binder.addExternalMethod(
        "getInvertedWorldTransform", [](T& t) { return t.getInvertedMatrix(); }, PUBLIC);
    binder.addExternalMethod(
        "getLocalPosition", [](T& t) { return t.getLocalPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getWorldPosition", [](T& t) { return t.getWorldPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getLocalRotation", [](T& t) { return t.getLocalRotation(); }, PUBLIC);
    binder.addExternalMethod(
        "getWorldRotation", [](T& t) { return t.getWorldRotation(); }, PUBLIC);
    binder.addExternalMethod(
        "getLocalScale", [](T& t) { return t.getLocalScale(); }, PUBLIC);
    binder.addExternalMethod(
        "getWorldScale", [](T& t) { return t.getWorldScale(); }, PUBLIC);
    // Setting a whole matrix is INTERNAL in both local and world space, while position, rotation
    // and scale have PUBLIC setters of their own.
    binder.addExternalMethod(
        "setLocalTransform", [](T& t, glm::mat4 m) { t.setLocalTransform(m); }, INTERNAL);
    binder.addExternalMethod(
        "setWorldTransform", [](T& t, glm::mat4 m) { t.setWorldTransform(m); }, INTERNAL);
    binder.addExternalMethod(
        "setLocalPosition", [](T& t, glm::vec3 v) { t.setLocalPosition(v); }, PUBLIC);
    binder.addExternalMethod(
        "setWorldPosition", [](T& t, glm::vec3 v) { t.setWorldPosition(v); }, PUBLIC);
    // Rotations cross the boundary as quaternions, not as Euler angles.
    binder.addExternalMethod(
        "setLocalRotation", [](T& t, glm::quat q) { t.setLocalRotation(q); }, PUBLIC);
    binder.addExternalMethod(
        "setWorldRotation", [](T& t, glm::quat q) { t.setWorldRotation(q); }, PUBLIC);
    binder.addExternalMethod(
        "setLocalScale", [](T& t, glm::vec3 v) { t.setLocalScale(v); }, PUBLIC);
    binder.addExternalMethod(
        "setWorldScale", [](T& t, glm::vec3 v) { t.setWorldScale(v); }, PUBLIC);
    binder.addExternalMethod(
        "getSceneObject", [](T& t) { return t.getSceneObjectRef(); }, PUBLIC);
    // addReadOnlyProperty takes the getter first and the name second, the reverse of addProperty.
    // These directions have no setter, so a script turns the object through its rotation instead.
    binder.addReadOnlyProperty([](T& t) { return t.forward(); }, "forward", PUBLIC);
    binder.addReadOnlyProperty([](T& t) { return t.back(); }, "back", PUBLIC);
    binder.addReadOnlyProperty([](T& t) { return t.up(); }, "up", PUBLIC);
    binder.addReadOnlyProperty([](T& t) { return t.down(); }, "down", PUBLIC);
    binder.addReadOnlyProperty([](T& t) { return t.left(); }, "left", PUBLIC);
    binder.addReadOnlyProperty([](T& t) { return t.right(); }, "right", PUBLIC);
    binder.endClass();
}

// Offers getters alone, so scripts can read a BasicTransform but have no bound way to change it.
void BasicTransform::bindScript(Scripting::Binder& binder) {
    using T = BasicTransform;
    binder.beginClass<T, ScriptObject>("BasicTransform", PUBLIC);
    binder.addExternalMethod(
        "getMatrix", [](T& t) { return t.getMatrix(); }, PUBLIC);
    binder.addExternalMethod(
        "getInvertedMatrix", [](T& t) { return t.getInvertedMatrix(); }, PUBLIC);
    binder.addExternalMethod(
        "getPosition", [](T& t) { return t.getPosition(); }, PUBLIC);
    binder.addExternalMethod(
        "getRotation", [](T& t) { return t.getRotation(); }, PUBLIC);
    binder.addExternalMethod(
        "getScale", [](T& t) { return t.getScale(); }, PUBLIC);
    binder.endClass();
}

// Binds the settings object and then the named values for its enum settings. Getters cast the enum
// to int32_t so scripts see plain numbers, while setters take the enum type itself; the last
// property is a plain bool and needs no cast.
void Infrastructure::SceneConfig::bindScript(Scripting::Binder& binder) {
    using C = SceneConfig;
    binder.beginClass<C, ScriptObject>("SceneConfig", INTERNAL);
    binder.addProperty(
        "mipmapGenStrategy", [](C& c) { return static_cast<int32_t>(c.mipmapGenStrategy); },
        [](C& c, MipmapGenStrategy v) { c.mipmapGenStrategy = v; }, INTERNAL);
    // Scripts know the values of this setting as FaceStretchBatchingStrategy, although the C++
    // enum is called FaceStretchBatchStrategy.
    binder.addProperty(
        "faceStretchBatchingStrategy", [](C& c) { return static_cast<int32_t>(c.faceStretchBatchingStrategy); },
        [](C& c, FaceStretchBatchStrategy v) { c.faceStretchBatchingStrategy = v; }, INTERNAL);
    binder.addProperty(
        "faceStretchAlgorithm", [](C& c) { return static_cast<int32_t>(c.faceStretchAlgorithm); },
        [](C& c, FaceStretchAlgorithm v) { c.faceStretchAlgorithm = v; }, INTERNAL);
    binder.addProperty(
        "renderTargetStrategy", [](C& c) { return static_cast<int32_t>(c.renderTargetStrategy); },
        [](C& c, RenderTargetStrategy v) { c.renderTargetStrategy = v; }, INTERNAL);
    binder.addProperty(
        "equalCameraOrderStrategy", [](C& c) { return static_cast<int32_t>(c.equalCameraOrderStrategy); },
        [](C& c, EqualCameraOrderStrategy v) { c.equalCameraOrderStrategy = v; }, INTERNAL);
    binder.addProperty(
        "enableDirtyOnlyRendering", [](C& c) { return c.enableDirtyOnlyRendering; },
        [](C& c, bool v) { c.enableDirtyOnlyRendering = v; }, INTERNAL);
    binder.endClass();

    struct Enumeration {
        const char* name;
        std::vector<std::pair<const char*, int32_t>> values;
    };
    // The numbers are written out here and not taken from the C++ enums, so renumbering an enum
    // means editing this table as well. With it, a script that assigns
    // SceneConfig.MipmapGenStrategy.AsyncPoll passes 2.
    const Enumeration enumerations[] = {
        {"MipmapGenStrategy", {{"Sync", 0}, {"AsyncWait", 1}, {"AsyncPoll", 2}}},
        {"FaceStretchBatchingStrategy",
         {{"EqualRenderOrders", 0}, {"NonEqualRenderOrders", 1}, {"UnifyWithLiquify", 2}}},
        {"FaceStretchAlgorithm", {{"OldStretchAlgorithm", 0}, {"NewStretchAlgorithm", 1}}},
        {"RenderTargetStrategy", {{"CameraInRenderTarget", 0}, {"RenderTargetInCamera", 1}}},
        {"EqualCameraOrderStrategy", {{"ByCameraOrder", 0}, {"ByRenderTargetOrder", 1}}},
    };
    // One scope per enumeration sits inside the SceneConfig scope. Each beginScope needs its
    // endScope, or the next enumeration would land inside the previous one.
    binder.beginScope("SceneConfig", INTERNAL);
    for (const auto& enumeration : enumerations) {
        binder.beginScope(enumeration.name, INTERNAL);
        for (const auto& [name, value] : enumeration.values)
            binder.addEnumValue(name, value, INTERNAL);
        binder.endScope();
    }
    binder.endScope();
}

// Binds the scene's own base first, then the clock functions, then the script classes listed in
// the built-in tables.
void Scene::bindScript(Scripting::Binder& binder) {
    ScriptObject::bindScript(binder);
    // Captures the scene by raw pointer, so these functions must not be called once the scene is
    // gone. With no clock set, time and delta both read as 0.
    binder.addNativeFunction(
        "getTime", [this] { return clock_ ? clock_->now() : 0.0f; }, PUBLIC);
    binder.addNativeFunction(
        "getDeltaTime", [this] { return clock_ ? clock_->delta() : 0.0f; }, PUBLIC);
    for (const auto& entry : builtInTables().scriptBindings()) {
        // A binding in the table wins; failing that, a plugged one is looked up by class name,
        // first the kind that takes the binder alone, then the kind that also takes this scene. A
        // class that matches none is passed over without an error.
        if (entry.bind)
            entry.bind(binder);
        else if (auto bind = pluggedScriptBinding(entry.className))
            bind(binder);
        else if (auto bindWithScene = pluggedSceneScriptBinding(entry.className))
            bindWithScene(binder, this);
    }
}

namespace {
// Duktape hides property keys that begin with the byte 0xFF from ordinary script code, so the
// message does not show up among the getter's properties.
constexpr const char* MISSING_LIBRARY_MESSAGE =
    "\xFF"
    "missingLibraryMessage";

// Throws the message kept on the getter; it holds only C values, as duk_error unwinds past it.
duk_ret_t throwMissingLibrary(duk_context* context) {
    // The running getter is fetched first because the message is stored as its property. The
    // message stays on the value stack while duk_error formats it, and "%s" keeps any percent sign
    // in it from being read as a format. duk_error does not return.
    duk_push_current_function(context);
    duk_get_prop_string(context, -1, MISSING_LIBRARY_MESSAGE);
    return duk_error(context, DUK_ERR_REFERENCE_ERROR, "%s", duk_get_string(context, -1));
}

// A global whose every read fails naming the library the program lacks; the object on top
// of the stack is the global object. A lens that never reads it runs as before.
void defineMissingLibraryGlobal(duk_context* context, const char* name, std::string_view library) {
    const std::string message = std::string(name) + " needs the library " + std::string(library) +
                                ", which this program does not link or did not initialise";
    // The stack grows to global, name, getter. The message is then set on the getter at -2 and
    // popped, which leaves the global object at -3 for duk_def_prop; that pops name and getter, so
    // the caller finds the global on top again.
    duk_push_string(context, name);
    duk_push_c_function(context, &throwMissingLibrary, 0);
    duk_push_lstring(context, message.data(), message.size());
    duk_put_prop_string(context, -2, MISSING_LIBRARY_MESSAGE);
    // HAVE_CONFIGURABLE without the matching CONFIGURABLE flag makes the property
    // non-configurable, so scripts cannot redefine or delete it. FORCE lets it replace a property
    // that is already there.
    duk_def_prop(context, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_FORCE);
}
}  // namespace

// Publishes the scene's systems to scripts as globals. The whole table is built first, then the
// entries the lens's level admits are defined on the global object, and last the runtime adds its
// own functions. Systems are looked up by name in systems_, so they have to be made before this
// runs.
void Scene::registerSystems(Scripting::Binder& binder) {
    struct GlobalObject {
        const char* name;
        int32_t visibility;
        std::shared_ptr<ScriptObject> object;
        // When not empty this outranks the object: the global becomes a getter that throws. It is
        // a view, so the text it refers to must last until the loop below has copied it into a
        // message.
        std::string_view missingLibrary = {};
    };
    // A system that is a script object, or holds one, is published (a held one shares its
    // holder's ownership); a system the scene does not make is null.
    const auto system = [this](std::string_view name) -> std::shared_ptr<ScriptObject> {
        for (const auto& entry : systems_)
            if (entry->systemName() == name) {
                // The held object is tried before the cast. The returned pointer refers to the
                // held object but owns the system around it, so a script that keeps the global
                // keeps the holder alive too.
                if (ScriptObject* held = entry->heldScriptObject())
                    return std::shared_ptr<ScriptObject>(entry, held);
                // The search ends at the first system of that name, so one that neither is nor
                // holds a script object gives null even if another shares its name.
                return std::dynamic_pointer_cast<ScriptObject>(entry);
            }
        return nullptr;
    };
    // The library a stand-in names for its system's global; empty where none stands in.
    const auto missingLibrary = [this](std::string_view name) -> std::string_view {
        // Asks the first system of the name, the same one the lookup above settles on, so object
        // and library describe the same entry.
        for (const auto& entry : systems_)
            if (entry->systemName() == name)
                return entry->missingLibrary();
        return {};
    };
    const ISceneRuntime& runtime = DiorelContext::runtime();
    // Debug rendering is supplied by the runtime and not looked up by name like the other systems.
    const std::shared_ptr<ScriptObject> debugRender = runtime.debugRender(*this);
    // Four entries name a missing library: userInfoSystem, multiplayerSystem, glyphLoader and
    // weatherSystem. For the rest an absent system is just a null object. objectTrackingSystem and
    // objectTracker2DSystem are two names for one system, and entries such as launchParams come
    // straight from the scene's members.
    const GlobalObject globals[] = {
        {"assetSystem", RESTRICTED, system("AssetSystem")},
        {"scene", PUBLIC, scriptScene_},
        {"touchSystem", PUBLIC, system("TouchDataProvider")},
        {"analyticsSystem", RESTRICTED, system("AnalyticsSystem")},
        {"persistentStorageSystem", PUBLIC, system("PersistentStorageSystem")},
        {"launchParams", PUBLIC, launchParams_},
        {"userInfoSystem", RESTRICTED, system("UserInfoSystem"), missingLibrary("UserInfoSystem")},
        {"deviceInfoSystem", PUBLIC, system("DeviceInfoSystem")},
        {"localizationSystem", PUBLIC, system("LocalizationSystem")},
        {"clientInterfaceSystem", RESTRICTED, system("ClientInterfaceSystem")},
        {"lensDataSystem", INTERNAL, system("LensDataSystem")},
        {"quorpablesSystem", INTERNAL, system("QuorpablesSystem")},
        {"quorRecordingSystem", INTERNAL, system("QuorRecordingSystem")},
        {"uriSystem", INTERNAL, system("UriSystem")},
        {"sceneIntelligenceSystem", INTERNAL, system("SceneIntelligenceSystem")},
        {"multiplayerSystem", INTERNAL, system("MultiplayerSystem"), missingLibrary("MultiplayerSystem")},
        {"hapticFeedbackSystem", INTERNAL, system("HapticFeedbackSystem")},
        {"friendSystem", INTERNAL, system("FriendSystem")},
        {"avatoonSystem", INTERNAL, system("AvatoonSystem")},
        {"experimentSystem", INTERNAL, system("ExperimentSystem")},
        {"sceneConfig", INTERNAL, sceneConfig_},
        {"drawingSystem2D", INTERNAL, system("DrawingSystem2D")},
        {"debugRenderSystem", INTERNAL, debugRender},
        {"objectTrackingSystem", INTERNAL, system("ObjectTrackingSystem")},
        {"objectTracker2DSystem", INTERNAL, system("ObjectTrackingSystem")},
        {"serializationSystem", INTERNAL, serializationSystem_},
        {"textInputSystem", INTERNAL, system("TextInputSystem")},
        {"freezeFrameSystem", INTERNAL, system("FreezeFrameSystem")},
        {"glyphLoader", INTERNAL, system("GlyphLoader"), missingLibrary("GlyphLoader")},
        {"userContextSystem", PUBLIC, system("UserContextSystem")},
        {"coreVersionChecks", INTERNAL, coreVersionChecks_},
        {"locationSystem", INTERNAL, system("LocationSystem")},
        {"weatherSystem", INTERNAL, system("WeatherSystem"), missingLibrary("WeatherSystem")},
    };
    // The scope "global" is the global object itself.
    duk_context* context = binder.getContext();
    for (const auto& global : globals) {
        // Tested before anything is defined, so a lens below the level gets neither the object nor
        // the getter that names the library.
        if (!binder.admitsMember(global.visibility))
            continue;
        // Both branches leave just the global object on the stack, and the pop below removes it,
        // so each pass ends at the depth it began with.
        duk_push_global_object(context);
        if (!global.missingLibrary.empty()) {
            defineMissingLibraryGlobal(context, global.name, global.missingLibrary);
        } else {
            // The push puts the object on top and duk_put_prop_string consumes it, with the global
            // object at -2 as the target.
            dukglue::detail::Pusher<std::shared_ptr<ScriptObject>>::push(context, global.object);
            duk_put_prop_string(context, -2, global.name);
        }
        duk_pop(context);
    }
    // Runs after the loop, so the globals admitted for this lens are already defined when the
    // runtime binds its functions.
    runtime.bindSceneFunctions(*this, binder);
}

}  // namespace BV::Diorel
