/*
 * Holds what glyph kinds have in common: the text description, the type test and the script
 * bindings for a glyph and its box. Derived constructors fill in the box and advances, and the
 * font arrives later through setFont. The description starts with the name of the concrete class,
 * so a derived toString can extend it by appending its own part.
 */
#include "Src/Diorel/Text/Primitives/Glyph.h"

#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

// Box and advances stay at their defaults and the font stays null until a derived class or setFont
// supplies them.
Glyph::Glyph(std::string text, int32_t glyphIndex) : characters(std::move(text)), index(glyphIndex) {}

Glyph::~Glyph() = default;

// Answers to its own name first, then passes the question up, so a glyph also matches the names
// its base accepts.
bool Glyph::isOfType(std::string_view name) const { return name == "Glyph" || ScriptObject::isOfType(name); }

std::string Glyph::shortClassName() const {
    // typeid on the dereferenced object gives the dynamic type, so an outline glyph is named as
    // such even when called from this base class.
    const std::string name = Utils::demangle(typeid(*this).name());
    // The last colon ends the namespace prefix: "BV::Diorel::Primitives::OutlineGlyph" becomes
    // "OutlineGlyph". A name without a colon is returned whole.
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string Glyph::toString() const {
    return shortClassName() + " characters: " + characters +
           ", index: " + NumberText::fixed(static_cast<double>(getIndex())) +
           ", advancedX: " + NumberText::fixed(static_cast<double>(advanceX)) +
           ", advancedY: " + NumberText::fixed(static_cast<double>(advanceY));
}

void BoundingBox::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<BoundingBox>("BoundingBox", INTERNAL);
    binder.addConstructorWith<BoundingBox, float, float, float, float>(
        [](float xMin, float yMin, float xMax, float yMax) {
            return new BoundingBox{xMin, yMin, xMax, yMax};
        },
        INTERNAL);
    binder.addProperty("xMin", &BoundingBox::getXMin, &BoundingBox::setXMin, INTERNAL);
    binder.addProperty("yMin", &BoundingBox::getYMin, &BoundingBox::setYMin, INTERNAL);
    binder.addProperty("xMax", &BoundingBox::getXMax, &BoundingBox::setXMax, INTERNAL);
    binder.addProperty("yMax", &BoundingBox::getYMax, &BoundingBox::setYMax, INTERNAL);
    binder.addMethod("getSize", &BoundingBox::getSize, INTERNAL);
    binder.endClass();
}

void Glyph::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    // The box class is registered ahead of the glyph class, whose getBoundingBox hands one out.
    BoundingBox::bindScript(binder);
    binder.beginClass<Glyph, ScriptObject>("Glyph", INTERNAL);
    binder.addMethod("getFont", &Glyph::getFont, INTERNAL);
    binder.addMethod("getCharacters", &Glyph::getCharacters, INTERNAL);
    binder.addMethod("getIndex", &Glyph::getIndex, INTERNAL);
    binder.addMethod("getBoundingBox", &Glyph::getBoundingBox, INTERNAL);
    binder.addMethod("getAdvanceX", &Glyph::getAdvanceX, INTERNAL);
    binder.addMethod("getAdvanceY", &Glyph::getAdvanceY, INTERNAL);
    binder.addMethod("getMeshBuilder", &Glyph::getMeshBuilder, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
