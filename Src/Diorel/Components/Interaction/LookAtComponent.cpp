/*
 * Computes a world rotation that points a chosen axis of the object at its target, or along the
 * target's forward direction. The settings come from a file, a copy or a script, and are kept as
 * numbers starting at 1 that index the tables here. onStart records the resting rotation, which
 * the object-relative up choices need later. Each frame one of the two update hooks calls
 * updateLookAt, which builds an orthonormal frame from aim and up, puts the axis choice's fixed
 * pre-rotation in front of it and finishes with the offset rotation. When no direction can be
 * worked out, the object keeps the rotation it has.
 */
#include "Src/Diorel/Components/Interaction/LookAtComponent.h"

#include <array>
#include <cmath>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// The smallest length still taken as a direction, and also the margin within which aim and up
// count as parallel.
constexpr float EPSILON = 1.1920929e-7f;
constexpr float DEGREES = 0.017453292f;
constexpr int32_t LAST_OLD_CORE = 83;
constexpr Serialization::Key AIM_VECTOR("aimvector");
constexpr Serialization::Key WORLD_UP("worldup");
constexpr Serialization::Key TARGET("target");
constexpr Serialization::Key LOOK_AT_MODE("lookAtMode");
constexpr Serialization::Key OFFSET_ROTATION("offsetRot");

struct Aim {
    const char* scriptName;
    const char* fileName;
    // Steps applied to the object's axes in order: degrees about an axis.
    std::vector<std::pair<float, glm::vec3>> steps;
};
const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
// Index = value - 1. Each row carries its aim axis onto -Z and its up axis onto +Y.
const std::array<Aim, 24>& aims() {
    // The first step brings the aim axis onto -Z and a second one turns about Z, which leaves the
    // aim where it is and only moves the up axis. "X Aim, Z Up": 90 degrees about Y takes X to -Z
    // and Z to X, then 90 about Z takes that X to Y. The row order is the stored numbering, so
    // rows must not be moved or inserted in between.
    static const std::array<Aim, 24> TABLE{{
        {"XAimYUp", "X Aim, Y Up", {{90, Y}}},
        {"XAimZUp", "X Aim, Z Up", {{90, Y}, {90, Z}}},
        {"YAimXUp", "Y Aim, X Up", {{-90, X}, {90, Z}}},
        {"YAimZUp", "Y Aim, Z Up", {{-90, X}}},
        {"ZAimXUp", "Z Aim, X Up", {{180, Y}, {-90, Z}}},
        {"ZAimYUp", "Z Aim, Y Up", {{180, Y}}},
        {"XAimNegativeYUp", "X Aim, -Y Up", {{90, Y}, {180, Z}}},
        {"XAimNegativeZUp", "X Aim, -Z Up", {{90, Y}, {-90, Z}}},
        {"YAimNegativeXUp", "Y Aim, -X Up", {{-90, X}, {-90, Z}}},
        {"YAimNegativeZUp", "Y Aim, -Z Up", {{-90, X}, {180, Z}}},
        {"ZAimNegativeXUp", "Z Aim, -X Up", {{180, Y}, {90, Z}}},
        {"ZAimNegativeYUp", "Z Aim, -Y Up", {{180, Y}, {180, Z}}},
        {"NegativeXAimYUp", "-X Aim, Y Up", {{-90, Y}}},
        {"NegativeXAimZUp", "-X Aim, Z Up", {{-90, Y}, {-90, Z}}},
        {"NegativeYAimXUp", "-Y Aim, X Up", {{90, X}, {90, Z}}},
        {"NegativeYAimZUp", "-Y Aim, Z Up", {{90, X}, {180, Z}}},
        {"NegativeZAimXUp", "-Z Aim, X Up", {{90, Z}}},
        {"NegativeZAimYUp", "-Z Aim, Y Up", {{0, Z}}},
        {"NegativeXAimNegativeYUp", "-X Aim, -Y Up", {{-90, Y}, {180, Z}}},
        {"NegativeXAimNegativeZUp", "-X Aim, -Z Up", {{-90, Y}, {90, Z}}},
        {"NegativeYAimNegativeXUp", "-Y Aim, -X Up", {{90, X}, {-90, Z}}},
        {"NegativeYAimNegativeZUp", "-Y Aim, -Z Up", {{90, X}, {0, Z}}},
        {"NegativeZAimNegativeXUp", "-Z Aim, -X Up", {{-90, Z}}},
        {"NegativeZAimNegativeYUp", "-Z Aim, -Y Up", {{180, Z}}},
    }};
    return TABLE;
}
// The pre-rotation of each value, as a matrix: R(last) x ... x R(first).
const std::array<glm::mat3, 24>& preRotations() {
    // Worked out once, on the first call; later frames only pick a matrix by index.
    static const std::array<glm::mat3, 24> TABLE = [] {
        std::array<glm::mat3, 24> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Each new step multiplies from the left, so the steps act in the order they are
            // listed. Multiplying from the right would reverse them and spoil the rows with two
            // steps.
            glm::mat3 m(1.0f);
            for (const auto& [degrees, axis] : aims()[i].steps)
                m = glm::mat3_cast(glm::angleAxis(degrees * DEGREES, axis)) * m;
            table[i] = m;
        }
        return table;
    }();
    return TABLE;
}

// File spelling to number, taken from the same rows that aimValueNames reverses, so what is
// written can be read back.
const Serialization::EnumNames& aimNames() {
    static const Serialization::EnumNames NAMES = [] {
        Serialization::EnumNames names;
        for (std::size_t i = 0; i < aims().size(); ++i)
            names[aims()[i].fileName] = static_cast<int32_t>(i + 1);
        return names;
    }();
    return NAMES;
}
const Serialization::EnumValueNames& aimValueNames() {
    static const Serialization::EnumValueNames NAMES = [] {
        Serialization::EnumValueNames names;
        for (std::size_t i = 0; i < aims().size(); ++i)
            names[static_cast<int32_t>(i + 1)] = aims()[i].fileName;
        return names;
    }();
    return NAMES;
}
// "Scene Up" and "Scene Y" both read as 2. The reverse table has one name for each number, so a
// file that said "Scene Up" is written back with "Scene Y".
const Serialization::EnumNames UP_NAMES = {{"Scene X", 1},  {"Scene Y", 2},  {"Scene Up", 2}, {"Scene Z", 3},
                                           {"Target X", 4}, {"Target Y", 5}, {"Target Z", 6}, {"Object X", 7},
                                           {"Object Y", 8}, {"Object Z", 9}};
const Serialization::EnumValueNames UP_VALUE_NAMES = {{1, "Scene X"},  {2, "Scene Y"},  {3, "Scene Z"},
                                                      {4, "Target X"}, {5, "Target Y"}, {6, "Target Z"},
                                                      {7, "Object X"}, {8, "Object Y"}, {9, "Object Z"}};
const Serialization::EnumNames MODE_NAMES = {{"Look at point", 1}, {"Look at direction", 2}};
const Serialization::EnumValueNames MODE_VALUE_NAMES = {{1, "Look at point"}, {2, "Look at direction"}};

// An enumeration from the file outside its range reads as the default.
int32_t readRanged(Serialization::IDeserializationContext* context, const Serialization::Key& key, int32_t fallback,
                   const Serialization::EnumNames& names, int32_t last) {
    int32_t value = context->readEnum(key, fallback, names);
    // For the aim vector, 24 passes while 0 or 25 falls back to 1. updateLookAt uses the number
    // minus one as a table index without a further test, so nothing outside the range may get
    // through here.
    if (value >= 1 && value <= last)
        return value;
    // The key's name is printed with an explicit length, so it need not end in a null character.
    BV_LOG_WARNING("LookAtComponent: \"%.*s\" %d is out of range: %d used", static_cast<int>(key.name().size()),
                   key.name().data(), value, fallback);
    return fallback;
}

