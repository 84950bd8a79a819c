// The text component's script interface: its enumerations, the fill and effect settings
// classes and the component class.

#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

// Registers the text component with the script binder: four enumerations first, then the four
// settings classes, and last the component whose properties use them. Scopes open and close in
// strict pairs, so each `beginClass` needs its `endClass` before the next class starts. Nearly all
// properties bind C++ getters and setters directly, so a script write meets the same clamping,
// checks and copying as a C++ call.
void Text::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // Values are numbered from 0 in list order, so `Wrap` in `HorizontalOverflow` becomes 2. A
    // name inserted in the middle of a list renumbers the ones after it, so the order has to match
    // the C++ enumerators.
    const auto enumeration = [&binder](const char* name, std::initializer_list<const char*> values) {
        binder.beginScope(name, PUBLIC);
        int32_t value = 0;
        for (const char* entry : values)
            binder.addEnumValue(entry, value++, PUBLIC);
        binder.endScope();
    };
    enumeration("VerticalOverflow", {"Overflow", "Truncate", "Shrink"});
    // Each enumeration has a scope of its own, which lets names repeat with different numbers:
    // `Shrink` is 3 here but 2 in `VerticalOverflow`.
    enumeration("HorizontalOverflow", {"Overflow", "Truncate", "Wrap", "Shrink"});
    enumeration("TextFillMode", {"Solid", "Texture"});
    enumeration("TileZone", {"Rect", "Extents", "Character", "Screen"});

    binder.beginClass<TextFill, ScriptObject>("TextFill", PUBLIC);
    binder.addProperty("mode", &TextFill::getMode, &TextFill::setMode, PUBLIC);
    binder.addProperty("color", &TextFill::getColor, &TextFill::setColor, PUBLIC);
    binder.addProperty("texture", &TextFill::getTexture, &TextFill::setTexture, PUBLIC);
    binder.addProperty("tileCount", &TextFill::getTileCount, &TextFill::setTileCount, PUBLIC);
    binder.addProperty("tileZone", &TextFill::getTileZone, &TextFill::setTileZone, PUBLIC);
    binder.addProperty("textureStretch", &TextFill::getTextureStretch, &TextFill::setTextureStretch, PUBLIC);
    binder.endClass();

    binder.beginClass<DropshadowSettings, ScriptObject>("DropshadowSettings", PUBLIC);
    binder.addProperty("enabled", &DropshadowSettings::isEnabled, &DropshadowSettings::setEnabled, PUBLIC);
    binder.addProperty("fill", &DropshadowSettings::getFill, &DropshadowSettings::setFill, PUBLIC);
    binder.addProperty("offset", &DropshadowSettings::getOffset, &DropshadowSettings::setOffset, PUBLIC);
    binder.endClass();

    binder.beginClass<OutlineSettings, ScriptObject>("OutlineSettings", PUBLIC);
    binder.addProperty("enabled", &OutlineSettings::isEnabled, &OutlineSettings::setEnabled, PUBLIC);
    binder.addProperty("fill", &OutlineSettings::getFill, &OutlineSettings::setFill, PUBLIC);
    binder.addProperty("size", &OutlineSettings::getSize, &OutlineSettings::setSize, PUBLIC);
    binder.endClass();

    binder.beginClass<BackgroundSettings, ScriptObject>("BackgroundSettings", PUBLIC);
    binder.addProperty("enabled", &BackgroundSettings::isEnabled, &BackgroundSettings::setEnabled, PUBLIC);
    binder.addProperty("fill", &BackgroundSettings::getFill, &BackgroundSettings::setFill, PUBLIC);
    binder.addProperty("margins", &BackgroundSettings::getMargins, &BackgroundSettings::setMargins, PUBLIC);
    binder.endClass();

    using S = Text;
    binder.beginClass<Text, BaseMeshVisual>("Text", PUBLIC);
    // Reading gives the displayed text: writing it back replaces the keys by their values.
    binder.addProperty(
        "text", [](S& self) { return self.getProcessedText(); },
        [](S& self, const std::string& text) { self.setText(text); }, PUBLIC);
    binder.addProperty("font", &S::getFont, &S::setFont, PUBLIC);
    // The setter caps the size at 800: a script that writes 1000 reads back 800.
    binder.addProperty("size", &S::getSize, &S::setSize, PUBLIC);
    // A number outside the enumeration makes the setter throw and leaves the old mode in place.
    binder.addProperty("verticalOverflow", &S::getVerticalOverflow, &S::setVerticalOverflow, PUBLIC);
    binder.addProperty("horizontalOverflow", &S::getHorizontalOverflow, &S::setHorizontalOverflow, PUBLIC);
    // Reading hands out the component's own fill, so changing its colour in place changes what is
    // drawn. Assigning stores a copy, and later changes to the assigned object do not reach the
    // component.
    binder.addProperty("textFill", &S::getTextFill, &S::setTextFill, PUBLIC);
    binder.addProperty("dropshadowSettings", &S::getDropshadowSettings, &S::setDropshadowSettings, PUBLIC);
    binder.addProperty("outlineSettings", &S::getOutlineSettings, &S::setOutlineSettings, PUBLIC);
    binder.addProperty("backgroundSettings", &S::getBackgroundSettings, &S::setBackgroundSettings, PUBLIC);
    binder.addProperty("sizeToFit", &S::getSizeToFit, &S::setSizeToFit, PUBLIC);
    binder.addProperty("letterSpacing", &S::getLetterSpacing, &S::setLetterSpacing, PUBLIC);
    binder.addProperty("depthTest", &S::getDepthTest, &S::setDepthTest, PUBLIC);
    // The colour mask and the rectangle below are registered as `INTERNAL`, unlike the other
    // properties.
    binder.addProperty("colorMask", &S::getColorMask, &S::setColorMask, INTERNAL);
    binder.addProperty("worldSpaceRect", &S::getWorldSpaceRect, &S::setWorldSpaceRect, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
