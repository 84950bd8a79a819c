/*
 * Connects an outline glyph to the extruder and publishes that to scripts. The constructor takes
 * shared ownership of the glyph and copies its box into the extrusion parameters. buildMesh later
 * reads both through the source record, so parameter changes made in between take effect.
 */
#include "Src/Diorel/Text/Primitives/GlyphMeshBuilder.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Text/Primitives/internal/ScriptGlyphArgument.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

// The parameters pointer refers to the builder's own member, not to a copy. It stays valid because
// the unique_ptr member and the declared destructor leave the builder neither copyable nor
// movable.
struct GlyphMeshBuilder::Source {
    ExtrudeParameters* parameters;
    std::shared_ptr<OutlineGlyph> glyph;
};

GlyphMeshBuilder::GlyphMeshBuilder(std::shared_ptr<OutlineGlyph> glyph)
    : source_(std::make_unique<Source>(Source{&parameters, std::move(glyph)})) {
    // Tests the stored pointer, since the argument has been moved from, and must come before the
    // glyph's box is read.
    if (!source_->glyph)
        fail("Missing valid outline glyph");
    setBoundingBox(source_->glyph->getBoundingBox());
}

// Defined here because unique_ptr needs the complete Source type to delete it.
GlyphMeshBuilder::~GlyphMeshBuilder() = default;

std::shared_ptr<GlyphMeshBuilder> GlyphMeshBuilder::createMeshBuilder(std::shared_ptr<OutlineGlyph> glyph) {
    return std::make_shared<GlyphMeshBuilder>(std::move(glyph));
}

bool GlyphMeshBuilder::isOfType(std::string_view name) const {
    return name == "GlyphMeshBuilder" || ExtrudedMeshBuilder::isOfType(name);
}

std::shared_ptr<RenderMesh> GlyphMeshBuilder::buildMesh() {
    // Nothing is cached: a second call extrudes again with the parameters as they are then.
    return buildRenderMeshFromOBJMesh(extrude(source_->glyph->getOutline(), *source_->parameters));
}

BoundingBox GlyphMeshBuilder::getBoundingBox() const {
    return {static_cast<float>(parameters.boundingBoxMin.x), static_cast<float>(parameters.boundingBoxMin.y),
            static_cast<float>(parameters.boundingBoxMax.x), static_cast<float>(parameters.boundingBoxMax.y)};
}

void GlyphMeshBuilder::setBoundingBox(const BoundingBox& box) {
    parameters.boundingBoxMin = {box.xMin, box.yMin};
    parameters.boundingBoxMax = {box.xMax, box.yMax};
}

void GlyphMeshBuilder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<GlyphMeshBuilder, ExtrudedMeshBuilder>("GlyphMeshBuilder", INTERNAL);
    binder.addProperty("boundingBox", &GlyphMeshBuilder::getBoundingBox, &GlyphMeshBuilder::setBoundingBox, INTERNAL);
    binder.endClass();
    binder.beginScope("GlyphMeshBuilder", INTERNAL);
    // Takes the glyph out of its script wrapper; a null one ends in the constructor's failure.
    binder.addNativeFunction(
        "createMeshBuilder",
        [](const ScriptGlyphArgument<OutlineGlyph>& argument) { return createMeshBuilder(argument.object); }, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
