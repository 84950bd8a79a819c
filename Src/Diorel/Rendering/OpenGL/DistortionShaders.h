#pragma once
// Programs that draw one textured quad straight through OpenGL, outside the
// render-unit path, on texture names rather than materials. Each sets every
// piece of GL state its draw depends on (through the state cache), so it can
// run between any two other draws: the distortion transform over a unit
// square with its lookup-table and stabilised forms for the stereo camera,
// and the screen-texture copy with caller-given geometry.

#include "Src/Common/RectTransform.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace BV::Diorel::Rendering {

class GLTexture;

class DistortionTransformShader : public DiorelGLShader {
public:
    explicit DistortionTransformShader(std::shared_ptr<GLShader> program);

    void prepareForRender(std::uint32_t texture, const glm::mat3& transform);
    void render();
    void postRender();
    virtual void convert(std::uint32_t texture, const glm::mat3& transform);

    bool hasTransformUniform() const { return transformLocation >= 0; }
    // False when the program ignores the texture transform (the caller then carries it on).
    bool appliesTextureTransform() const { return hasTransformUniform(); }

protected:
    std::int32_t textureLocation;
    std::int32_t positionLocation;
    std::int32_t transformLocation = -1;
};

class LUTShader : public DistortionTransformShader {
public:
    static constexpr std::uint32_t NO_TEXTURE = 0xFFFFFFFFu;

    explicit LUTShader(std::shared_ptr<GLShader> program);

    void setLeftLutTextureId(std::uint32_t texture) { leftLut = texture; }
    void setRightLutTextureId(std::uint32_t texture) { rightLut = texture; }
    void setLeftAlignmentComp(const glm::mat3& matrix) { leftAlignment = matrix; }
    void setRightAlignmentComp(const glm::mat3& matrix) { rightAlignment = matrix; }
    // 0 the left camera, 1 the right one; any other value fails and keeps the index.
    void setFrameIndex(std::int64_t index);
    std::int32_t frameIndex() const { return frameIndex_; }
    std::uint32_t leftLutTextureId() const { return leftLut; }
    std::uint32_t rightLutTextureId() const { return rightLut; }
    void convert(std::uint32_t texture, const glm::mat3& transform) override;

private:
    std::int32_t leftLutLocation;
    std::int32_t rightLutLocation;
    std::int32_t leftAlignmentLocation;
    std::int32_t rightAlignmentLocation;
    std::int32_t frameIndexLocation = -1;
    std::uint32_t leftLut = NO_TEXTURE;
    std::uint32_t rightLut = NO_TEXTURE;
    glm::mat3 leftAlignment{1.0f};
    glm::mat3 rightAlignment{1.0f};
    std::int32_t frameIndex_ = -1;
};

class TarnwickDistortionShader : public DistortionTransformShader {
public:
    explicit TarnwickDistortionShader(std::shared_ptr<GLShader> program);

    void setStabilizationTransform(const glm::mat3& matrix) { stabilization = matrix; }
    const glm::mat3& stabilizationTransform() const { return stabilization; }
    void convert(std::uint32_t texture, const glm::mat3& transform) override;
    // Uploads of the stabilization transform since construction.
    std::uint32_t stabilizationUploads() const { return uploads; }

private:
    GLShaderUniform* stabilizationUniform = nullptr;
    glm::mat3 stabilization{1.0f};
    std::uint32_t uploads = 0;
};

class ScreenTextureShader : public DiorelGLShader {
public:
    explicit ScreenTextureShader(std::shared_ptr<GLShader> program);

    void draw(const std::vector<glm::vec2>& positions, const std::vector<glm::vec2>& coordinates, std::uint32_t texture,
              std::uint32_t mode, const glm::mat3& transform);
    void drawFullScreen(const GLTexture* texture, const glm::mat3& transform,
                        const std::vector<glm::vec2>& coordinates = defaultUVs());
    void drawFullScreen(std::uint32_t texture, const glm::mat3& transform,
                        const std::vector<glm::vec2>& coordinates = defaultUVs());
    void drawFullScreen(const GLTexture* texture, const RectTransform& rect);
    void drawFullScreen(std::uint32_t texture, const RectTransform& rect);

    // (0, 1), (0, 0), (1, 0), (1, 1).
    static const std::vector<glm::vec2>& defaultUVs();
    // The full-screen coordinates turned by the rectangle transform's quarter
    // turns and mirrors, shifted to start at 0.
    static std::vector<glm::vec2> rotatedUVs(const RectTransform& rect);

private:
    std::int32_t textureLocation;
    std::int32_t positionLocation;
    std::int32_t coordinateLocation;
    std::int32_t transformLocation;
};

}  // namespace BV::Diorel::Rendering
