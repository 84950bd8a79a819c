#pragma once
// The engine's own small drawing programs: a texture over the full-screen quad
// (with an orientation, a 3x3 coordinate transform or explicit arrays), the
// same blurred, and 2D / 3D line lists for debugging overlays.

#include "Src/Common/Base/Span.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/OpenGL/shadersUtils.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <string>
#include <vector>

namespace glh {
struct vec2;
struct vec3;
struct matrix4;
}  // namespace glh

namespace BV {

class ShDrawTexture : public Shader {
public:
    // path empty: "/shaders/common/drawTexture.glsl" of the core resources.
    ShDrawTexture(bool swapRedBlue, const std::string& path);
    ~ShDrawTexture() override;

    virtual void setParameters() {}

    // alpha 1.0 draws opaque; 0.0 keeps the texture's own alpha.
    void renderTexture(std::uint32_t texture, Common::Graphics::TextureOrientation orientation, float alpha);
    void renderTextureWithTransform(std::uint32_t texture, const glm::mat3& m, float alpha);
    void renderTexture(std::uint32_t texture, Span<const float> textureCoords, Span<const float> positions,
                       std::uint32_t mode, bool transparent);
    void renderTexture(std::uint32_t texture, Span<const glm::vec2> textureCoords, Span<const glm::vec2> positions,
                       std::uint32_t mode, bool transparent);
    void renderTexture(std::uint32_t texture, Span<const glh::vec2> textureCoords, Span<const glh::vec2> positions,
                       std::uint32_t mode, bool transparent);

    // The texture coordinates renderTextureWithTransform draws with.
    static Common::Graphics::TextureOrientation transformedCorners(const glm::mat3& m);

protected:
    void drawQuad(std::uint32_t texture, const float* coords, float alpha);

    ShaderUniform uniTexture{this, "sampler2D", "uniTexture"};
    ShaderUniform uniAlpha{this, "float", "uniAlpha"};
    ShaderUniform mTransform{this, "mat4", "mTransform"};
    ShaderAttribute atbTextureCoord{this, "vec2", "atbTextureCoord"};
    ShaderAttribute atbCoord{this, "vec2", "atbCoord"};
};

class ShDrawBlurredTexture : public ShDrawTexture {
public:
    enum BlurType : std::int32_t { Average = 0, AverageTwoPasses = 1 };

    // Loads "/shaders/common/drawTextureBlur<Type><k>x<k>.glsl", k = 2 * radius - 1.
    ShDrawBlurredTexture(BlurType type, int radius, bool swapRedBlue);
    void setParameters() override;
    static std::string fileNameFor(BlurType type, int radius);

    glm::vec2 step{0.0f, 0.0f};

private:
    ShaderUniform uniStep{this, "vec2", "uniStep"};
};

class ShDrawLine : public Shader {
public:
    ShDrawLine();
    void renderLines(const std::vector<glh::vec2>& points, const glh::vec3& color);

private:
    ShaderAttribute atbCoord2d{this, "vec2", "atbCoord2d"};
    ShaderUniform uniColor{this, "vec3", "uniColor"};
};

class ShDrawLines3D : public Shader {
public:
    ShDrawLines3D();
    void renderLines3D(const std::vector<glh::vec3>& points, const std::vector<glh::vec3>& colors,
                       const glh::matrix4& matrix);

private:
    ShaderAttribute atbCoord{this, "vec3", "atbCoord"};
    ShaderAttribute atbColor{this, "vec3", "atbColor"};
    ShaderUniform uniMVP{this, "mat4", "uniMVP"};
};

}  // namespace BV
