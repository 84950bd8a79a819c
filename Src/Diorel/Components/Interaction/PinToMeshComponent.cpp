/*
 * Finds the triangle of the target mesh whose texture coordinates contain pinUV_, caches its index
 * and barycentric weights, and turns them into a world position and, for PositionAndDirection, a
 * rotation. onLateUpdate first calls updatePoint, which runs search when no triangle is cached or
 * the target's provider or mesh has changed. read, setPinUV and setPreferredPinUVLayerIndex drop
 * the cache through invalidate, so the next update searches again. Target, provider and mesh are
 * held weakly, so the pin does not keep them alive.
 */
#include "Src/Diorel/Components/Interaction/PinToMeshComponent.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr float EPSILON = 1.1920929e-7f;
constexpr float DEGREES = 0.017453292f;
constexpr uint32_t LAYER_COUNT = 4;
constexpr Serialization::Key PIN_UV("pinUV");
constexpr Serialization::Key ORIENTATION("orientation");
constexpr Serialization::Key USE_INTERPOLATED_NORMAL("useInterpolatedVertexNormal");
constexpr Serialization::Key TARGET("target");
constexpr Serialization::Key OFFSET_POSITION("offsetPos");
constexpr Serialization::Key OFFSET_ROTATION("offsetRot");
constexpr Serialization::Key FACE_INDEX("preferredPinFaceIndex");
// Older files spell it so; and the layer key is spelled so in both directions.
constexpr Serialization::Key OLD_FACE_INDEX("preferedPinFaceIndex");
constexpr Serialization::Key LAYER_INDEX("preferedPinUVLayerIndex");
// This table and the next are inverses, one for read and one for write: a new orientation needs an
// entry in both.
const Serialization::EnumNames ORIENTATION_NAMES = {{"OnlyPosition", 0}, {"PositionAndDirection", 1}};
const Serialization::EnumValueNames ORIENTATION_VALUE_NAMES = {{0, "OnlyPosition"}, {1, "PositionAndDirection"}};
const Primitives::PredefinedAttribute UV_SETS[LAYER_COUNT] = {
    Primitives::PredefinedAttribute::Texture0, Primitives::PredefinedAttribute::Texture1,
    Primitives::PredefinedAttribute::Texture2, Primitives::PredefinedAttribute::Texture3};

// A layer outside the four sets reads as the automatic search.
uint32_t usableLayer(uint32_t layer) {
    // Layers 0 to 3 and AUTOMATIC_LAYER pass unchanged; 4, for example, is logged and becomes
    // AUTOMATIC_LAYER, so search can index UV_SETS without a check.
    if (layer < LAYER_COUNT || layer == PinToMeshComponent::AUTOMATIC_LAYER)
        return layer;
    BV_LOG_WARNING("PinToMesh: UV layer %u does not exist: the layers are searched in turn", layer);
    return PinToMeshComponent::AUTOMATIC_LAYER;
}

// A unit vector across `n` (for a tangent that lies along the normal).
glm::vec3 across(const glm::vec3& n) {
    // The axis must not be parallel to n, or the difference below would have no length to
    // normalize. For n = (1, 0, 0) the y axis is taken and returned as it is.
    glm::vec3 axis = std::abs(n.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    return glm::normalize(axis - n * glm::dot(n, axis));
}

glm::quat eulerDegrees(const glm::vec3& degrees) {
    // Quaternions use half angles. The product turns about x first, then y, then z; (0, 90, 0)
    // gives about w = 0.707, y = 0.707 and zero for x and z.
    glm::vec3 h = degrees * DEGREES * 0.5f;
    float cx = std::cos(h.x), sx = std::sin(h.x), cy = std::cos(h.y), sy = std::sin(h.y), cz = std::cos(h.z),
          sz = std::sin(h.z);
    return glm::quat(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                     cx * cy * sz - sx * sy * cz);
}
}  // namespace

// Resetting the index is enough: onLateUpdate returns on -1 before it reads the old weights.
void PinToMeshComponent::invalidate() { cachedTriangle_ = -1; }

void PinToMeshComponent::setPinUV(const glm::vec2& uv) {
    pinUV_ = uv;
    invalidate();
}

void PinToMeshComponent::setPreferredPinUVLayerIndex(uint32_t layer) {
    preferredLayer_ = usableLayer(layer);
    invalidate();
    // The automatic search starts again from the first set, not from the one that matched last.
    layerCursor_ = 0;
}

void PinToMeshComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    pinUV_ = context->readVec2f(PIN_UV);
    orientation_ = context->readEnum(ORIENTATION, OnlyPosition, ORIENTATION_NAMES);
    useInterpolatedVertexNormal_ = context->readBool(USE_INTERPOLATED_NORMAL, true);
    // An object that is not a BaseMeshVisual casts to null, which leaves the pin without a target
    // and its transform untouched.
    context->readGenericReference(TARGET, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        target_ = std::dynamic_pointer_cast<BaseMeshVisual>(object);
    });
    offsetPosition_ = context->readVec3f(OFFSET_POSITION, glm::vec3(0.0f));
    offsetRotation_ = context->readVec3f(OFFSET_ROTATION, glm::vec3(0.0f));
    // The newer key wins when both are present; with neither, -1 means no preferred triangle.
    preferredTriangle_ =
        context->hasValue(FACE_INDEX) ? context->readInt32(FACE_INDEX) : context->readInt32(OLD_FACE_INDEX, -1);
    preferredLayer_ = usableLayer(context->readUInt32(LAYER_INDEX, AUTOMATIC_LAYER));
    invalidate();
    layerCursor_ = 0;
}

void PinToMeshComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeVec2f(PIN_UV, pinUV_);
    context->writeEnum(ORIENTATION, orientation_, ORIENTATION_VALUE_NAMES);
    context->writeBool(USE_INTERPOLATED_NORMAL, useInterpolatedVertexNormal_);
    // An expired target locks to null and is written as a null reference.
    context->writeReferenceGeneric(TARGET, std::shared_ptr<Serialization::SerializableWithUID>(target_.lock()),
                                   "Component.BaseMeshVisual");
    context->writeVec3f(OFFSET_POSITION, offsetPosition_);
    context->writeVec3f(OFFSET_ROTATION, offsetRotation_);
    context->writeInt32(FACE_INDEX, preferredTriangle_);
    context->writeUInt32(LAYER_INDEX, preferredLayer_);
}

// The clone pins to the same target but starts with an empty cache, so it runs its own search.
Component* PinToMeshComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new PinToMeshComponent(copyUid(context));
    registerCopy(target, clone);
    clone->pinUV_ = pinUV_;
    clone->orientation_ = orientation_;
    clone->useInterpolatedVertexNormal_ = useInterpolatedVertexNormal_;
    clone->target_ = target_;
    clone->offsetPosition_ = offsetPosition_;
    clone->offsetRotation_ = offsetRotation_;
    clone->preferredTriangle_ = preferredTriangle_;
    return clone;
}

bool PinToMeshComponent::search(const Primitives::Mesh& mesh, uint32_t layer) {
    const Primitives::Attribute* attribute = mesh.layout.getAttribute(UV_SETS[layer]);
    if (!attribute || !Primitives::isAttributeFloatConvertibleVector(attribute, 2))
        return false;
    // Set before any triangle is tested, so updatePoint can tell a mesh without usable coordinates
    // from a pin that lies outside the triangles.
    validAttribute_ = true;
    auto uvs = mesh.createVertexAttributeAccessor<glm::vec2>(*attribute);
    if (!uvs)
        return false;
    Primitives::MeshPrimitivesTriangleConst triangles = mesh.createPrimitivesIndexReader();
    const auto n = static_cast<int64_t>(triangles.size());
    if (n == 0)
        return false;
    // The preferred triangle is tested first, which decides the result where UV triangles overlap.
    // With n = 10 and a preference of 7 the order is 7, 8, 9, 0 up to 6; an index out of range
    // starts at 0.
    const int64_t start = preferredTriangle_ >= 0 && preferredTriangle_ < n ? preferredTriangle_ : 0;
    const uint64_t vertexCount = mesh.getTotalVertexCount();
    for (int64_t i = 0; i < n; ++i) {
        auto t = static_cast<int32_t>((start + i) % n);
        auto triangle = triangles[t];
        uint32_t v[3];
        bool inside = true;
        for (uint8_t k = 0; k < 3; ++k) {
            v[k] = triangle[k].vertexIndex();
            inside = inside && v[k] < vertexCount;
        }
        // A triangle with an index past the vertex count is skipped before its coordinates are
        // read.
        if (!inside)
            continue;
        glm::vec3 weights;
        if (Primitives::Mesh::isPointInside(pinUV_, uvs->get(v[0]), uvs->get(v[1]), uvs->get(v[2]), weights)) {
            cachedTriangle_ = t;
            barycentric_ = weights;
            return true;
        }
    }
    return false;
}