glm::quat normalizedOrIdentity(const glm::quat& q) {
    // A zero quaternion has no direction and would divide by zero; it becomes "no rotation", as
    // does one whose length is infinite or NaN. A quaternion (2, 0, 0, 0) is scaled to (1, 0, 0,
    // 0).
    float length = glm::length(q);
    return length > 0.0f && std::isfinite(length) ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

void LookAtComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    aimVectors_ = readRanged(context, AIM_VECTOR, X_AIM_Y_UP, aimNames(), AIM_VECTOR_COUNT);
    worldUpVector_ = readRanged(context, WORLD_UP, SceneY, UP_NAMES, ObjectZ);
    context->readGenericReference(TARGET, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        // A reference to something other than a scene object casts to null and leaves the target
        // empty, which switches the turning off.
        target_ = std::dynamic_pointer_cast<SceneObject>(object);
    });
    lookAtMode_ = readRanged(context, LOOK_AT_MODE, LookAtPoint, MODE_NAMES, LookAtDirection);
    offsetRotation_ = context->readQuaternion(OFFSET_ROTATION, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void LookAtComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeEnum(AIM_VECTOR, aimVectors_, aimValueNames());
    context->writeEnum(WORLD_UP, worldUpVector_, UP_VALUE_NAMES);
    // A target that no longer exists locks to null and is written as a null reference.
    context->writeReferenceGeneric(TARGET, std::shared_ptr<Serialization::SerializableWithUID>(target_.lock()),
                                   "SceneObject");
    context->writeEnum(LOOK_AT_MODE, lookAtMode_, MODE_VALUE_NAMES);
    context->writeQuaternion(OFFSET_ROTATION, offsetRotation_);
}

Component* LookAtComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new LookAtComponent(copyUid(context));
    registerCopy(target, clone);
    // startLocalRotation_ is left out: the clone takes its own in onStart, from the transform it
    // then has.
    clone->aimVectors_ = aimVectors_;
    clone->worldUpVector_ = worldUpVector_;
    clone->lookAtMode_ = lookAtMode_;
    clone->offsetRotation_ = offsetRotation_;
    clone->target_ = target_;
    return clone;
}

void LookAtComponent::setAimVectors(AimVectors value) {
    // Keeps the same 1 to 24 range as the file reader, on which the table index in updateLookAt
    // depends.
    if (value < 1 || value > AIM_VECTOR_COUNT)
        fail("LookAtComponent::setAimVectors: invalid value");
    aimVectors_ = value;
}

void LookAtComponent::setWorldUpVector(int32_t value) {
    if (value < SceneX || value > ObjectZ)
        fail("LookAtComponent::setWorldUpVector: invalid value");
    worldUpVector_ = value;
}

void LookAtComponent::setLookAtMode(int32_t value) {
    if (value != LookAtPoint && value != LookAtDirection)
        fail("LookAtComponent::setLookAtMode: invalid value");
    lookAtMode_ = value;
}

void LookAtComponent::onStart() {
    // Taken before this component turns the object. Reading the rotation later would feed its own
    // result back into the ObjectX, ObjectY and ObjectZ up vectors.
    if (Transform* transform = getTransform())
        startLocalRotation_ = transform->getLocalRotation();
}

// The two update hooks test this in opposite senses, so only one of them turns the object in a
// frame. Without a scene the late one does.
bool LookAtComponent::runsLate() const {
    return !getScene() || servicesOf(getScene())->getExporterCoreVersion() > LAST_OLD_CORE;
}

void LookAtComponent::onUpdate() {
    if (!runsLate())
        updateLookAt();
}

void LookAtComponent::onLateUpdate() {
    if (runsLate())
        updateLookAt();
}

