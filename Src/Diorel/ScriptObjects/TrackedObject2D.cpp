/*
 * Exposes one object's id and label to scripts, together with the values of an optional record:
 * box, scale, depth, rotation, landmarks and directions. The getters for record data check for the
 * record first and return a fixed fallback when there is none. With a record present, a lookup by
 * name throws if the name is unknown.
 */
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"

#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel {

namespace {
// Returns a copy of the entry, so the result does not depend on the map's lifetime. The prefix
// ends in a space, and a missing "nose" reads "[TrackedObject2D] landmark nose not found".
template <typename Map>
typename Map::mapped_type lookUp(const Map& map, const std::string& name, const char* prefix) {
    const auto found = map.find(name);
    if (found == map.end())
        throw Exception(std::string(prefix) + name + " not found");
    return found->second;
}
}  // namespace

TrackedObject2D::TrackedObject2D(std::int32_t id, std::string label) : id_(id), label_(std::move(label)) {}

// Gives the copy a Record of its own; copying the pointer would let a change to one object's
// record show in the other.
TrackedObject2D::TrackedObject2D(const TrackedObject2D& other)
    : ScriptObject(other),
      record_(other.record_ ? std::make_shared<Record>(*other.record_) : nullptr),
      id_(other.id_),
      label_(other.label_) {}

TrackedObject2D::~TrackedObject2D() = default;

const TrackedObject2D::Events& TrackedObject2D::getEvents() const {
    if (record_)
        return record_->events;
    // The getter returns a reference, so the empty result must outlive the call. It is built once,
    // on first use, and shared by all objects without a record.
    static const Events NONE = [] {
        Events events;
        events.max_load_factor(1.0f);
        return events;
    }();
    return NONE;
}

glm::vec2 TrackedObject2D::getBoundingBoxCenter() const { return record_ ? record_->center : glm::vec2(0.0f); }

glm::vec2 TrackedObject2D::getBoundingBoxSize() const { return record_ ? record_->size : glm::vec2(0.0f); }

float TrackedObject2D::getScale() const { return record_ ? record_->scale : 0.0f; }

// Unlike size and scale, depth has a dedicated constant for the untracked case.
float TrackedObject2D::getDepth() const { return record_ ? record_->depth : TrackedObject2DConstants::UNTRACKED_DEPTH; }

glm::quat TrackedObject2D::getBoundingBoxRotation() const {
    // Without a record the result is the identity rotation, w = 1, not an all-zero quaternion.
    if (!record_)
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec4& q = record_->boundingBoxRotation;  // x, y, z, w
    // glm::quat takes w first while the record stores it last: a stored (0, 0, 0, 1) becomes
    // quat(1, 0, 0, 0), no rotation.
    return glm::quat(q.w, q.x, q.y, q.z);
}

// The name is checked only when a record exists; without one even an unknown name yields zero and
// nothing is thrown.
glm::vec2 TrackedObject2D::getLandmark(const std::string& name) const {
    return record_ ? lookUp(record_->landmarks, name, "[TrackedObject2D] landmark ") : glm::vec2(0.0f);
}

glm::vec3 TrackedObject2D::getRootRelative3dLandmark(const std::string& name) const {
    if (!record_)
        return glm::vec3(0.0f);
    // The stored value is multiplied by a constant on the way out, so callers must not scale it
    // again.
    return lookUp(record_->rootRelative3dLandmarks, name, "[TrackedObject2D] rootRelative3dLandmarks ") *
           TrackedObject2DConstants::ROOT_RELATIVE_SCALE;
}

glm::vec3 TrackedObject2D::getRotationVector(const std::string& name) const {
    return record_ ? lookUp(record_->directions, name, "[TrackedObject2D] rotationVector ") : glm::vec3(0.0f);
}

void TrackedObject2D::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using T = TrackedObject2D;
    binder.beginClass<T, ScriptObject>("TrackedObject2D", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getLabel(); }, "label", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getBoundingBoxSize(); }, "boundingBoxSize", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getBoundingBoxCenter(); }, "boundingBoxCenter", INTERNAL);
    // The script names of scale and depth carry a boundingBox prefix that the C++ getters lack.
    binder.addReadOnlyProperty([](T& o) { return o.getScale(); }, "boundingBoxScale", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getDepth(); }, "boundingBoxDepth", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getBoundingBoxRotation(); }, "boundingBoxRotation", INTERNAL);
    binder.addReadOnlyProperty([](T& o) { return o.getId(); }, "id", INTERNAL);
    binder.addExternalMethod(
        "isTracking", [](T& o) { return o.isTracking(); }, INTERNAL);
    // The three lookups are methods because they take a name, and an unknown one can throw out of
    // the call.
    binder.addExternalMethod(
        "getLandmark", [](T& o, std::string name) { return o.getLandmark(name); }, INTERNAL);
    binder.addExternalMethod(
        "getRootRelative3dLandmark", [](T& o, std::string name) { return o.getRootRelative3dLandmark(name); },
        INTERNAL);
    binder.addExternalMethod(
        "getRotationVector", [](T& o, std::string name) { return o.getRotationVector(name); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel
