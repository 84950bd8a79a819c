/*
 * Keeps the old eye component loadable and scriptable although it does nothing at run time.
 * Setters check a face index and an eye side and store them, the script binding routes property
 * writes through those setters, and waking up logs a deprecation warning.
 */
#include "Src/Diorel/Components/Tracking/Eye.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

namespace {
constexpr int MAX_FACE_INDEX = 127;
}

Eye::Eye() = default;
Eye::Eye(const BV::uid& id) : Component(id) {}
Eye::~Eye() = default;

bool Eye::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

void Eye::onAwake() {
    if (BV_LOG_IS_ON(LogType::WARNING))
        BVLogF(true, LogType::WARNING, "Src/Diorel/Components/EyeComponent", __PRETTY_FUNCTION__, 46,
               "Warning! Use of deprecated EyeComponent will have no effect.\n");
}

void Eye::setFaceIndex(int index) {
    // The check runs before the assignment, so a refused index leaves the stored one as it was:
    // 127 is kept, 128 and -1 throw.
    if (index < 0 || index > MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
    faceIndex_ = index;
}

void Eye::setEyeIndex(EyeIndex index) {
    // Scripts hand over a raw integer that is cast to the enum, so a value such as 2 can reach
    // this point despite the parameter's type.
    if (index != EyeIndex::Left && index != EyeIndex::Right)
        throw Exception("Invalid eye index mode");
    eyeIndex_ = index;
}

void Eye::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<Eye, Component>("Eye", INTERNAL);
    binder.addProperty("faceIndex", &Eye::getFaceIndex, &Eye::setFaceIndex, INTERNAL);
    binder.addProperty(
        "eyeIndex", [](Eye& self) { return static_cast<std::int32_t>(self.getEyeIndex()); },
        [](Eye& self, std::int32_t index) { self.setEyeIndex(static_cast<EyeIndex>(index)); }, INTERNAL);
    binder.endClass();
    binder.beginScope("EyeIndex", INTERNAL);
    binder.addEnumValue("Left", static_cast<std::int32_t>(EyeIndex::Left), INTERNAL);
    binder.addEnumValue("Right", static_cast<std::int32_t>(EyeIndex::Right), INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
