#pragma once
// A native texture held in an OpenGL texture object, whichever layer made it (the
// engine's own GL textures or the render back end's): the name the engine's GL
// drawing binds and its size.

namespace BV::Graphics {

class IGLTexture {
public:
    virtual ~IGLTexture() = default;
    virtual unsigned getTextureID() const = 0;
    // The native texture's own size (the same operations override both).
    virtual unsigned getWidth() const = 0;
    virtual unsigned getHeight() const = 0;
};

}  // namespace BV::Graphics
