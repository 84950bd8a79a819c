/*
 * Builds a vec3 or a rotation from three optional float tracks held in children_. Reading fills
 * the slots through reference callbacks, setChildTrack fills them by hand, and copyChildrenInto
 * carries them to a copy. Evaluation goes through childValues, which samples the slots at one
 * time; the quaternion kind then turns the three numbers into a rotation.
 */
#include "Src/Diorel/Primitives/AnimationTrackComposite.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
// The position in both arrays is the child index, so their order has to stay in step: index 1 is
// stored under "y" and reported as "Y".
const Serialization::Key CHILD_KEYS[3] = {Serialization::Key("x"), Serialization::Key("y"), Serialization::Key("z")};
constexpr const char* CHILD_NAMES[3] = {"X", "Y", "Z"};
constexpr const char* FLOAT_TRACK = "Asset.FloatAnimationTrack";
// Used by getChildTrack for both composite kinds; the other index errors take their text from the
// virtual indexMessage(), whose wording differs between the classes.
constexpr const char* GET_INDEX_MESSAGE = "Child track index shoud be in range [0..2]";

// Negative values are refused here, before the casts to std::size_t would turn them into huge
// indices.
bool isChildIndex(int index) { return index >= 0 && index < 3; }
}  // namespace

template <typename T>
void CompositeAnimationTrack<T>::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // The callbacks hold a weak pointer, so a pending reference neither keeps this track alive nor
    // touches it once it is gone. The track must already be owned by a shared_ptr here, or lock()
    // yields null and the children stay empty.
    std::weak_ptr<Serialization::SerializableWithUID> self = this->weak_from_this();
    for (int i = 0; i < 3; ++i) {
        // Cleared before the callback is handed over, so a child it delivers is not wiped
        // afterwards and a second read keeps no old child.
        children_[static_cast<std::size_t>(i)] = nullptr;
        context->readGenericReference(CHILD_KEYS[i], [self, i](std::shared_ptr<Serialization::SerializableWithUID> o) {
            // A reference to anything but a float track leaves the child missing.
            if (auto track = std::dynamic_pointer_cast<CompositeAnimationTrack>(self.lock()))
                track->children_[static_cast<std::size_t>(i)] =
                    std::dynamic_pointer_cast<TypedAnimationTrack<float>>(o);
        });
    }
}

template <typename T>
void CompositeAnimationTrack<T>::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    for (int i = 0; i < 3; ++i) {
        const auto& child = children_[static_cast<std::size_t>(i)];
        // All three keys are written even when a child is missing; a null reference then goes out
        // under the general float track type, a present child under its own type name.
        context->writeReferenceGeneric(CHILD_KEYS[i],
                                       std::static_pointer_cast<Serialization::SerializableWithUID>(child),
                                       child ? child->getTypeName() : std::string_view(FLOAT_TRACK));
    }
}

// The longest child decides: durations 2, 5 and a missing child give 5, and no children at all
// give 0.
template <typename T>
float CompositeAnimationTrack<T>::getAnimationDuration() const {
    float duration = 0.0f;
    for (const auto& child : children_)
        if (child)
            duration = std::max(duration, child->getAnimationDuration());
    return duration;
}

template <typename T>
std::shared_ptr<AnimationTrack> CompositeAnimationTrack<T>::getChildTrack(int index) const {
    if (!isChildIndex(index))
        throw BV::Exception(GET_INDEX_MESSAGE);
    return children_[static_cast<std::size_t>(index)];
}

// The track is tested before the index, so a null track with index 7 reports the track error. The
// slot changes only after both tests pass, so a failed call leaves the old child in place.
// Composites yield vec3 or quat, so one can never become the child of another.
template <typename T>
void CompositeAnimationTrack<T>::setChildTrack(int index, const std::shared_ptr<AnimationTrack>& track) {
    auto child = std::dynamic_pointer_cast<TypedAnimationTrack<float>>(track);
    if (!child)
        throw BV::Exception("Child track should derive from FloatAnimationTrack and cannot be null");
    if (!isChildIndex(index))
        throw BV::Exception(indexMessage());
    children_[static_cast<std::size_t>(index)] = std::move(child);
}

template <typename T>
std::string CompositeAnimationTrack<T>::getChildTrackName(int index) const {
    if (!isChildIndex(index))
        throw BV::Exception(indexMessage());
    return CHILD_NAMES[index];
}

// Callable on a const track although the child's getValueForTime is not const, because constness
// does not reach through the shared_ptr.
template <typename T>
glm::vec3 CompositeAnimationTrack<T>::childValues(float time) const {
    glm::vec3 values(0.0f);
    for (int i = 0; i < 3; ++i)
        if (const auto& child = children_[static_cast<std::size_t>(i)])
            values[i] = child->getValueForTime(time);
    return values;
}

// Without a context the copy shares the child objects themselves, so editing a child's keys shows
// in both tracks. With one, a copied reference that is no float track leaves the slot empty.
template <typename T>
void CompositeAnimationTrack<T>::copyChildrenInto(CompositeAnimationTrack& copy,
                                                  Serialization::ReferenceSerializationContext* context) const {
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& child = children_[i];
        if (child && context)
            copy.children_[i] = std::dynamic_pointer_cast<TypedAnimationTrack<float>>(
                context->copyAssetReference(std::static_pointer_cast<Serialization::SerializableWithUID>(child)));
        else
            copy.children_[i] = child;
    }
}

// The member definitions live in this source file, so a composite over another value type needs
// its own line here to link.
template class CompositeAnimationTrack<glm::vec3>;
template class CompositeAnimationTrack<glm::quat>;

// Carries over the children only; the copy gets a fresh uid and is not given this track's name.
Asset* Vec3AnimationTrackXYZ::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Vec3AnimationTrackXYZ(getScene(), BV::uid());
    copyChildrenInto(*copy, context);
    return copy;
}

Asset* QuaternionAnimationTrackXYZEuler::copy(SceneObject*,
                                              Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new QuaternionAnimationTrackXYZEuler(getScene(), BV::uid());
    copyChildrenInto(*copy, context);
    return copy;
}

// Expands the product qz * qy * qx, which turns about X first, using half of each angle. For
// angles (0, 0, pi/2) the half angle is pi/4, so w and z are about 0.707 and x and y are 0. With
// every child missing the result is the identity, w = 1.
glm::quat QuaternionAnimationTrackXYZEuler::getValueForTime(float time) {
    const glm::vec3 half = childValues(time) * 0.5f;
    const float cx = std::cos(half.x), sx = std::sin(half.x);
    const float cy = std::cos(half.y), sy = std::sin(half.y);
    const float cz = std::cos(half.z), sz = std::sin(half.z);
    glm::quat q;
    q.w = cx * cy * cz + sx * sy * sz;
    q.x = sx * cy * cz - cx * sy * sz;
    q.y = cx * sy * cz + sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    return q;
}

}  // namespace BV::Diorel::Primitives
