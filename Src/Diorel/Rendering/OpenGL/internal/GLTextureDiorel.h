#pragma once
// The general GL texture (2D, 2D array, 3D, cube map) made from a creation
// descriptor; remembers the sampler parameters it gave GL so that unchanged
// ones are not sent again.

#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"

#include <array>

namespace BV::Diorel::Rendering {

class GLTextureDiorel : public GLTexture {
public:
    explicit GLTextureDiorel(const TextureCreationDescriptor& descriptor);
    ~GLTextureDiorel() override;

    // Creates the GL texture (with optional initial texels) when it has none.
    void allocate(const void* data);

    void update(const void* data, unsigned level) override;
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    // The caller has the texture bound on the active unit.
    void texParameteri(int pname, int value) override;
    void texParameterfv(int pname, std::span<const float> values) override;

private:
    void createName();

    std::int32_t minFilter = 0;
    std::int32_t magFilter = 0;
    std::int32_t wrapS = 0;
    std::int32_t wrapT = 0;
    std::int32_t wrapR = 0;
    std::array<float, 4> borderColor{};
};

}  // namespace BV::Diorel::Rendering
