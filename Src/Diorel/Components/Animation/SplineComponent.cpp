/*
 * Stores a list of points as one raw block of floats and measures the line through them. Writing
 * puts the length and count next to the block, but reading works out the count from the block's
 * size, so the points alone decide what is loaded.
 */
#include "Src/Diorel/Components/Animation/SplineComponent.h"

#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key SPLINE_LENGTH("splineLength");
constexpr Serialization::Key POINT_COUNT("pointCount");
constexpr Serialization::Key POINTS("points");
// Points are copied as raw memory in both directions, which relies on glm::vec3 being three packed
// floats.
constexpr std::size_t POINT_BYTES = 3 * sizeof(float);
}  // namespace

void SplineComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // Cleared ahead of the lookup, so a missing block throws with the list already empty.
    points_.clear();
    auto block = context->readBytes(POINTS);
    if (!block)
        throw Exception("Header '" + std::string(POINTS.name()) + "' is not found during deserialization");
    Serialization::ByteView bytes = *block;
    // Only whole points: a trailing part of one is dropped.
    if (bytes.length % POINT_BYTES != 0)
        BV_LOG_WARNING("Spline points block of %u bytes is not whole points: the last %u bytes are dropped",
                       bytes.length, static_cast<unsigned>(bytes.length % POINT_BYTES));
    // Integer division gives the whole points: 40 bytes make 3 points, and the last 4 bytes are
    // left out.
    points_.resize(bytes.length / POINT_BYTES);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!points_.empty())
        std::memcpy(points_.data(), bytes.data, points_.size() * POINT_BYTES);
}

void SplineComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeFloat(SPLINE_LENGTH, getLength());
    context->writeUInt32(POINT_COUNT, static_cast<uint32_t>(points_.size()));
    context->writeBytes(POINTS, points_.data(), static_cast<uint32_t>(points_.size() * POINT_BYTES));
}

float SplineComponent::getLength() const {
    float length = 0.0f;
    // Starts at the second point, so an empty list or a single point has length 0. The points
    // (0,0,0), (3,4,0) and (3,4,2) give 5 + 2 = 7.
    for (std::size_t i = 1; i < points_.size(); ++i)
        length += glm::distance(points_[i - 1], points_[i]);
    return length;
}

void SplineComponent::addPoints(const std::vector<glm::vec3>& points) {
    // The list must be long enough before the copy, which does not grow it. It never shrinks here:
    // two points given to a list of five replace the first two and leave the other three.
    if (points.size() > points_.size())
        points_.resize(points.size());
    std::copy(points.begin(), points.end(), points_.begin());
}

Component* SplineComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new SplineComponent(copyUid(context));
    registerCopy(target, clone);
    clone->points_ = points_;
    return clone;
}

void SplineComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<SplineComponent, Component>("SplineComponent", INTERNAL);
    // A new array of copies each call.
    binder.addExternalMethod(
        "getPoints", [](SplineComponent& spline) { return spline.getPoints(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