void PinToMeshComponent::updatePoint() {
    auto visual = target_.lock();
    if (!visual || !visual->getRenderMesh() || !visual->getRenderMesh()->getProvider())
        return;
    const auto& provider = visual->getRenderMesh()->getProvider();
    const std::shared_ptr<Primitives::Mesh>& mesh = provider->getOrLoadMesh();
    // The test for a null mesh matters: an expired cachedMesh_ also locks to null and would
    // otherwise compare equal to it.
    const bool sameSource = cachedProvider_.lock() == provider && mesh && cachedMesh_.lock() == mesh;
    // Only a found triangle holds while the mesh stays: a miss is searched again next frame,
    // so UVs edited in place are found.
    if (sameSource && cachedTriangle_ != -1)
        return;
    if (!mesh || mesh->getTotalVertexCount() == 0) {
        invalidate();
        return;
    }
    cachedProvider_ = provider;
    cachedMesh_ = mesh;
    invalidate();
    validAttribute_ = false;
    bool found = false;
    if (preferredLayer_ != AUTOMATIC_LAYER) {
        found = search(*mesh, preferredLayer_);
    } else {
        // The cursor stays on the set that matched, so a later search tries that one first. From
        // cursor 2 the order is 2, 3, 0, 1, and four misses bring it back to 2.
        for (uint32_t tries = 0; tries < LAYER_COUNT && !found; ++tries) {
            found = search(*mesh, layerCursor_);
            if (!found)
                layerCursor_ = (layerCursor_ + 1) % LAYER_COUNT;
        }
    }
    // A pin outside the triangles of a usable set does not throw: the index stays -1 and the
    // object keeps its transform.
    if (!validAttribute_)
        throw Exception("UV attribute is missing or invalid.");
}

