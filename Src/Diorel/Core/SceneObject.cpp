/*
 * Keeps the scene tree consistent while objects and components are attached, moved, switched on
 * and off, copied, saved and destroyed. Lists of children and components hold raw pointers; the
 * link behind an entry is a guard owned by the child or component, and releasing that guard takes
 * the entry out again. An object is constructed, given its scene through init(), and then linked
 * by setParent(), which also refreshes the transform and passes the enabled state down. Copying
 * first feeds uids into a reference context, then builds the copies, attaches them and finally
 * resolves references between them. Destruction works from the leaves up and ends by releasing the
 * scene registration.
 */
#include "Src/Diorel/Core/SceneObject.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/internal/TransformStorage.h"

namespace BV::Diorel {

namespace {
namespace Keys {
constexpr Serialization::Key UID("uid");
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key LAYER("layer");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key POSITION("position");
constexpr Serialization::Key ROTATION("rotation");
constexpr Serialization::Key SCALE("scale");
constexpr Serialization::Key SEGMENT_SCALE_COMPENSATE("segmentScaleCompensate", "segmentScaleComp");
constexpr Serialization::Key IS_USER_ENABLED("isuserenabled");
constexpr Serialization::Key COMPONENTS("components");
constexpr Serialization::Key CHILDREN("children");
}  // namespace Keys

// Without a current context the name comes back unchanged, so lookups by type keep working but
// aliases are not translated.
std::string resolveAlias(std::string_view name) {
    auto* context = DiorelContext::current();
    return std::string(context ? context->getFactory().resolveAlias(name) : name);
}

// Removes at most one entry, keeps the order of the rest and does nothing when the item is absent,
// so a guard can run after its entry has already gone.
template <typename T>
void eraseFirst(std::vector<T*>& list, T* item) {
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}
}  // namespace

// The transform is made together with the object, which is why the methods below use transform_
// without a null check.
SceneObject::SceneObject() : transform_(Detail::makeStoredTransform(this)) {}
SceneObject::SceneObject(const BV::uid& id) : SerializableWithUID(id), transform_(Detail::makeStoredTransform(this)) {}

SceneObject::~SceneObject() {
    parentRegistration_.reset();
    sceneRegistration_.reset();
    // Children and components that outlive this object must not keep links into it.
    for (SceneObject* child : std::vector<SceneObject*>(children_)) {
        // Releasing this handle runs the guard from makeChildLink(), which erases the child from
        // children_. The loop therefore walks a copy of the list.
        child->parentRegistration_.reset();
        child->parent_ = nullptr;
        child->transform_->detachFromParent();
    }
    transform_->setParentLink(nullptr);
    for (Component* component : std::vector<Component*>(components_))
        component->detachFromDeletedOwner();
}

// The threshold is exclusive: core version 76 gives false, 77 gives true. An object with no scene,
// before init() or after destruction, also answers false.
bool SceneObject::shouldUseWeakPtr() const {
    auto* checks = scene_ ? scene_->getCoreVersionChecks() : nullptr;
    return checks && checks->coreVersion > 76;
}

// Can succeed once in the object's life, since destruction does not clear initialized_. When it
// throws, the registration passed by value is released with the parameter.
void SceneObject::init(Scene* scene, Common::Detail::GuardPtr registration) {
    if (initialized_)
        throw Exception("SceneObject already initialized");
    initialized_ = true;
    scene_ = scene;
    sceneRegistration_ = std::move(registration);
}

void SceneObject::destroy() {
    if (destroyed_ || destroying_)
        return;
    // finishDestroy() gives up the scene registration, which may be the last thing keeping the
    // object alive. This reference holds it until the loop has ended. The object must already be
    // owned by a shared_ptr.
    auto keepAlive = std::static_pointer_cast<SceneObject>(shared_from_this());
    // Depth first without recursion: a lens file can nest objects arbitrarily deep.
    std::vector<std::shared_ptr<SceneObject>> stack{keepAlive};
    // Set before any callback can run, so a component that calls destroy() on this object again
    // returns at once.
    destroying_ = true;
    while (!stack.empty()) {
        SceneObject* current = stack.back().get();
        SceneObject* nextChild = nullptr;
        // The scan restarts from the front on each pass because finished children have left the
        // list. For A with children B and C, and D under B, the stack grows A, B, D and the
        // finishing order is D, B, C, A.
        for (SceneObject* child : current->children_) {
            if (!child->destroyed_ && !child->destroying_) {
                nextChild = child;
                break;
            }
        }
        if (nextChild) {
            // Marked before it is pushed, so neither a nested destroy() nor a later scan takes the
            // same child twice.
            nextChild->destroying_ = true;
            stack.push_back(std::static_pointer_cast<SceneObject>(nextChild->shared_from_this()));
            continue;
        }
        // Runs while the stack entry still owns the object; popping first could free what current
        // points to.
        current->finishDestroy();
        stack.pop_back();
    }
}

// Expects the subtree to have been handled by destroy(). Components go first, while the object
// still has its parent, its scene and its transform link; the links are cut afterwards.
void SceneObject::finishDestroy() {
    while (!components_.empty()) {
        // After destroy() this pointer is compared by address and not dereferenced, because the
        // component may no longer exist.
        Component* first = components_.front();
        first->destroy();
        // A component destroyed earlier may still be listed if its owner link survived.
        if (!components_.empty() && components_.front() == first)
            components_.erase(components_.begin());
    }
    // Children already destroyed leave the list through their own handles; a child that
    // refused destruction (already being destroyed elsewhere) is detached here.
    for (SceneObject* child : std::vector<SceneObject*>(children_)) {
        child->parentRegistration_.reset();
        child->parent_ = nullptr;
        child->transform_->detachFromParent();
    }
    // The guard holds a raw pointer to the parent, so it has to be released while the parent is
    // still alive.
    parentRegistration_.reset();
    // The parent may go before this object: neither it nor the transform keeps a link.
    parent_ = nullptr;
    transform_->detachFromParent();
    sceneRegistration_.reset();
    scene_ = nullptr;
    // Set at the end, so during the teardown isDestroyed() still reports false while destroying_
    // blocks repeated entry.
    destroyed_ = true;
    destroying_ = false;
}

// Updates the object list and the transform's own child list together; they must hold the same
// children. The returned guard reverses both. It captures raw pointers to parent and child, so it
// must be released before either is gone, which the destructor ensures from both sides. The
// child's parent_ is not touched here.
Common::Detail::GuardPtr SceneObject::makeChildLink(SceneObject* child) {
    children_.push_back(child);
    transform_->children_.push_back(child->transform_.get());
    transform_->setHasChildren(true);
    return Common::Detail::makeGuard([parent = this, child] {
        eraseFirst(parent->children_, child);
        eraseFirst(parent->transform_->children_, child->transform_.get());
        // Recomputed from the list rather than cleared, since other children may remain.
        parent->transform_->setHasChildren(!parent->transform_->children_.empty());
    });
}

Common::Detail::GuardPtr SceneObject::registerChild(SceneObject* child) { return makeChildLink(child); }

// Climbs from the other object towards the root, so the cost is the depth of that object and not
// the size of this subtree. A null argument gives false.
bool SceneObject::isChildOrSelf(const SceneObject* other) const {
    for (const SceneObject* at = other; at; at = at->parent_)
        if (at == this)
            return true;
    return false;
}

// Moves the object to the end of the new parent's child list. Passing the current parent returns
// early, so it neither reorders the siblings nor refreshes anything. The cycle check comes before
// any change, so a refused parent leaves the tree as it was.
void SceneObject::setParent(SceneObject* newParent, bool keepWorldTransform) {
    if (newParent == parent_)
        return;
    if (newParent) {
        // Without children this object is only its own descendant: no walk up a deep chain.
        if (children_.empty() ? newParent == this : isChildOrSelf(newParent))
            throw Exception("SceneObject: Could not set itself or a child as a parent.");
        // The new link is made before the assignment below releases the old one, which removes the
        // object from the former parent's lists.
        auto link = newParent->makeChildLink(this);
        parentRegistration_ = std::move(link);
    } else {
        parentRegistration_.reset();
    }
    // Must be read before the transform gets its new parent, otherwise the old world placement is
    // lost. Example without rotation or scale: local x 1 under a parent at 5 is world x 6. Under a
    // new parent at 10, keeping the world transform makes local x -4; not keeping it leaves local
    // x 1 and moves the object to world x 11.
    glm::mat4 world = transform_->getMatrix();
    parent_ = newParent;
    transform_->setParentLink(newParent ? newParent->transform_.get() : nullptr);
    if (keepWorldTransform)
        transform_->setWorldTransform(world);
    onParentChanged();
}

void SceneObject::onParentChanged() {
    transform_->setDirty();
    // An object without a parent counts as having an enabled one, so detaching from a disabled
    // parent can switch it on.
    setParentEnabled(parent_ ? parent_->isEnabledInHierarchy() : true);
}

// When one of the object's own flags is off, its effective state is false before and after, so the
// value is stored without notifying anyone. It takes effect once the object's own flags are both
// on.
void SceneObject::setParentEnabled(bool value) {
    if (systemEnabled_ && userEnabled_) {
        bool old = parentEnabled_;
        parentEnabled_ = value;
        if (old != value)
            onEnabledChanged();
    } else {
        parentEnabled_ = value;
    }
}

void SceneObject::setSystemEnabled(bool value) {
    if (value == systemEnabled_)
        return;
    // Compares the effective state and not the flag. With a disabled parent, turning this flag on
    // leaves the result false and nothing below is notified.
    bool before = isEnabledInHierarchy();
    systemEnabled_ = value;
    if (before != isEnabledInHierarchy())
        onEnabledChanged();
}

void SceneObject::setUserEnabled(bool value) {
    if (value == userEnabled_)
        return;
    bool before = isEnabledInHierarchy();
    userEnabled_ = value;
    if (before != isEnabledInHierarchy())
        onEnabledChanged();
}

void SceneObject::notifyComponents(bool enabled) {
    // Uses an index and rereads the size because setOwnerEnabled() may change components_, which
    // would invalidate iterators.
    for (std::size_t i = 0; i < components_.size(); ++i)
        components_[i]->setOwnerEnabled(enabled);
}

// Call it after the flags have changed; it reads the new effective state and spreads it. A subtree
// is entered only where the effective state of its root really changes.
void SceneObject::onEnabledChanged() {
    // Components of an object hear before anything below it; children in order, depth
    // first, without recursion.
    struct Frame {
        SceneObject* object;
        std::size_t nextChild;
        bool enabled;
    };
    bool enabled = isEnabledInHierarchy();
    notifyComponents(enabled);
    std::vector<Frame> stack{{this, 0, enabled}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // The size is read again on each visit, so children added or removed by callbacks do not
        // push the index past the end.
        if (frame.nextChild >= frame.object->children_.size()) {
            stack.pop_back();
            continue;
        }
        SceneObject* child = frame.object->children_[frame.nextChild++];
        bool value = frame.enabled;
        // A child with one of its own flags off shields its subtree: its effective state stays
        // false, so its descendants already hold the right parentEnabled_ and only the child's own
        // value is updated.
        if (child->systemEnabled_ && child->userEnabled_) {
            bool old = child->parentEnabled_;
            child->parentEnabled_ = value;
            if (old != value) {
                bool childEnabled = child->isEnabledInHierarchy();
                child->notifyComponents(childEnabled);
                // The push may reallocate the stack and leave the frame reference dangling, so
                // this has to remain the last step of the pass.
                stack.push_back({child, 0, childEnabled});
            }
        } else {
            child->parentEnabled_ = value;
        }
    }
}

void SceneObject::initComponent(const std::shared_ptr<Component>& component) {
    components_.push_back(component.get());
    Component* remembered = nullptr;
    // Only the first screen transform is remembered. A second one is listed like other components,
    // and it does not take over when the remembered one leaves; the slot then stays empty until
    // another is attached.
    if (component && !screenTransform_ && component->isOfType("Component.ScreenTransform")) {
        screenTransform_ = component.get();
        remembered = component.get();
    }
    // The guard clears screenTransform_ only if it belongs to the component being removed, so
    // removing a different screen transform leaves the remembered pointer alone.
    auto link = Common::Detail::makeGuard([owner = this, entry = component.get(), remembered] {
        auto found = std::find(owner->components_.begin(), owner->components_.end(), entry);
        if (found != owner->components_.end())
            owner->components_.erase(found);
        if (remembered && owner->screenTransform_ == remembered)
            owner->screenTransform_ = nullptr;
    });
    Common::Detail::GuardPtr sceneLink = scene_ ? scene_->registerComponent(component) : nullptr;
    auto combined = std::make_unique<Common::Detail::MultiGuard>(std::move(link), std::move(sceneLink));
    // The component takes both undo actions, the owner's list entry and the scene registration, so
    // they are released together from its side.
    component->initComponent(this, std::move(combined));
}

void SceneObject::addComponent(const std::shared_ptr<Component>& component) {
    initComponent(component);
    // Awake comes after linking, so the component already has its owner and its list entry when
    // its own start code runs.
    component->awake();
}

std::shared_ptr<Component> SceneObject::createComponent(std::string_view typeName) {
    BV::uid id;
    // Creation needs the factory, so a missing context is an error here, unlike in resolveAlias(),
    // which falls back to the plain name.
    auto* context = DiorelContext::current();
    if (!context)
        throw Exception("DiorelContext cannot be nullptr.");
    std::shared_ptr<Component> component(context->getFactory().create<Component>(typeName, scene_, id));
    initComponent(component);
    component->awake();
    return component;
}

// Appends without clearing the output, so results from several objects can be gathered in one
// list. Without the filter, destroyed components that are still listed are included. The pointers
// carry no ownership.
void SceneObject::appendComponents(std::vector<Component*>& out, bool onlyEnabled) const {
    for (Component* component : components_)
        if (!onlyEnabled || (!component->isDestroyed() && component->isEnabled()))
            out.push_back(component);
}

void SceneObject::visitAllComponents(Components::IComponentVisitor* visitor) const {
    // Works on a copy of the list because a visitor may change it; a component attached during the
    // visit is not seen in this pass.
    for (Component* component : std::vector<Component*>(components_))
        component->visit(visitor);
}

std::shared_ptr<Component> SceneObject::getComponentByName(const std::string& name) const {
    for (Component* component : components_)
        if (component->getName() == name)
            return std::static_pointer_cast<Component>(component->shared_from_this());
    return nullptr;
}

// Returns the first match in attachment order, or null. Matching uses isOfType(), which can accept
// more names than the exact type, while the legacy lookups below compare getTypeName().
std::shared_ptr<Component> SceneObject::getComponent(std::string_view typeName) const {
    std::string resolved = resolveAlias(typeName);
    for (Component* component : components_)
        if (component->isOfType(resolved))
            return std::static_pointer_cast<Component>(component->shared_from_this());
    return nullptr;
}

std::vector<std::shared_ptr<Component>> SceneObject::getComponents(std::string_view typeName) const {
    std::string resolved = resolveAlias(typeName);
    std::vector<std::shared_ptr<Component>> result;
    for (Component* component : components_)
        if (component->isOfType(resolved))
            result.push_back(std::static_pointer_cast<Component>(component->shared_from_this()));
    return result;
}

uint32_t SceneObject::legacyGetComponentCount(std::string_view typeName) const {
    std::string resolved = resolveAlias(typeName);
    // An empty name means no filter: for components X, Y, X it counts 3, while the name X counts
    // 2.
    if (resolved.empty())
        return static_cast<uint32_t>(components_.size());
    return static_cast<uint32_t>(std::count_if(components_.begin(), components_.end(),
                                               [&](Component* c) { return c->getTypeName() == resolved; }));
}

std::shared_ptr<Component> SceneObject::legacyGetComponentByIndex(std::string_view typeName, uint32_t index) const {
    std::string resolved = resolveAlias(typeName);
    uint32_t seen = 0;
    for (Component* component : components_) {
        if (!resolved.empty() && component->getTypeName() != resolved)
            continue;
        // The index counts matching components, not list positions. With X, Y, X and the name X,
        // index 1 returns the third entry and index 2 throws.
        if (seen++ == index)
            return std::static_pointer_cast<Component>(component->shared_from_this());
    }
    // A 32-bit value has at most 10 digits, so the buffer suffices. to_chars writes no terminator,
    // hence the string is built from the range.
    char digits[16];
    auto stop = std::to_chars(digits, digits + sizeof(digits), index).ptr;
    throw Exception("No component at index: " + std::string(digits, stop));
}

std::shared_ptr<SceneObject> SceneObject::getChild(uint32_t index) const {
    if (index >= children_.size())
        throw Exception("getChild: index > children.size()");
    return std::static_pointer_cast<SceneObject>(children_[index]->shared_from_this());
}

// Reports the lowest set bit of the mask: bits 2 and 3 set give 2. An empty mask gives 0, the same
// answer as a mask with bit 0 set.
int SceneObject::getLayerId() const {
    for (int bit = 0; bit < 32; ++bit)
        if (layer_ & (uint32_t{1} << bit))
            return bit;
    return 0;
}

// Replaces the whole mask, so earlier membership in other layers is lost.
void SceneObject::setLayerId(int id) { layer_ = Layer::fromId(id).bits(); }

void SceneObject::throwInvalidState() const {
    if (!initialized_)
        throw Exception("SceneObject has not yet been initialized");
    // Tested before the scene, because destruction also clears scene_ and would otherwise be
    // reported as a missing attachment.
    if (destroyed_)
        throw Exception("SceneObject has been destroyed");
    if (!scene_)
        throw Exception("SceneObject must first be attached to the scene");
}

std::weak_ptr<Transform> SceneObject::getTransformRefScript() const {
    throwInvalidState();
    return transform_;
}

std::shared_ptr<Component> SceneObject::copyComponent(const std::shared_ptr<Component>& source) {
    return copyComponentWithContext(source.get(), nullptr);
}

std::shared_ptr<Component> SceneObject::copyComponentWithContext(
    Component* source, Serialization::ReferenceSerializationContext* context) {
    if (!source)
        throw Exception("SceneObject::copyComponent component is null");
    Component* copy = source->copy(this, context);
    if (!copy)
        throw Exception("You probably forgot to override copy method in your component");
    auto component = std::static_pointer_cast<Component>(copy->shared_from_this());
    // Maps the source's uid to the copy, so that resolveReferences() can later redirect references
    // to it. A single copy made without a context skips this.
    if (context)
        context->registerReference(source->getUid(), component);
    component->awake();
    return component;
}

// The context must not be null and should already have received the uids of what is being copied.
// The copy is created in this object's own scene and is returned without a parent.
SceneObject* SceneObject::copyInternal(Serialization::ReferenceSerializationContext* context, bool withChildren) {
    if (!scene_)
        throw Exception("SceneObject must first be attached to the scene");
    auto copy = scene_->addSceneObject(context->getNewUid(getUid()), name_);
    context->registerReference(getUid(), copy);
    // The flags are written directly, without notifications, because the copy has no components or
    // children yet. parentEnabled_ is not copied; setParent() derives it from the new parent.
    copy->userEnabled_ = userEnabled_;
    copy->systemEnabled_ = systemEnabled_;
    copy->transform_->setLocalScale(transform_->getLocalScale());
    copy->transform_->setLocalPosition(transform_->getLocalPosition());
    copy->transform_->setLocalRotation(transform_->getLocalRotation());
    copy->layer_ = layer_;
    // Snapshots: a copy made under its own source must not copy itself.
    for (Component* component : std::vector<Component*>(components_))
        copy->copyComponentWithContext(component, context);
    if (withChildren) {
        for (SceneObject* child : std::vector<SceneObject*>(children_)) {
            SceneObject* childCopy = child->copyInternal(context, true);
            // Keeps the local values just copied, so the child sits relative to its copied parent
            // as the original does to its own.
            childCopy->setParent(copy.get(), false);
        }
    }
    return copy.get();
}

namespace {
// The scene objects and components of the object (and of its subtree).
std::size_t copiedCount(const SceneObject& object, bool withChildren) {
    // Example: an object with 2 components and one child with 3 components gives 1 + 2 + 1 + 3 = 7
    // with children, or 3 without.
    std::size_t count = 1 + object.getComponentList().size();
    if (withChildren)
        for (const SceneObject* child : object.getChildren())
            count += copiedCount(*child, true);
    return count;
}

void reportMade(SceneObject& copy, SceneObject::CopyObserver& observer) {
    observer.made(copy);
    for (Component* component : copy.getComponentList())
        observer.made(*component);
    for (SceneObject* child : copy.getChildren())
        reportMade(*child, observer);
}
}  // namespace

std::shared_ptr<SceneObject> SceneObject::copyWholeHierarchy(SceneObject* source, bool copyAssets,
                                                             CopyObserver* observer) {
    if (!source)
        throw Exception("SceneObject::copyWholeHierarchy: Scene object is null");
    if (source->isDestroyed())
        throw Exception("SceneObject::copyWholeHierarchy: Scene object has been destroyed");
    Serialization::ReferenceSerializationContext context(scene_, copyAssets);
    // Nothing is saved here: writing into the reference context shows it the uids and references
    // of the subtree before any copy exists. The asset count below depends on this pass.
    source->write(&context);
    if (observer)
        observer->beforeMaking(copiedCount(*source, true) + (copyAssets ? context.getReferencedAssetCount() : 0));
    auto copy = std::static_pointer_cast<SceneObject>(source->copyInternal(&context, true)->shared_from_this());
    copy->setParent(this, false);
    // Has to wait until the whole subtree is copied, since an early component may refer to an
    // object that was copied after it.
    context.resolveReferences();
    if (observer) {
        reportMade(*copy, *observer);
        context.forEachAssetCopy([observer](Serialization::SerializableWithUID& asset) { observer->made(asset); });
    }
    return copy;
}

std::shared_ptr<SceneObject> SceneObject::copySceneObject(SceneObject* source, CopyObserver* observer) {
    if (!source)
        throw Exception("SceneObject::copySceneObject: Scene object is null");
    if (source->isDestroyed())
        throw Exception("SceneObject::copySceneObject: Scene object has been destroyed");
    Serialization::ReferenceSerializationContext context(scene_, false);
    // The uids are handed over one by one instead of through write(), which would also bring in
    // the children. References to those children therefore keep their original targets.
    context.writeUid(Keys::UID, source->getUid());
    for (Component* component : source->components_)
        context.writeUid(Keys::UID, component->getUid());
    if (observer)
        observer->beforeMaking(copiedCount(*source, false));
    auto copy = std::static_pointer_cast<SceneObject>(source->copyInternal(&context, false)->shared_from_this());
    copy->setParent(this, false);
    context.resolveReferences();
    if (observer)
        reportMade(*copy, *observer);
    return copy;
}

void SceneObject::read(Serialization::IDeserializationContext* context) {
    // A missing layer keeps the present mask, whereas a missing name, position, rotation or scale
    // is reset to its default.
    if (context->hasValue(Keys::LAYER))
        layer_ = context->readUInt32(Keys::LAYER);
    name_ = context->readString(Keys::NAME, std::string());
    transform_->setLocalPosition(context->readVec3f(Keys::POSITION, glm::vec3(0.0f)));
    // The glm constructor takes w first, so 1, 0, 0, 0 is the identity rotation. It also replaces
    // a rotation with a nan or infinite part, which would otherwise spread through the matrices of
    // the subtree.
    glm::quat rotation = context->readQuaternion(Keys::ROTATION, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (!std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) ||
        !std::isfinite(rotation.w)) {
        BV_LOG_WARNING("Scene object %s have serialized rotation with nan or inf\n", name_.c_str());
        rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    transform_->setLocalRotation(rotation);
    glm::vec3 scale = context->readVec3f(Keys::SCALE, glm::vec3(1.0f));
    if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z)) {
        BV_LOG_WARNING("Scene object %s have serialized scale with nan or inf\n", name_.c_str());
        scale = glm::vec3(1.0f);
    }
    transform_->setLocalScale(scale);
    transform_->setSegmentScaleCompensateDirect(context->readBool(Keys::SEGMENT_SCALE_COMPENSATE, false));
    userEnabled_ = context->readBool(Keys::IS_USER_ENABLED, true);
    if (context->hasValue(Keys::COMPONENTS)) {
        context->begin(Keys::COMPONENTS);
        int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            // The owner is passed along for components, while children below get null and are
            // attached through setParent(). An entry of another type casts to null and is skipped.
            auto component = std::dynamic_pointer_cast<Component>(context->deserializeSerializable(this));
            // Closes the entry before the component wakes and whatever the cast gave, which keeps
            // begin and end calls paired.
            context->end();
            if (component)
                component->awake();
        }
        context->end();
    }
    if (context->hasValue(Keys::CHILDREN)) {
        context->begin(Keys::CHILDREN);
        int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            auto child = std::dynamic_pointer_cast<SceneObject>(context->deserializeSerializable(nullptr));
            context->end();
            if (child)
                child->setParent(this, false);
        }
        context->end();
    }
}

