/*
 * Keeps an enabled and an active flag for each manipulation type, along with limits for distance,
 * height and scale, and prepares two helpers: a touch component on the same object and a provider
 * for the frame object the manipulation refers to. A type is a number that indexes contexts_, and
 * files hold its name from TYPE_NAMES instead. onStart sets up both helpers, though the touch
 * component is also fetched on demand when it is needed earlier. Disabling a type clears its
 * active flag, and disabling the component clears them all.
 */
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key MIN_DISTANCE("mindist");
const Serialization::Key MAX_DISTANCE("maxdist");
const Serialization::Key MIN_SCALE("minscale");
const Serialization::Key MAX_SCALE("maxscale");
const Serialization::Key MIN_HEIGHT("minheight");
const Serialization::Key MAX_HEIGHT("maxheight");
const Serialization::Key ROTATION_SCALE("rotationscale");
const Serialization::Key CONTEXT_SWIVEL("contextswivel");
const Serialization::Key TYPES("manipulatetypes");

// The position is the type's number and the text its form in files. Reordering would change which
// type a name in a file enables.
constexpr std::array<const char*, ManipulateComponent::TYPE_COUNT> TYPE_NAMES{
    "scale", "swivel", "translatesurface", "translatesphericalwithdepthadjust", "translatevertical", "pan"};
constexpr const char* SURFACE_TYPE = "Component.Surface";
// The engine log names the component's place, the same in every build.
constexpr const char* LOG_SOURCE = "Src/Diorel/Components/ManipulateComponent";

// The reverse of TYPE_NAMES, built from it on first use so that the two cannot drift apart.
const std::unordered_map<std::string, int32_t>& nameToType() {
    static const auto TABLE = [] {
        std::unordered_map<std::string, int32_t> table;
        for (int32_t i = 0; i < ManipulateComponent::TYPE_COUNT; ++i)
            table.emplace(TYPE_NAMES[static_cast<std::size_t>(i)], i);
        return table;
    }();
    return TABLE;
}

std::string withSixDecimals(float value) { return NumberText::fixed(value); }
}  // namespace

int32_t ManipulateComponent::stringToType(const std::string& name) {
    auto found = nameToType().find(name);
    // Unknown names give -1, which typeToString answers with an empty string and context with an
    // exception.
    return found == nameToType().end() ? -1 : found->second;
}

std::string ManipulateComponent::typeToString(int32_t type) {
    if (type < 0 || type >= TYPE_COUNT)
        return {};
    return TYPE_NAMES[static_cast<std::size_t>(type)];
}

ManipulateComponent::Context& ManipulateComponent::context(int32_t type) {
    // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295 and fails like
    // any number that is too large.
    if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(TYPE_COUNT))
        throw Exception("ManipulateType error: unknown type");
    return contexts_[static_cast<std::size_t>(type)];
}

const ManipulateComponent::Context& ManipulateComponent::context(int32_t type) const {
    // Shares the range check with the non-const overload, which only selects an element and
    // changes nothing.
    return const_cast<ManipulateComponent*>(this)->context(type);
}

bool ManipulateComponent::isTypeActive(int32_t type) const { return context(type).state.active; }

bool ManipulateComponent::isTypeEnabled(int32_t type) const { return context(type).enabled; }

void ManipulateComponent::enableType(int32_t type, bool enabled) {
    Context& c = context(type);
    c.enabled = enabled;
    // A disabled type must not go on being reported by isAnyActive or getActiveTypes. Enabling
    // works the other way round only in part: it does not make the type active.
    if (!enabled)
        c.state.active = false;
}

void ManipulateComponent::setTypeActive(int32_t type, bool active) { context(type).state.active = active; }

bool ManipulateComponent::isAnyActive() const {
    for (const Context& c : contexts_)
        if (c.state.active)
            return true;
    return false;
}

void ManipulateComponent::getActiveTypes(std::vector<int32_t>& out) const {
    // Goes from the highest number down and appends without clearing, so earlier entries in the
    // list stay. With types 0 and 2 active, 2 is added first and then 0.
    for (int32_t type = TYPE_COUNT - 1; type >= 0; --type)
        if (contexts_[static_cast<std::size_t>(type)].state.active)
            out.push_back(type);
}

void ManipulateComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // Each absent key falls back to its widest setting: zero for the lower limits and NO_LIMIT for
    // the upper ones.
    minDistance_ = context->readFloat(MIN_DISTANCE, 0.0f);
    maxDistance_ = context->readFloat(MAX_DISTANCE, NO_LIMIT);
    minScale_ = context->readFloat(MIN_SCALE, 0.0f);
    maxScale_ = context->readFloat(MAX_SCALE, NO_LIMIT);
    minHeight_ = context->readFloat(MIN_HEIGHT, 0.0f);
    maxHeight_ = context->readFloat(MAX_HEIGHT, NO_LIMIT);
    rotationScale_ = context->readFloat(ROTATION_SCALE, 1.0f);
    contextualSwivel_ = context->readBool(CONTEXT_SWIVEL, false);
    std::vector<std::string> names;
    // A missing list is treated like an empty one and leaves all types disabled.
    if (context->hasValue(TYPES))
        names = context->readStringVec(TYPES);
    // The list names only the enabled types, so flags set earlier have to go first or they would
    // survive the read.
    for (Context& c : contexts_)
        c.enabled = false;
    for (const std::string& name : names) {
        const int32_t type = stringToType(name);
        // Only serialized names belong in the list; anything else fails the read.
        if (type < 0)
            throw std::out_of_range("unordered_map::at: key not found");
        // The parameter hides the method called context, hence the direct indexing; stringToType
        // has already kept the number in range. A repeated name just sets the flag again.
        contexts_[static_cast<std::size_t>(type)].enabled = true;
    }
}

void ManipulateComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeFloat(MIN_DISTANCE, minDistance_);
    context->writeFloat(MAX_DISTANCE, maxDistance_);
    context->writeFloat(MIN_SCALE, minScale_);
    context->writeFloat(MAX_SCALE, maxScale_);
    context->writeFloat(MIN_HEIGHT, minHeight_);
    context->writeFloat(MAX_HEIGHT, maxHeight_);
    context->writeFloat(ROTATION_SCALE, rotationScale_);
    context->writeBool(CONTEXT_SWIVEL, contextualSwivel_);
    std::vector<std::string> names;
    // Written from the highest number down: with types 0 and 1 enabled the list is "swivel",
    // "scale". The order carries no meaning for read.
    for (int32_t type = TYPE_COUNT - 1; type >= 0; --type)
        if (contexts_[static_cast<std::size_t>(type)].enabled)
            names.push_back(TYPE_NAMES[static_cast<std::size_t>(type)]);
    context->writeStringVec(TYPES, names);
}

Component* ManipulateComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ManipulateComponent(copyUid(context));
    registerCopy(target, copy);
    copy->contexts_ = contexts_;
    copy->touch_ = touch_;
    copy->minHeight_ = minHeight_;
    copy->maxHeight_ = maxHeight_;
    copy->minScale_ = minScale_;
    copy->maxScale_ = maxScale_;
    copy->minDistance_ = minDistance_;
    copy->maxDistance_ = maxDistance_;
    copy->rotationScale_ = rotationScale_;
    return copy;
}

std::string ManipulateComponent::toString() const {
    return Component::toString() + ", isContextualSwivel: " + (contextualSwivel_ ? "true" : "false") +
           ", minHeight: " + withSixDecimals(minHeight_) + ", maxHeight: " + withSixDecimals(maxHeight_) +
           ", minScale: " + withSixDecimals(minScale_) + ", maxScale: " + withSixDecimals(maxScale_) +
           ", minDistance: " + withSixDecimals(minDistance_) + ", maxDistance: " + withSixDecimals(maxDistance_) +
           ", rotationScale: " + withSixDecimals(rotationScale_);
}

void ManipulateComponent::onStart() {
    // Done at start, when the owner is needed both for the touch component and for the walk up its
    // parents.
    initializeTouchComponent();
    updateManipulateFrameProvider();
}

void ManipulateComponent::onDisabled() {
    // Only the active flags go. The enabled ones stay, so the component offers the same types when
    // it is switched on again.
    for (Context& c : contexts_)
        c.state.active = false;
}

// Gives up this component's share of the touch component; the owner is not asked to remove it.
void ManipulateComponent::onDestroy() { touch_.reset(); }

void ManipulateComponent::initializeTouchComponent() const {
    // Makes repeated calls harmless: once a touch component is held, nothing is searched or
    // created.
    if (touch_)
        return;
    SceneObject* owner = getOwner();
    if (!owner)
        throw Exception("Failed add TouchComponent");
    for (Component* component : owner->getComponentList())
        if (auto* touch = dynamic_cast<TouchComponent*>(component)) {
            // The dynamic_cast has proved the type, so a static cast is enough. shared_from_this
            // joins the existing ownership, where a new shared_ptr made from the raw pointer would
            // delete the component a second time.
            touch_ = std::static_pointer_cast<TouchComponent>(touch->shared_from_this());
            return;
        }
    // Reached only when the owner has no touch component. Creation goes through the type name and
    // yields a general component, so the cast also catches a result of another type.
    auto created = std::dynamic_pointer_cast<TouchComponent>(owner->createComponent(TouchComponent::typeNameString));
    if (!created)
        throw Exception("Failed add TouchComponent");
    created->setInternal(true);
    created->setEnabled(true);
    // Stored last, so a failed creation leaves touch_ empty and a later call tries again.
    touch_ = std::move(created);
    if (BV_LOG_IS_ON(LogType::INFO))
        BVLogF(true, LogType::INFO, LOG_SOURCE, __PRETTY_FUNCTION__, __LINE__, "TouchComponent internally added\n");
}

