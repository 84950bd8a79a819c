/*
 * Holds the settings for a screen clear as a visual component: colour, colour mask, depth flag and
 * depth value. It does no drawing here; the constructors give the Visual base a handler type that
 * marks what kind of visual this is. Loading, saving, copying and the script properties all work
 * on the same four fields, so a new field has to be added to each of them.
 */
#include "Src/Diorel/Components/Visuals/ClearScreen.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// Shared by read and write. If a spelling changes, values saved under the old key are no longer
// found and the defaults apply.
constexpr Serialization::Key CLEAR_COLOR("clearcolor");
constexpr Serialization::Key COLOR_MASK("colormask");
constexpr Serialization::Key DEPTH_MASK("depthmask");
constexpr Serialization::Key CLEAR_DEPTH("cleardepth");
}  // namespace Keys
}  // namespace

ClearScreen::ClearScreen() : Visual(Rendering::VisualHandlerType::ClearScreen) {}
// Used by copyComponent, which settles the id before the object exists.
ClearScreen::ClearScreen(const BV::uid& id) : Visual(id, Rendering::VisualHandlerType::ClearScreen) {}
ClearScreen::~ClearScreen() = default;

bool ClearScreen::isOfType(std::string_view name) const { return name == typeNameString || Visual::isOfType(name); }

void ClearScreen::read(Serialization::IDeserializationContext* context) {
    Visual::read(context);
    // The fallbacks are constants, not the present values, so reading again into a used component
    // resets whatever the data lacks: opaque black, colour mask all false, depth mask on and depth
    // 1.0.
    clearColor_ = context->readVec4f(Keys::CLEAR_COLOR, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    colorMask_ = context->readVec4b(Keys::COLOR_MASK, glm::bvec4(false));
    depthMask_ = context->readBool(Keys::DEPTH_MASK, true);
    clearDepth_ = context->readFloat(Keys::CLEAR_DEPTH, 1.0f);
}

void ClearScreen::write(Serialization::ISerializationContext* context) {
    Visual::write(context);
    context->writeVec4f(Keys::CLEAR_COLOR, clearColor_);
    context->writeVec4b(Keys::COLOR_MASK, colorMask_);
    context->writeBool(Keys::DEPTH_MASK, depthMask_);
    context->writeFloat(Keys::CLEAR_DEPTH, clearDepth_);
}

// Creates and registers the copy but fills in no settings; until copy has assigned them it holds
// only what the constructor gave it.
ClearScreen* ClearScreen::copyComponent(SceneObject* target,
                                        Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ClearScreen(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

// The base's fields go through copyVisualFieldsTo. The four own fields are plain values with no
// references to remap, so they are assigned directly and the context matters only while the copy
// is created.
Component* ClearScreen::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = copyComponent(target, context);
    copyVisualFieldsTo(*copy);
    copy->clearColor_ = clearColor_;
    copy->colorMask_ = colorMask_;
    copy->clearDepth_ = clearDepth_;
    copy->depthMask_ = depthMask_;
    return copy;
}

// The class name is PUBLIC while its four properties are INTERNAL, so public scripts can name the
// component without being offered its settings.
void ClearScreen::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<ClearScreen, Visual>("ClearScreen", PUBLIC);
    binder.addProperty(
        "clearColor", [](ClearScreen& self) { return self.getClearColor(); },
        [](ClearScreen& self, const glm::vec4& color) { self.setClearColor(color); }, INTERNAL);
    binder.addProperty(
        "colorMask", [](ClearScreen& self) { return self.getColorMask(); },
        [](ClearScreen& self, const glm::bvec4& mask) { self.setColorMask(mask); }, INTERNAL);
    binder.addProperty("depthMask", &ClearScreen::getDepthMask, &ClearScreen::setDepthMask, INTERNAL);
    binder.addProperty("clearDepth", &ClearScreen::getClearDepth, &ClearScreen::setClearDepth, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
