/*
 * Turns detections into the text that toString returns and publishes their getters to scripts.
 * Both toString methods share the small formatting helpers below, so a number reads the same in
 * either. The hand's binding names the plain detection as its base and adds only the hand's own
 * getters. Everything here is registered at the INTERNAL visibility level.
 */
#include "Src/Diorel/Primitives/DetectedObject.h"

#include <cstdio>

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
// "%f" style: fixed, six decimals, with a point whatever the process locale.
std::string fixed(float value) { return NumberText::fixed(value); }
// The separator goes between the two coordinates only: (0.5, 0.25) gives "vec2(0.500000,
// 0.250000)" by default and "vec2(0.500000,0.250000)" with ",".
std::string vec2Text(const glm::vec2& v, const char* separator = ", ") {
    return "vec2(" + fixed(v.x) + separator + fixed(v.y) + ")";
}
std::string vec3Text(const glm::vec3& v) { return "vec3(" + fixed(v.x) + ", " + fixed(v.y) + ", " + fixed(v.z) + ")"; }
const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string DetectedObject::toString() const {
    // A default-constructed detection prints an empty label and "id: -1", so the text keeps its
    // shape even when nothing was filled in.
    return "DetectedObject center: " + vec2Text(center_) + ", size: " + vec2Text(size_) + ", label: " + label_ +
           ", id: " + std::to_string(id_);
}

// The three pose flags are printed independently of each other, so the text may show several of
// them true, or none.
std::string DetectedHandObject::toString() const {
    // The palm point's coordinates are joined without a blank: scripts compare these texts.
    return "DetectedHandObject palmPoint: " + vec2Text(hand_.palmPoint, ",") +
           ", wristPoint: " + vec2Text(hand_.wristPoint) + ", palmDirection: " + vec3Text(hand_.palmDirection) +
           ", normDirection: " + vec3Text(hand_.normDirection) + ", isOpened: " + boolText(hand_.poseOpen) +
           ", isClosed: " + boolText(hand_.poseClose) + ", isPointing: " + boolText(hand_.posePoint) +
           ", handSize: " + fixed(hand_.handSize);
}

void DetectedObject::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // The getters return by value, so a script that changes a returned vector changes its own copy
    // and not the detection.
    binder.beginClass<DetectedObject, ScriptObject>("DetectedObject", INTERNAL);
    binder.addExternalMethod(
        "getCenter", [](DetectedObject& self) { return self.getCenter(); }, INTERNAL);
    binder.addExternalMethod(
        "getSize", [](DetectedObject& self) { return self.getSize(); }, INTERNAL);
    binder.addExternalMethod(
        "getLabel", [](DetectedObject& self) { return self.getLabel(); }, INTERNAL);
    binder.addExternalMethod(
        "getId", [](DetectedObject& self) { return self.getId(); }, INTERNAL);
    binder.endClass();
}

void DetectedHandObject::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = DetectedHandObject;
    binder.beginClass<Self, DetectedObject>("DetectedHandObject", INTERNAL);
    binder.addExternalMethod(
        "getPalmPoint", [](Self& self) { return self.getPalmPoint(); }, INTERNAL);
    binder.addExternalMethod(
        "getWristPoint", [](Self& self) { return self.getWristPoint(); }, INTERNAL);
    binder.addExternalMethod(
        "getPalmDirection", [](Self& self) { return self.getPalmDirection(); }, INTERNAL);
    binder.addExternalMethod(
        "getNormDirection", [](Self& self) { return self.getNormDirection(); }, INTERNAL);
    // The pose names scripts see differ from the C++ ones: isOpened, isClosed and isPointing read
    // poseOpen, poseClose and posePoint.
    binder.addExternalMethod(
        "isOpened", [](Self& self) { return self.isPoseOpen(); }, INTERNAL);
    binder.addExternalMethod(
        "isClosed", [](Self& self) { return self.isPoseClose(); }, INTERNAL);
    binder.addExternalMethod(
        "isPointing", [](Self& self) { return self.isPosePoint(); }, INTERNAL);
    binder.addExternalMethod(
        "getHandSize", [](Self& self) { return self.getHandSize(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