void LookAtComponent::updateLookAt() {
    // The locked pointer keeps the target alive until the method returns.
    auto target = target_.lock();
    Transform* transform = getTransform();
    if (!target || !transform || !target->getTransform())
        return;
    const Transform& aimed = *target->getTransform();
    // In direction mode the positions play no part: the object turns parallel to the target's
    // forward vector wherever it stands.
    glm::vec3 d =
        lookAtMode_ == LookAtDirection ? aimed.forward() : aimed.getWorldPosition() - transform->getWorldPosition();
    float length = glm::length(d);
    // An object standing on its target has no direction to aim in. Written as a negated comparison
    // so that a NaN length, which compares false, returns as well.
    if (!(length >= EPSILON))
        return;
    d /= length;

    glm::vec3 u(0.0f);
    switch (worldUpVector_) {
        case SceneX: u = X; break;
        case SceneY: u = Y; break;
        case SceneZ: u = Z; break;
        case TargetX: u = aimed.right(); break;
        case TargetY: u = aimed.up(); break;
        case TargetZ: u = aimed.forward(); break;
        default: {
            // The up axis comes from the resting rotation under the parent's present one, so it
            // follows the parent as it moves but not the turns made here. Without a parent the
            // local rotation is already the world rotation.
            glm::quat rest = startLocalRotation_;
            if (Transform* parent = transform->getParent())
                rest = parent->getWorldRotation() * startLocalRotation_;
            u = rest * (worldUpVector_ == ObjectX ? X : worldUpVector_ == ObjectY ? Y : Z);
        }
    }
    // With aim and up parallel the cross product below is zero and cannot be normalized. Aim (0,
    // 1, 0) with Scene Y up gives a dot product of 1, the difference 0 is below EPSILON, and the
    // rotation stays as it was.
    float upLength = glm::length(u);
    // A zero up vector (degenerate transforms) aims nowhere: skip like a parallel one.
    if (!(upLength >= EPSILON) || std::abs(1.0f - std::abs(glm::dot(u / upLength, d))) < EPSILON)
        return;
    // The up vector need not be square to the aim; the two cross products straighten it. Aim (0,
    // 0, -1) and up (0, 1, -1) give s = (1, 0, 0) and v = (0, 1, 0).
    glm::vec3 s = glm::normalize(glm::cross(d, u));
    glm::vec3 v = glm::cross(s, d);
    // The columns are the images of X, Y and Z, so -Z lands on the aim direction and Y on the
    // straightened up vector.
    glm::mat3 look(s, v, -d);
    // The pre-rotation acts first, taking the chosen axes to -Z and Y, where the look matrix picks
    // them up.
    glm::mat3 m = look * preRotations()[static_cast<std::size_t>(aimVectors_ - 1)];
    glm::quat q = normalizedOrIdentity(glm::quat_cast(m));
    // On the right-hand side the offset acts before the aiming, hence in the object's own axes. It
    // is normalized here because the file and the setter accept any quaternion.
    transform->setWorldRotation(q * normalizedOrIdentity(offsetRotation_));
}

void LookAtComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = LookAtComponent;
    binder.beginClass<Self, Component>("LookAtComponent", PUBLIC);
    binder.addProperty("aimVectors", &Self::getAimVectors, &Self::setAimVectors, PUBLIC);
    binder.addProperty("worldUpVector", &Self::getWorldUpVector, &Self::setWorldUpVector, PUBLIC);
    // Scripts see a strong reference, null once the target is gone, while the component itself
    // keeps only a weak one and does not hold the target alive.
    binder.addProperty(
        "target", [](Self& c) { return c.getTarget().lock(); },
        [](Self& c, std::shared_ptr<SceneObject> target) { c.setTarget(target); }, PUBLIC);
    binder.addProperty("lookAtMode", &Self::getLookAtMode, &Self::setLookAtMode, PUBLIC);
    binder.addProperty("offsetRotation", &Self::getOffsetRotation, &Self::setOffsetRotation, PUBLIC);
    binder.endClass();

    binder.beginScope("LookAtComponent", PUBLIC);
    binder.beginScope("AimVectors", PUBLIC);
    // Script names come from the same rows as the file names, so both spellings share one number.
    for (std::size_t i = 0; i < aims().size(); ++i)
        binder.addEnumValue(aims()[i].scriptName, static_cast<int32_t>(i + 1), PUBLIC);
    binder.endScope();
    binder.beginScope("WorldUpVector", PUBLIC);
    // A second name for the value of SceneY, matching the "Scene Up" spelling in files.
    binder.addEnumValue("SceneUp", SceneY, PUBLIC);
    for (const auto& [name, value] : {std::pair{"SceneX", SceneX},
                                      {"SceneY", SceneY},
                                      {"SceneZ", SceneZ},
                                      {"TargetX", TargetX},
                                      {"TargetY", TargetY},
                                      {"TargetZ", TargetZ},
                                      {"ObjectX", ObjectX},
                                      {"ObjectY", ObjectY},
                                      {"ObjectZ", ObjectZ}})
        binder.addEnumValue(name, value, PUBLIC);
    binder.endScope();
    binder.beginScope("LookAtMode", PUBLIC);
    binder.addEnumValue("LookAtPoint", LookAtPoint, PUBLIC);
    binder.addEnumValue("LookAtDirection", LookAtDirection, PUBLIC);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Components
