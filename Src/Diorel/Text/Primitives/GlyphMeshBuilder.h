#pragma once
// Extrudes one outline glyph into a solid letter. Its box (the glyph's at first) places
// the texture mapping only; the geometry does not depend on it.

#include <memory>

#include "Src/Diorel/Text/Primitives/BoundingBox.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"

namespace BV::Diorel::Primitives {

class OutlineGlyph;

class GlyphMeshBuilder : public ExtrudedMeshBuilder {
public:
    // BV::fail "Missing valid outline glyph" for a null glyph.
    explicit GlyphMeshBuilder(std::shared_ptr<OutlineGlyph> glyph);
    ~GlyphMeshBuilder() override;

    static std::shared_ptr<GlyphMeshBuilder> createMeshBuilder(std::shared_ptr<OutlineGlyph> glyph);

    bool isOfType(std::string_view name) const override;
    std::shared_ptr<RenderMesh> buildMesh() override;

    BoundingBox getBoundingBox() const;
    void setBoundingBox(const BoundingBox& box);

    // The class "GlyphMeshBuilder" and the function "GlyphMeshBuilder.createMeshBuilder".
    static void bindScript(Scripting::Binder& binder);

private:
    // The glyph kept alive for the builder's lifetime, beside the parameters it is extruded with.
    struct Source;
    std::unique_ptr<Source> source_;
};

}  // namespace BV::Diorel::Primitives
