#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/PooledString.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShader.h"

#include <epoxy/gl.h>

#include <array>

namespace BV::Diorel::Rendering {

namespace {

// Through the state cache, so that the renderer's cached state stays true.
void setCapability(GLRenderContext* context, std::uint32_t capability, std::uint8_t& cached, bool enabled) {
    const std::uint8_t wanted = enabled ? GLState::ON : GLState::OFF;
    if (context->stateCachingEnabled && cached == wanted)
        return;
    enabled ? glEnable(capability) : glDisable(capability);
    cached = wanted;
}

void prepareFullTargetState(GLRenderContext* context) {
    setCapability(context, GL_CULL_FACE, context->cullFaceEnabled, false);
    setCapability(context, GL_DEPTH_TEST, context->depthTestEnabled, false);
    setCapability(context, GL_BLEND, context->blendEnabled, false);
    if (!context->stateCachingEnabled || context->depthMaskEnabled != GLState::OFF) {
        glDepthMask(GL_FALSE);
        context->depthMaskEnabled = GLState::OFF;
    }
    const std::array<std::uint8_t, 4> all{1, 1, 1, 1};
    if (!context->stateCachingEnabled || context->colorMask != all) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        context->colorMask = all;
    }
    if (context->getGLESVersion() == 0)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!context->stateCachingEnabled || context->boundArrayBuffer != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        context->boundArrayBuffer = 0;
    }
}

constexpr std::array<float, 8> QUAD{-1, -1, 1, -1, 1, 1, -1, 1};

}  // namespace

DistortionTransformShader::DistortionTransformShader(std::shared_ptr<GLShader> program) : program_(std::move(program)) {
    if (!program_)
        throw Exception("DistortionTransformShader needs a program");
    uniTexture_ = program_->tryGetUniform(PooledString("uniTexture"));
    uniTextureTransform_ = program_->tryGetUniform(PooledString("uniTextureTransform"));
    atbPosition_ = program_->tryGetAttribute(PooledString("atbPosition"));
}

DistortionTransformShader::~DistortionTransformShader() = default;

bool DistortionTransformShader::appliesTextureTransform() const {
    return uniTextureTransform_ && uniTextureTransform_->location >= 0;
}

GLShaderUniform* DistortionTransformShader::uniform(const char* name) const {
    return program_->tryGetUniform(PooledString(name));
}

void DistortionTransformShader::convert(std::uint32_t texture, const glm::mat3& transform) {
    GLRenderContext* context = GLRenderContext::getCurrent();
    prepareFullTargetState(context);
    program_->bind();
    if (atbPosition_ && atbPosition_->location >= 0) {
        const auto location = static_cast<GLuint>(atbPosition_->location);
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 0, QUAD.data());
        glEnableVertexAttribArray(location);
        context->vertexAttribArrayEnabled[location] = GLState::ON;
    }
    if (appliesTextureTransform())
        uniTextureTransform_->set(transform);
    context->bindTexture(GL_TEXTURE_2D, texture, 0);
    if (uniTexture_)
        uniTexture_->set(std::int32_t{0});
    prepareDraw();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (atbPosition_ && atbPosition_->location >= 0) {
        glDisableVertexAttribArray(static_cast<GLuint>(atbPosition_->location));
        context->vertexAttribArrayEnabled[atbPosition_->location] = GLState::OFF;
    }
    context->useProgram(0);
}

LUTShader::LUTShader(std::shared_ptr<GLShader> program) : DistortionTransformShader(std::move(program)) {
    leftLutUniform_ = uniform("leftLutTexture");
    rightLutUniform_ = uniform("rightLutTexture");
    leftAlignmentUniform_ = uniform("leftAlignmentComp");
    rightAlignmentUniform_ = uniform("rightAlignmentComp");
    frameIndexUniform_ = uniform("frameIndex");
}

void LUTShader::setFrameIndex(std::uint64_t index) {
    if (index > 1)
        fail("Currently only left (0) and right(1) cameras are supported");
    frameIndex_ = static_cast<std::int32_t>(index);
}

void LUTShader::prepareDraw() {
    GLRenderContext* context = GLRenderContext::getCurrent();
    context->bindTexture(GL_TEXTURE_2D, leftLut_, 1);
    context->bindTexture(GL_TEXTURE_2D, rightLut_, 2);
    if (leftLutUniform_)
        leftLutUniform_->set(std::int32_t{1});
    if (rightLutUniform_)
        rightLutUniform_->set(std::int32_t{2});
    if (leftAlignmentUniform_)
        leftAlignmentUniform_->set(leftAlignment_);
    if (rightAlignmentUniform_)
        rightAlignmentUniform_->set(rightAlignment_);
    if (frameIndexUniform_)
        frameIndexUniform_->set(frameIndex_);
}

TarnwickDistortionShader::TarnwickDistortionShader(std::shared_ptr<GLShader> program)
    : DistortionTransformShader(std::move(program)) {
    stabilizationUniform_ = uniform("stabilizationTransform");
}

void TarnwickDistortionShader::prepareDraw() {
    if (stabilizationUniform_)
        stabilizationUniform_->set(stabilization_);  // cached: sent only when it changed
}

}  // namespace BV::Diorel::Rendering
