#pragma once
// Extrudes the silhouette of an image: the outlines of its opaque region (alpha above
// 127), holes included, scaled so that the longer side spans 0 to 1 with y up.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Primitives {

class Texture;

class TextureMeshBuilder : public ExtrudedMeshBuilder {
public:
    TextureMeshBuilder(std::shared_ptr<ImageObjC> image, int32_t width, int32_t height);
    ~TextureMeshBuilder() override;

    // Reads the texture back once; BV::fail "missing texture" without one.
    static std::shared_ptr<TextureMeshBuilder> createMeshBuilder(const std::shared_ptr<Texture>& texture);

    bool isOfType(std::string_view name) const override;
    bool shouldUseWeakPtr() const override { return false; }
    std::shared_ptr<RenderMesh> buildMesh() override;
    std::vector<std::vector<glm::vec2>> getContoursFromTexture() const;

    // The class "TextureMeshBuilder" and the function "TextureMeshBuilder.createMeshBuilder".
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<ImageObjC> image_;
    int32_t width_;
    int32_t height_;
    double aspect_;
};

}  // namespace BV::Diorel::Primitives