void PinToMeshComponent::onLateUpdate() {
    updatePoint();
    auto visual = target_.lock();
    Transform* transform = getTransform();
    if (cachedTriangle_ == -1 || !visual || !transform)
        return;
    auto verts = visual->getTriangleVertsWorld(cachedTriangle_);
    const glm::vec3& w = barycentric_;
    // With weights (0.5, 0.25, 0.25) and corners at x = 0, 4 and 8, the point lies at x = 3.
    glm::vec3 p = w.x * verts[0].position + w.y * verts[1].position + w.z * verts[2].position;
    // The offset is added along the world axes, so it does not turn with the surface.
    transform->setWorldPosition(p + offsetPosition_);
    if (orientation_ == OnlyPosition)
        return;

    const glm::vec3 e1 = verts[1].position - verts[0].position;
    const glm::vec3 e2 = verts[2].position - verts[0].position;
    glm::vec3 n = useInterpolatedVertexNormal_ ? w.x * verts[0].normal + w.y * verts[1].normal + w.z * verts[2].normal
                                               : glm::cross(e1, e2);
    const float nLength = glm::length(n);
    // A collapsed triangle has no normal: its basis has no length, so its rotation is the identity.
    const bool collapsed = !(nLength > 0.0f && std::isfinite(nLength));
    if (!collapsed)
        n /= nLength;
    const glm::vec2 d1 = verts[1].texCoord - verts[0].texCoord;
    const glm::vec2 d2 = verts[2].texCoord - verts[0].texCoord;
    // The determinant is twice the signed UV area; near zero the division is skipped and the
    // default axes stay. For d1 = (1, 0) and d2 = (0, 1) it is 1, the tangent follows e1 and the
    // bitangent e2.
    float det = d1.x * d2.y - d2.x * d1.y;
    glm::vec3 tangent(0.0f, 0.0f, 1.0f), bitangent(1.0f, 0.0f, 0.0f);
    if (std::abs(det) >= EPSILON) {
        tangent = glm::normalize((e1 * d2.y - e2 * d1.y) / det);
        bitangent = glm::normalize((e2 * d1.x - e1 * d2.x) / det);
    }
    // Mirrored UVs make the cross product point against the normal; negating the tangent restores
    // the handedness.
    if (glm::dot(n, glm::cross(tangent, bitangent)) < 0.0f)
        tangent = -tangent;
    // setOrientation takes a plain integer, so values other than the two enumerators can get here.
    if (orientation_ != PositionAndDirection)
        throw Exception("PinToMesh: Unknown orientation enum");

    // Removing the part along n makes x perpendicular to it; if nothing usable is left, across
    // picks a direction.
    glm::vec3 x = tangent - n * glm::dot(n, tangent);
    float xLength = glm::length(x);
    x = xLength >= EPSILON && std::isfinite(xLength) ? x / xLength : across(n);
    // x, n and z form a right-handed basis with the object's y axis on the normal: x = (1, 0, 0)
    // and n = (0, 1, 0) give z = (0, 0, 1), the identity.
    glm::vec3 z = glm::cross(x, n);
    glm::quat rotation = glm::quat_cast(glm::mat3(x, n, z));
    float length = glm::length(rotation);
    rotation =
        length > 0.0f && std::isfinite(length) && !collapsed ? rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // The world rotation must be set first: the next line reads the resulting local rotation and
    // applies the offset on its right, about the object's own axes. Starting afresh each time
    // keeps the offset from adding up over frames.
    transform->setWorldRotation(rotation);
    transform->setLocalRotation(transform->getLocalRotation() * eulerDegrees(offsetRotation_));
}

void PinToMeshComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = PinToMeshComponent;
    binder.beginClass<Self, Component>("PinToMeshComponent", PUBLIC);
    binder.addProperty("pinUV", &Self::getPinUV, &Self::setPinUV, PUBLIC);
    binder.addProperty("preferredUVLayerIndex", &Self::getPreferredPinUVLayerIndex, &Self::setPreferredPinUVLayerIndex,
                       PUBLIC);
    binder.addProperty("orientation", &Self::getOrientation, &Self::setOrientation, PUBLIC);
    binder.addProperty("useInterpolatedVertexNormal", &Self::getUseInterpolatedVertexNormal,
                       &Self::setUseInterpolatedVertexNormal, PUBLIC);
    binder.addProperty("offsetPosition", &Self::getOffsetPos, &Self::setOffsetPos, PUBLIC);
    binder.addProperty("offsetRotation", &Self::getOffsetRot, &Self::setOffsetRot, PUBLIC);
    // Scripts receive a strong pointer, null once the target is gone.
    binder.addProperty(
        "target", [](Self& c) { return c.getTarget().lock(); },
        [](Self& c, std::shared_ptr<BaseMeshVisual> target) { c.setTarget(target); }, PUBLIC);
    binder.addProperty("preferredTriangle", &Self::getPreferredPinFaceIndex, &Self::setPreferredPinFaceIndex, PUBLIC);
    // Both spellings reach the same getter and setter, so scripts using either one work.
    binder.addProperty("preferedTriangle", &Self::getPreferredPinFaceIndex, &Self::setPreferredPinFaceIndex, PUBLIC);
    binder.endClass();

    binder.beginScope("PinToMeshComponent", PUBLIC);
    binder.beginScope("Orientation", PUBLIC);
    binder.addEnumValue("OnlyPosition", OnlyPosition, PUBLIC);
    // Shares its value with PositionAndDirection, so the two names select the same behaviour.
    binder.addEnumValue("TargetNYUX", PositionAndDirection, INTERNAL);
    binder.addEnumValue("PositionAndDirection", PositionAndDirection, PUBLIC);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Components
