#pragma once
// Full-target passes of the stereo-device texture processors: draw one texture
// through a device program (undistortion, distortion, lookup tables) into
// whatever framebuffer is bound.

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {

class GLShader;
class GLShaderAttribute;
class GLShaderUniform;

class DistortionTransformShader {
public:
    explicit DistortionTransformShader(std::shared_ptr<GLShader> program);
    virtual ~DistortionTransformShader();

    // Draws `texture` over the whole bound target with culling, depth and
    // blending off and every colour channel written.
    void convert(std::uint32_t texture, const glm::mat3& transform);
    // False when the program ignores the texture transform (the caller then
    // carries the transform on).
    bool appliesTextureTransform() const;

protected:
    // Sets the subclass's uniforms and textures once the program is bound.
    virtual void prepareDraw() {}
    GLShaderUniform* uniform(const char* name) const;

    std::shared_ptr<GLShader> program_;

private:
    GLShaderUniform* uniTexture_ = nullptr;
    GLShaderUniform* uniTextureTransform_ = nullptr;
    GLShaderAttribute* atbPosition_ = nullptr;
};

// Undistortion through per-eye lookup tables (texture units 1 and 2) with
// per-eye alignment compensation.
class LUTShader : public DistortionTransformShader {
public:
    explicit LUTShader(std::shared_ptr<GLShader> program);

    void setLeftLutTextureId(std::uint32_t texture) { leftLut_ = texture; }
    void setRightLutTextureId(std::uint32_t texture) { rightLut_ = texture; }
    void setLeftAlignmentComp(const glm::mat3& matrix) { leftAlignment_ = matrix; }
    void setRightAlignmentComp(const glm::mat3& matrix) { rightAlignment_ = matrix; }
    // 0 or 1; fails for any other eye.
    void setFrameIndex(std::uint64_t index);

    std::uint32_t leftLutTextureId() const { return leftLut_; }
    std::uint32_t rightLutTextureId() const { return rightLut_; }
    std::int32_t frameIndex() const { return frameIndex_; }

private:
    void prepareDraw() override;

    std::uint32_t leftLut_ = 0;
    std::uint32_t rightLut_ = 0;
    glm::mat3 leftAlignment_{1.0f};
    glm::mat3 rightAlignment_{1.0f};
    std::int32_t frameIndex_ = 0;
    GLShaderUniform* leftLutUniform_ = nullptr;
    GLShaderUniform* rightLutUniform_ = nullptr;
    GLShaderUniform* leftAlignmentUniform_ = nullptr;
    GLShaderUniform* rightAlignmentUniform_ = nullptr;
    GLShaderUniform* frameIndexUniform_ = nullptr;
};

// Re-distortion for Tarnwick devices with a stabilisation transform.
class TarnwickDistortionShader : public DistortionTransformShader {
public:
    explicit TarnwickDistortionShader(std::shared_ptr<GLShader> program);

    void setStabilizationTransform(const glm::mat3& matrix) { stabilization_ = matrix; }
    const glm::mat3& stabilizationTransform() const { return stabilization_; }

private:
    void prepareDraw() override;

    glm::mat3 stabilization_{1.0f};
    GLShaderUniform* stabilizationUniform_ = nullptr;
};

}  // namespace BV::Diorel::Rendering