const std::shared_ptr<TouchComponent>& ManipulateComponent::safeGetTouch() const {
    // After this touch_ is set, since initializeTouchComponent either fills it or throws. Callers
    // may therefore use the result without a null test.
    if (!touch_)
        initializeTouchComponent();
    return touch_;
}

// The camera is handed to the touch component and not kept here. A call before onStart therefore
// finds or creates that component first, and throws if there is no owner.
void ManipulateComponent::setCamera(std::shared_ptr<Camera> camera) { safeGetTouch()->setCamera(std::move(camera)); }

void ManipulateComponent::updateManipulateFrameProvider() {
    SceneObject* owner = getOwner();
    SceneObject* frame = nullptr;
    // The walk begins at the owner itself and ends at the nearest object with a surface. The test
    // on frame in the loop condition is needed because the break only leaves the inner loop.
    for (SceneObject* object = owner; object && !frame; object = object->getParent())
        for (Component* component : object->getComponentList())
            if (component->isOfType(SURFACE_TYPE)) {
                frame = object;
                break;
            }
    // With no surface on the way up, the direct parent serves as the frame. For C under B under A,
    // a surface on A selects A and no surface at all selects B; a root object without one gets no
    // frame.
    if (!frame && owner)
        frame = owner->getParent();
    auto current = frameProvider_.getFrameObject();
    // An unchanged frame object keeps its provider, so calling this again does not replace it. No
    // frame before and none now also ends here.
    if (current.get() == frame)
        return;
    // The provider is given a shared pointer obtained from the object itself, or is reset to an
    // empty one when there is no frame.
    frameProvider_ = frame ? ManipulateFrameProvider(std::static_pointer_cast<SceneObject>(frame->shared_from_this()))
                           : ManipulateFrameProvider();
}

void ManipulateFrameIntersectResult::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<ManipulateFrameIntersectResult>("ManipulateFrameIntersectResult", PUBLIC);
    // Scripts can read a result through these two methods but are given no way to change one.
    binder.addMethod("getIntersectionPoint", &ManipulateFrameIntersectResult::getIntersectionPoint, PUBLIC);
    binder.addMethod("isValid", &ManipulateFrameIntersectResult::isValid, PUBLIC);
    binder.endClass();
}

void ManipulateComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = ManipulateComponent;
    binder.beginClass<Self, Component>("ManipulateComponent", PUBLIC);
    binder.addMethod("clampWorldPosition", &Self::clampWorldPosition, PUBLIC);
    binder.addMethod("intersectManipulateFrame", &Self::intersectManipulateFrame, PUBLIC);
    binder.addMethod("setCamera", &Self::setCamera, INTERNAL);
    // The type arrives as a plain number, and one outside the range throws in context.
    binder.addMethod("enableManipulateType", &Self::enableType, PUBLIC);
    binder.addMethod("isManipulateTypeEnabled", &Self::isTypeEnabled, PUBLIC);
    binder.addProperty("isContextualSwivel", &Self::getContextualSwivel, &Self::setContextualSwivel, PUBLIC);
    binder.addProperty("minHeight", &Self::getMinHeight, &Self::setMinHeight, PUBLIC);
    binder.addProperty("maxHeight", &Self::getMaxHeight, &Self::setMaxHeight, PUBLIC);
    binder.addProperty("minScale", &Self::getMinScale, &Self::setMinScale, PUBLIC);
    binder.addProperty("maxScale", &Self::getMaxScale, &Self::setMaxScale, PUBLIC);
    binder.addProperty("minDistance", &Self::getMinDistance, &Self::setMinDistance, PUBLIC);
    binder.addProperty("maxDistance", &Self::getMaxDistance, &Self::setMaxDistance, PUBLIC);
    binder.addProperty("rotationScale", &Self::getRotationScale, &Self::setRotationScale, PUBLIC);
    binder.endClass();

    binder.beginScope("ManipulateType", PUBLIC);
    // These values are what scripts pass to enableManipulateType and isManipulateTypeEnabled. The
    // last two are registered as INTERNAL, unlike the two methods that take them.
    binder.addEnumValue("Scale", Scale, PUBLIC);
    binder.addEnumValue("Swivel", Swivel, PUBLIC);
    binder.addEnumValue("Drag", Drag, PUBLIC);
    binder.addEnumValue("DragVertical", DragVertical, INTERNAL);
    binder.addEnumValue("Pan", Pan, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