// Only the user flag is stored: the parent flag is derived again when read() attaches the
// children, and the system flag is left out.
void SceneObject::write(Serialization::ISerializationContext* context) {
    context->writeUid(Keys::UID, getUid());
    context->writeString(Keys::TYPE, getTypeName());
    context->writeUInt32(Keys::LAYER, layer_);
    context->writeString(Keys::NAME, name_);
    context->writeVec3f(Keys::POSITION, transform_->getLocalPosition());
    context->writeQuaternion(Keys::ROTATION, transform_->getLocalRotation());
    context->writeVec3f(Keys::SCALE, transform_->getLocalScale());
    context->writeBool(Keys::SEGMENT_SCALE_COMPENSATE, transform_->getSegmentScaleCompensate());
    context->writeBool(Keys::IS_USER_ENABLED, userEnabled_);
    // Empty lists are omitted altogether; read() tests for the key before opening it.
    if (!components_.empty()) {
        context->begin(Keys::COMPONENTS);
        for (Component* component : components_) {
            // Skipped before begin(), so no empty entry is left in the list.
            if (component->doNotSave())
                continue;
            context->begin();
            component->write(context);
            context->end();
        }
        context->end();
    }
    if (!children_.empty()) {
        context->begin(Keys::CHILDREN);
        for (SceneObject* child : children_) {
            context->begin();
            child->write(context);
            context->end();
        }
        context->end();
    }
}

}  // namespace BV::Diorel
