#pragma once
// One shaped glyph of a text: its characters, its index in the face, its advances, its box
// and the font that produced it (kept alive). Outline and bitmap glyphs derive from it;
// both turn into a mesh builder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Text/Primitives/BoundingBox.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {

class ExtrudedMeshBuilder;
class Font;

class Glyph : public ScriptObject {
public:
    ~Glyph() override;

    bool isOfType(std::string_view name) const override;
    // "<Class> characters: <text>, index: <n>, advancedX: <x>, advancedY: <y>", numbers
    // with six decimals.
    std::string toString() const override;

    const std::string& getCharacters() const { return characters; }
    float getIndex() const { return static_cast<float>(index); }
    float getAdvanceX() const { return advanceX; }
    float getAdvanceY() const { return advanceY; }
    const std::shared_ptr<Font>& getFont() const { return font; }
    void setFont(std::shared_ptr<Font> value) { font = std::move(value); }
    const BoundingBox& getBoundingBox() const { return boundingBox; }

    virtual std::shared_ptr<ExtrudedMeshBuilder> getMeshBuilder() = 0;

    // The classes "BoundingBox" and "Glyph".
    static void bindScript(Scripting::Binder& binder);

protected:
    Glyph(std::string characters, int32_t index);
    // The class name without namespaces.
    std::string shortClassName() const;

    BoundingBox boundingBox;
    float advanceX = 0.0f;
    float advanceY = 0.0f;
    std::shared_ptr<Font> font;
    std::string characters;
    int32_t index = 0;
};

}  // namespace BV::Diorel::Primitives
