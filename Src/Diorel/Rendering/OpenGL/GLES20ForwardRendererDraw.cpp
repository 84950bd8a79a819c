// The draw half of the OpenGL renderer: the scene uniforms of a draw (time,
// camera, matrices, lights) and the draw of a render object's submeshes.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Components/Visuals/AmbientLightState.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/BlendShapeStack.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include <epoxy/gl.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace BV::Diorel::Rendering {

namespace {

using Primitives::AttributeType;
using Primitives::Topology;

// An attribute type without a case here throws, so bindAttributes stops before handing GL an
// unknown enum.
GLenum getAttributeType(AttributeType type) {
    switch (type) {
        case AttributeType::Byte: return GL_BYTE;
        case AttributeType::UnsignedByte: return GL_UNSIGNED_BYTE;
        case AttributeType::Short: return GL_SHORT;
        case AttributeType::UnsignedShort: return GL_UNSIGNED_SHORT;
        case AttributeType::Float: return GL_FLOAT;
        case AttributeType::HalfFloat: return GL_HALF_FLOAT;
        default: throw Exception("unknown attributeType");
    }
}

// Feeds the bounds check in bindAttributes. Types without a case count as 4 bytes; such a type may
// pass that check, but getAttributeType then throws for it unless it is Float.
std::uint32_t bytesOf(AttributeType type) {
    switch (type) {
        case AttributeType::Byte:
        case AttributeType::UnsignedByte: return 1;
        case AttributeType::Short:
        case AttributeType::UnsignedShort:
        case AttributeType::HalfFloat: return 2;
        default: return 4;
    }
}

GLenum glMode(Topology topology) {
    switch (topology) {
        case Topology::Triangles: return GL_TRIANGLES;
        case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
        case Topology::TriangleFan: return GL_TRIANGLE_FAN;
        case Topology::Points: return GL_POINTS;
        case Topology::Lines: return GL_LINES;
        case Topology::LineStrip: return GL_LINE_STRIP;
        default: throw Exception("Unknown primitive type");
    }
}

// The cast gives null both for an empty pointer and for a buffer that is not a GLBuffer, so
// callers test the result. It does not share ownership: the render object or the vector that holds
// the buffer has to outlive the returned pointer.
GLBuffer* glBuffer(const std::shared_ptr<INativeBuffer>& buffer) { return dynamic_cast<GLBuffer*>(buffer.get()); }

// The matrices of one view, computed only as far as the shader asks.
struct ViewMatrices {
    std::array<glm::mat4, 2> view, projection, viewProjection, modelView, modelViewProjection;
    std::array<glm::mat3, 2> viewNormal;
};

// A null uniform means that the program has no use for the matrix, and the call does nothing.
// Otherwise the uniform's array size must equal the number of matrices exactly: two views need an
// array of 2, and an array of 1 fails here rather than leaving one eye with another eye's matrix.
void uploadMatrices(GLShaderUniform* uniform, const glm::mat4* values, std::int32_t count) {
    if (!uniform)
        return;
    DiorelGLShader::validateMatrixParameterType<glm::mat4>(*uniform);
    if (uniform->arraySize != count)
        fail("Caught array size mismatch.");
    uniform->upload(values, count);
}

void uploadMatrices(GLShaderUniform* uniform, const glm::mat3* values, std::int32_t count) {
    if (!uniform)
        return;
    DiorelGLShader::validateMatrixParameterType<glm::mat3>(*uniform);
    if (uniform->arraySize != count)
        fail("Caught array size mismatch.");
    uniform->upload(values, count);
}

// Calls compute only when the uniform exists, so a shader that reads no inverse matrices costs no
// inversions. The array holds two matrices at most, so views must be 1 or 2; with one view the
// second entry is not filled and not uploaded.
template <class Matrix, class Compute>
void uploadPerView(GLShaderUniform* uniform, int views, Compute compute) {
    if (!uniform)
        return;
    std::array<Matrix, 2> values;
    for (int v = 0; v < views; ++v)
        values[v] = compute(v);
    uploadMatrices(uniform, values.data(), views);
}

}  // namespace

void GLES20ForwardRenderer::updateGlobalUniforms(DiorelGLShader& shader, const glm::mat4& model) {
    // Without a camera there are no matrices to derive, so the program's uniforms keep their
    // values, the model matrix included.
    if (!currentCamera)
        return;
    const FlatCameraTmp& camera = *currentCamera;
    const Components::ViewProjection& matrices = camera.viewProjection;
    shader.setTime(sceneTime, frameDelta);
    shader.setCamera(camera.config, camera.clipPlanes, camera.position());
    // One flag chooses both the source of the matrices and their number: the per-eye arrays with
    // two entries, or the camera's single matrices with one. The lambdas below build on it, so the
    // matrices uploaded for one view belong to the same eye.
    const bool stereo = camera.stereo();
    const int views = stereo ? 2 : 1;
    const auto viewOf = [&](int v) -> const glm::mat4& {
        return stereo ? matrices.eyeViewMatrices[v] : matrices.viewMatrix;
    };
    const auto eyeProjection = [&](int v) -> const glm::mat4& {
        return stereo ? matrices.eyeProjectionMatrices[v] : matrices.projectionMatrix;
    };
    const auto eyeViewProjection = [&](int v) -> const glm::mat4& {
        return stereo ? matrices.eyeViewProjectionMatrices[v] : matrices.viewProjectionMatrix;
    };
    const auto projectionOf = [&](int v) { return eyeProjection(v); };
    const auto viewProjectionOf = [&](int v) { return eyeViewProjection(v); };
    const auto modelViewOf = [&](int v) { return viewOf(v) * model; };
    const auto modelViewProjectionOf = [&](int v) { return eyeViewProjection(v) * model; };
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling,
    // where the plain matrix would tilt them. A scale of (2, 1, 1) becomes (0.5, 1, 1) for the
    // normal. The result is not normalized.
    const auto viewNormalOf = [&](int v) { return glm::inverseTranspose(glm::mat3(viewOf(v) * model)); };
    uploadPerView<glm::mat4>(shader.viewMatrix, views, viewOf);
    uploadPerView<glm::mat4>(shader.projectionMatrix, views, projectionOf);
    uploadPerView<glm::mat3>(shader.viewNormalMatrix, views, viewNormalOf);
    uploadPerView<glm::mat4>(shader.viewProjectionMatrix, views, viewProjectionOf);
    uploadPerView<glm::mat4>(shader.modelViewMatrix, views, modelViewOf);
    uploadPerView<glm::mat4>(shader.modelViewProjectionMatrix, views, modelViewProjectionOf);
    // The affine inverse is enough for view and model-view matrices, whose last row is 0, 0, 0, 1.
    // The matrices below that contain a projection do not have such a row and need the full
    // inverse.
    uploadPerView<glm::mat4>(shader.viewMatrixInverse, views, [&](int v) { return glm::affineInverse(viewOf(v)); });
    uploadPerView<glm::mat4>(shader.projectionMatrixInverse, views,
                             [&](int v) { return glm::inverse(projectionOf(v)); });
    uploadPerView<glm::mat3>(shader.viewNormalMatrixInverse, views,
                             [&](int v) { return glm::inverse(viewNormalOf(v)); });
    uploadPerView<glm::mat4>(shader.viewProjectionMatrixInverse, views,
                             [&](int v) { return glm::inverse(viewProjectionOf(v)); });
    uploadPerView<glm::mat4>(shader.modelViewMatrixInverse, views,
                             [&](int v) { return glm::affineInverse(modelViewOf(v)); });
    uploadPerView<glm::mat4>(shader.modelViewProjectionMatrixInverse, views,
                             [&](int v) { return glm::inverse(modelViewProjectionOf(v)); });
    uploadPerView<glm::mat4>(shader.modelMatrix, 1, [&](int) { return model; });
    // Unlike the per-view matrices this one is computed whether or not the shader asks for it, and
    // both normal uniforms below share the result. The model matrices do not depend on the eye, so
    // they go up with a count of 1 even for a stereo camera.
    const glm::mat3 normal = glm::inverseTranspose(glm::mat3(model));
    uploadPerView<glm::mat3>(shader.normalMatrix, 1, [&](int) { return normal; });
    uploadPerView<glm::mat4>(shader.modelMatrixInverse, 1, [&](int) { return glm::affineInverse(model); });
    uploadPerView<glm::mat3>(shader.normalMatrixInverse, 1, [&](int) { return glm::inverse(normal); });
}

void GLES20ForwardRenderer::updateLightsUniforms(DiorelGLShader& shader) {
    // Without a light set each count is that of the empty set.
    const std::size_t points = updatePointLightsUniforms(shader);
    const std::size_t directionals = updateDirectionalLightsUniforms(shader);
    const std::size_t ambients = updateAmbientLightsUniforms(shader);
    getStatisticsProcessor().reportShaderLightCount({static_cast<std::uint32_t>(points),
                                                     static_cast<std::uint32_t>(directionals),
                                                     static_cast<std::uint32_t>(ambients)});
}

// Lights are taken in the order of the light set until the shader's slots run out, and the rest
// are dropped. With 4 slots and 6 lights the first 4 are written and 4 is returned. The set holds
// indices into the scene's table, so set and scene have to belong together, as setLights hands
// them over.
std::size_t GLES20ForwardRenderer::updatePointLightsUniforms(DiorelGLShader& shader) {
    if (!lightSet || !lightScene)
        return 0;
    const std::size_t points = std::min(shader.pointLights.size(), lightSet->pointLights.size());
    for (std::size_t i = 0; i < points; ++i) {
        const FlatPointLight& light = lightScene->pointLights.at(lightSet->pointLights[i]);
        // Intensity is multiplied into the colour on the CPU, so the shader gets one value: colour
        // (1, 0.5, 0) at intensity 2 arrives as (2, 1, 0), with the fourth component fixed at 1.
        shader.setPointLight(i, light.position, glm::vec4(light.color * light.intensity, 1.0f));
    }
    return points;
}

// Works as the point lights do: the set's order decides which lights fit the shader's slots, and
// the return value is the number written, not the number in the set.
std::size_t GLES20ForwardRenderer::updateDirectionalLightsUniforms(DiorelGLShader& shader) {
    if (!lightSet || !lightScene)
        return 0;
    const std::size_t directionals = std::min(shader.directionalLights.size(), lightSet->dirLights.size());
    for (std::size_t i = 0; i < directionals; ++i) {
        const FlatDirLight& light = lightScene->dirLights.at(lightSet->dirLights[i]);
        shader.setDirectionalLight(i, light.direction, glm::vec4(light.color * light.intensity, 1.0f));
    }
    return directionals;
}

// Unlike the two methods above, this one passes every ambient light of the set to the shader and
// returns the set's full count, whatever number of slots the shader has. It returns 0 early when
// the shader has no ambient slots, no exposure and no spherical harmonics uniform, and then the
// environment map uniforms are not touched either.
std::size_t GLES20ForwardRenderer::updateAmbientLightsUniforms(DiorelGLShader& shader) {
    if (!lightSet || !lightScene ||
        (shader.ambientLights.empty() && !shader.envmapExposure && !shader.sphericalHarmonics) ||
        lightSet->ambientLights.empty())
        return 0;
    // Bound as pass textures are: with their providers' transforms, rectangles and sizes.
    const auto bindingOfProvider = [this](Resources::TextureProvider* provider) {
        FlatTexParam slot;
        slot.provider = provider;
        slot.sampler = defaultSampler;
        return bindingOf(slot);
    };
    // Both start as bindings without a provider, so the shared environment uniforms after the loop
    // are still given a binding when no light of the set is in environment map mode.
    TextureBinding diffuse = bindingOfProvider(nullptr), specular = bindingOfProvider(nullptr);
    for (std::size_t i = 0; i < lightSet->ambientLights.size(); ++i) {
        const FlatAmbientLight& light = lightScene->ambientLights.at(lightSet->ambientLights[i]);
        Components::AmbientLightState state;
        state.mode = static_cast<Components::AmbientLightMode>(light.ambientLightMode);
        state.estimation = light.useEstimation;
        state.color = light.color;
        state.intensity = light.intensity;
        state.envmapExposure = light.envmapExposure;
        state.envmapRotation = light.envmapRotation;
        state.sphericalHarmonics = light.sphericalHarmonics;
        if (state.mode == Components::AmbientLightMode::EnvironmentMap) {
            diffuse = bindingOfProvider(light.diffuseEnvProvider);
            specular = bindingOfProvider(light.specularEnvProvider);
            // A light past the shader's slots gets no maps of its own, yet it has already replaced
            // the shared pair above. With several environment map lights the last one in the set
            // therefore supplies envmapDiffuse and envmapSpecular.
            if (i < shader.ambientLights.size()) {
                setTextureUniform(shader.ambientLights[i].diffuseEnvMap, diffuse);
                setTextureUniform(shader.ambientLights[i].specularEnvMap, specular);
            }
        }
        // The weight belongs to the light set and not to the light, so one light can count
        // differently for objects with different sets. Lights of a type other than 4 count in
        // full.
        shader.setAmbientLight(i, state, light.lightType == 4 ? lightSet->uniformAmbientWeight : 1.0f);
    }
    setTextureUniform(shader.envmapDiffuse, diffuse);
    setTextureUniform(shader.envmapSpecular, specular);
    return lightSet->ambientLights.size();
}

void GLES20ForwardRenderer::updateShadowsUniforms(DiorelGLShader& shader, ShadowMode mode, const glm::vec4& shadowColor,
                                                  float shadowDensity) {
    GLShader& program = *shader.getProgram();
    glm::vec4 color = shadowColor;
    float density = shadowDensity;
    // A visual outside the shadow pass writes nothing here, so its shader's shadow uniforms keep
    // the values they have.
    if (mode == ShadowMode::None)
        return;
    // A receiver ignores the colour and density passed in; those describe a caster. It needs the
    // matrix into the shadow map and the look of the light that throws the shadow.
    if (mode == ShadowMode::Receiver) {
        if (GLShaderUniform* projector = program.tryGetUniform(ProjectorMatrixUniformName);
            projector && shadowProjector)
            projector->set(*shadowProjector);
        // These values stand when no directional light of the set casts shadows. Otherwise the
        // first one that does decides, in the set's order: for indices 2 and 5, where only light 5
        // has the flag, colour and density come from light 5.
        color = glm::vec4(0.0f);
        density = 1.0f;
        if (lightSet && lightScene) {
            for (std::uint8_t index : lightSet->dirLights) {
                const FlatDirLight& light = lightScene->dirLights.at(index);
                if (light.flags & FlatDirLight::CastsShadows) {
                    color = light.shadowColor;
                    density = light.shadowDensity;
                    break;
                }
            }
        }
    }
    if (GLShaderUniform* uniform = program.tryGetUniform(ShadowColorUniformName))
        uniform->set(color);
    if (GLShaderUniform* uniform = program.tryGetUniform(ShadowDensityUniformName))
        uniform->set(density);
}

// Here with its per-draw callers, so that the cached answer, which every
// draw asks for every attribute location, is inlined there.
void GLES20ForwardRenderer::setVertexAttribArray(std::uint32_t location, bool enabled) {
    // The cached value is written even while caching is switched off, because
    // checkAllAttributesAreSet reads it to learn which arrays are on. Switching caching off only
    // means that GL is called each time. The location must be below VERTEX_ATTRIBUTES, which the
    // callers check before they come here.
    std::uint8_t& cached = renderContext->vertexAttribArrayEnabled[location];
    const std::uint8_t wanted = enabled ? GLState::ON : GLState::OFF;
    if (renderContext->stateCachingEnabled && cached == wanted)
        return;
    enabled ? glEnableVertexAttribArray(location) : glDisableVertexAttribArray(location);
    cached = wanted;
}

void GLES20ForwardRenderer::bindAttributes(DiorelGLShader& shader, const RenderObject& object,
                                           std::uint32_t baseVertex) {
    const Primitives::VertexLayout& layout = object.layout;
    const std::uint32_t stride = layout.getVertexSize();
    // Marks the locations that this layout feeds. The rest are switched off below, since an array
    // left on by an earlier mesh would go on reading that mesh's buffer.
    std::array<bool, GLState::VERTEX_ATTRIBUTES> used{};
    for (const auto& [name, attribute] : shader.getProgram()->attributes()) {
        if (attribute.location < 0 || attribute.location >= GLState::VERTEX_ATTRIBUTES)
            continue;
        const Primitives::Attribute* source = layout.getAttribute(name);
        // An attribute that the mesh lacks stays unmarked, so its array is switched off here.
        // Later gpuBlendShapes may supply it, or checkAllAttributesAreSet gives it a constant.
        if (!source)
            continue;
        // The whole attribute must fit into one vertex. Three floats at offset 12 end at byte 24
        // and fit a stride of 24; at offset 16 they would end at 28 and read into the next vertex,
        // and past the buffer at the last one.
        if (source->componentCount < 1 || source->componentCount > 4 ||
            source->offset + source->componentCount * bytesOf(source->type) > stride)
            throw Exception("Vertex attribute " + name.str() + " lies outside its vertex");
        const auto location = static_cast<std::uint32_t>(attribute.location);
        setVertexAttribArray(location, true);
        // GL records the array buffer bound at this moment together with the pointer, so the
        // mesh's vertex buffer must be bound before this method runs. The base vertex goes into
        // the byte offset because the draw calls take none: base vertex 100, stride 24 and
        // attribute offset 12 give 2412, and index 0 then reads vertex 100.
        glVertexAttribPointer(location, static_cast<GLint>(source->componentCount), getAttributeType(source->type),
                              source->normalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(
                                  static_cast<std::uintptr_t>(source->offset + std::uint64_t(baseVertex) * stride)));
        used[location] = true;
    }
    // Every draw passes all locations: only those the cache does not know to be
    // off are handed on, found without a branch per location.
    const std::uint32_t uncached = renderContext->stateCachingEnabled ? 0u : 1u;
    const auto& enabled = renderContext->vertexAttribArrayEnabled;
    // One bit per location, so VERTEX_ATTRIBUTES must not exceed 32. A bit is set when the layout
    // does not use the location and its array is not known to be off, or caching is disabled and
    // the cache cannot be relied on.
    std::uint32_t toDisable = 0;
    for (std::uint32_t location = 0; location < GLState::VERTEX_ATTRIBUTES; ++location) {
        const std::uint32_t unused = used[location] ? 0u : 1u;
        const std::uint32_t notOff = enabled[location] != GLState::OFF ? 1u : 0u;
        toDisable |= (unused & (uncached | notOff)) << location;
    }
    // Visits the set bits from the lowest up; and-ing with the value less one clears the bit just
    // handled. A mask of binary 1010 disables location 1, then location 3, and ends.
    for (; toDisable != 0; toDisable &= toDisable - 1)
        setVertexAttribArray(static_cast<std::uint32_t>(std::countr_zero(toDisable)), false);
}

void GLES20ForwardRenderer::checkAllAttributesAreSet(DiorelGLShader& shader) {
    // An attribute the mesh does not provide reads a constant: an array at
    // stride 0 would read 16 bytes per vertex past what the buffer may hold.
    for (const auto& [name, attribute] : shader.getProgram()->attributes()) {
        if (attribute.location < 0 || attribute.location >= GLState::VERTEX_ATTRIBUTES)
            continue;
        const auto location = static_cast<std::uint32_t>(attribute.location);
        if (renderContext->vertexAttribArrayEnabled[location] == GLState::ON)
            continue;
        // The state may be unknown rather than off, and the constant below is read only while the
        // array is disabled. The constant itself, (0, 0, 0, 1), matches what GL fills in for
        // missing components.
        setVertexAttribArray(location, false);
        glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void GLES20ForwardRenderer::renderVAO(const RenderObject& object, std::uint32_t start, std::uint32_t count,
                                      std::uint32_t instances) {
    renderVAO(object, glBuffer(object.vertexBuffer), glBuffer(object.indexBuffer), start, count, instances);
}

// For an indexed draw, start is a byte offset into the index buffer and count a number of indices;
// without an index buffer both count vertices. The caller must have set the attribute pointers,
// since this method only binds buffers, checks the range and draws.
void GLES20ForwardRenderer::renderVAO(const RenderObject& object, GLBuffer* vertices, GLBuffer* indices,
                                      std::uint32_t start, std::uint32_t count, std::uint32_t instances,
                                      bool fallback) {
    if (warmingUp) {
        // A warm-up builds the draw's programs and the rasterizer's code for its state: the
        // first primitive of one or two instances does that as the whole draw would, whatever
        // the geometry's size.
        count = std::min(count, firstPrimitiveCount(object.topology));
        // Two and not one, so that an instanced draw still takes the instanced branch below: 8
        // instances become 2, while a single one stays single.
        instances = std::min(instances, 2u);
    }
    const bool stereo = currentCamera && currentCamera->stereo();
    const std::uint32_t primitives = calculatePrimitiveCount(object.topology, count);
    if (boundShader) {
        // In a stereo draw the instance count covers both eyes, and the shader is told the number
        // per eye: 5 instances drawn for two eyes arrive as 10 and are reported as 5.
        boundShader->setGeometryInfo(primitives, stereo ? instances >> 1 : instances);
        boundShader->getProgram()->validateProgramState();
    }
    // The attribute pointers are already set by now, so this does not change what the draw reads.
    // It matters for the next draw of the same object: gpuBlendShapes leaves a blend shape buffer
    // bound, and bindAttributes would otherwise point the next submesh's or group's attributes at
    // it.
    if (vertices)
        vertices->bind();
    const GLenum mode = glMode(object.topology);
    // The number of instances for the statistics. Counts of 0 and 1 both lead to a plain draw
    // call, which draws the geometry once.
    std::uint32_t drawn = std::max(instances, 1u);
    if (indices) {
        indices->bind();
        GLenum type;
        switch (object.indexElementSize) {
            case 2: type = GL_UNSIGNED_SHORT; break;
            case 4: type = GL_UNSIGNED_INT; break;
            default: throw Exception("Unknown index type");
        }
        // The sum is made in 64 bits, because a 32-bit product of count and index size could wrap
        // round and pass the test. With 2-byte indices, start 600 and count 300, the range ends at
        // byte 1200, so a buffer of 1200 bytes is just large enough.
        if (std::uint64_t(start) + std::uint64_t(count) * object.indexElementSize > indices->getSize())
            throw Exception("Submesh lies outside its index buffer");
        // With an index buffer bound, GL takes this pointer argument as a byte offset into that
        // buffer, not as an address.
        const auto* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start));
        if (instances < 2) {
            profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawElements");
            glDrawElements(mode, static_cast<GLsizei>(count), type, offset);
        } else {
            // With the instancing fallback the program takes its instance from a uniform: one
            // instance per call, for each eye of a stereo camera.
            if (fallback)
                drawn = stereo ? 2u : 1u;
            renderContext->drawElementsInstanced(mode, static_cast<int>(count), type, offset, static_cast<int>(drawn));
        }
    } else {
        const std::uint32_t stride = object.layout.getVertexSize();
        // Here start counts vertices, so both numbers are multiplied by the stride. A layout
        // without a size is rejected as well, since with a stride of 0 any range would appear to
        // fit.
        if (!vertices || stride == 0 || (std::uint64_t(start) + count) * stride > vertices->getSize())
            throw Exception("Submesh lies outside its vertex buffer");
        if (instances < 2) {
            profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawArrays");
            glDrawArrays(mode, static_cast<GLint>(start), static_cast<GLsizei>(count));
        } else {
            renderContext->drawArraysInstanced(mode, static_cast<int>(start), static_cast<int>(count),
                                               static_cast<int>(instances));
        }
    }
    ++stats.drawCalls;
    // The renderer's own statistics count the primitives of all instances drawn, while the frame's
    // statistics processor below gets the primitives of one instance.
    stats.primitives += std::uint64_t(primitives) * drawn;
    NullFrameStatisticsProcessor& processor = getStatisticsProcessor();
    processor.incrementDrawCalls(renderContext->blendEnabled == GLState::ON);
    if (vertices)
        processor.incrementRenderedVertexCount(vertices->getSize(), start, object.layout.getVertexSize());
    processor.incrementRenderedPrimitiveCount(primitives);
}

// Both spans hold the palette of one skin group, so this has to run before each group's draw.
// Normal matrices are optional: they go up only when the shader has the uniform and the group
// supplies some. An empty palette or a shader without bone matrices is an error, not a plain draw.
void GLES20ForwardRenderer::bindSkinRenderingGroup(DiorelGLShader& shader, std::span<const glm::vec4> boneRows,
                                                   std::span<const glm::mat3> normalMatrices) {
    if (boneRows.empty())
        throw Exception("Mesh contains empty bone remapping table.");
    if (!shader.boneMatrices)
        fail("Shader does not have skinning uniforms.");
    if (shader.usesLegacySkinMatrices)
        shader.setOldSkinWorldMatrices(boneRows);
    else
        shader.boneMatrices->upload(boneRows.data(), static_cast<std::int32_t>(boneRows.size()));
    if (shader.boneNormalMatrices && !normalMatrices.empty())
        shader.boneNormalMatrices->upload(normalMatrices.data(), static_cast<std::int32_t>(normalMatrices.size()));
}

// A shape with normals takes two vertex attributes, hence the lower limit. Once the limit is
// passed, two places are kept free for the two CPU stacks. Without normals, 6 shapes all go to the
// GPU, but of 8 only 4 do, and the other 4 are summed into the stacks, which again makes 6
// buffers. With normals, 5 shapes leave 1 on the GPU.
std::size_t GLES20ForwardRenderer::gpuBlendShapeCount(std::size_t active, bool withNormals) {
    const std::size_t limit = withNormals ? 3 : 6;
    return active <= limit ? active : limit - 2;
}

void GLES20ForwardRenderer::gpuBlendShapes(DiorelGLShader& shader,
                                           std::span<const std::shared_ptr<INativeBuffer>> buffers,
                                           std::span<const float> weights, bool withNormals) {
    static const std::array<PooledString, 3> WEIGHT_NAMES = {PooledString("weights0"), PooledString("weights1"),
                                                             PooledString("weights2")};
    if (buffers.empty())
        return;
    GLShader& program = *shader.getProgram();
    // Weights are packed four to a vector: buffer 0 has its weight in weights0.x and buffer 5 in
    // weights1.y. Places without a given weight are zero. The loop ends at the first name the
    // program lacks, so a later one is not looked for.
    std::array<float, 12> packed{};
    std::copy_n(weights.begin(), std::min<std::size_t>(weights.size(), packed.size()), packed.begin());
    for (std::size_t i = 0; i < WEIGHT_NAMES.size(); ++i) {
        GLShaderUniform* uniform = program.tryGetUniform(WEIGHT_NAMES[i]);
        if (!uniform)
            break;
        uniform->set(glm::vec4(packed[4 * i], packed[4 * i + 1], packed[4 * i + 2], packed[4 * i + 3]));
    }
    const std::size_t slots = withNormals ? 3 : 6;
    for (std::size_t i = 0; i < slots; ++i) {
        if (i < buffers.size()) {
            if (GLBuffer* buffer = glBuffer(buffers[i]))
                buffer->bind();
        } else if (i == buffers.size()) {
            // Slots without a shape still need readable memory behind their attributes, so they
            // point at the first buffer. It is bound once, at the first free slot, and the slots
            // after it use the same binding. They add nothing to the vertex as long as their
            // weights are zero.
            if (GLBuffer* buffer = glBuffer(buffers[0]))
                buffer->bind();
        }
        const auto point = [&](const std::string& name, std::uintptr_t offset) {
            const GLShaderAttribute* attribute = program.tryGetAttribute(PooledString(name));
            if (!attribute || attribute->location < 0 || attribute->location >= GLState::VERTEX_ATTRIBUTES)
                return;
            const auto location = static_cast<std::uint32_t>(attribute->location);
            setVertexAttribArray(location, true);
            // A blend shape vertex is six floats, the position delta in bytes 0 to 11 and the
            // normal delta in bytes 12 to 23, whether or not normals are used. The pointer refers
            // to the buffer bound just above, so the bind has to come first.
            glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(offset));
        };
        point("blendShape" + std::to_string(i) + "Pos", 0);
        if (withNormals)
            point("blendShape" + std::to_string(i) + "Normal", 12);
    }
}

// Runs from bindDrawAttributes, after useShader, and so has the last word on this state. With
// depth test and depth writes off, casters that overlap all contribute, whatever their distance or
// draw order.
void GLES20ForwardRenderer::applyShadowAccumulation() {
    setColorMask(true, true, true, true);
    setDepthMask(false);
    setCapability(GL_DEPTH_TEST, renderContext->depthTestEnabled, false);
    setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, false);
    setCapability(GL_BLEND, renderContext->blendEnabled, true);
    setBlendEquation(GL_FUNC_ADD, GL_FUNC_ADD);
    // Below version 77 colours add up, and from 77 on they multiply: with 0.5 in the target and
    // 0.5 drawn, the first gives 1 and the second 0.25. Alpha is added in both cases.
    if (drawDeform.exporterVersion < 77)
        setBlendFunc(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    else
        setBlendFunc(GL_DST_COLOR, GL_ZERO, GL_ONE, GL_ONE);
}

void GLES20ForwardRenderer::blendShapeBuffers(RenderObject& object, std::span<const ActiveBlendShape> active,
                                              bool withNormals, std::vector<std::shared_ptr<INativeBuffer>>& buffers,
                                              std::array<float, 12>& weights) {
    const std::size_t gpu = gpuBlendShapeCount(active.size(), withNormals);
    const auto& table = object.getBlendShapeBuffers();
    // A shape that the object has no buffer for is left out without a gap: the weight's index
    // follows from the number of buffers, not from i, so buffers and weights stay in step. The
    // caller's vector must have room left for its entries in the 12 weights.
    for (std::size_t i = 0; i < gpu; ++i) {
        const auto found = table.find(active[i].name);
        if (found == table.end() || !found->second.buffer)
            continue;
        buffers.push_back(found->second.buffer);
        weights[buffers.size() - 1] = active[i].weight;
    }
    if (active.size() <= gpu)
        return;
    // The surplus ordered by elapsed time.
    std::vector<ActiveBlendShape> cpu(active.begin() + static_cast<std::ptrdiff_t>(gpu), active.end());
    std::stable_sort(cpu.begin(), cpu.end(),
                     [](const ActiveBlendShape& a, const ActiveBlendShape& b) { return a.elapsed < b.elapsed; });
    updateBlendStacks(object, cpu);
    // Both calls come after updateBlendStacks, because they read the weights that it has just put
    // into the stacks.
    cpuBlendShapes(object, buffers, weights, true, withNormals);
    cpuBlendShapes(object, buffers, weights, false, withNormals);
}

void GLES20ForwardRenderer::updateBlendStacks(RenderObject& object, std::span<const ActiveBlendShape> cpuShapes) {
    std::vector<std::string> first, second;
    std::shared_ptr<BlendShapeStack> recent = object.getBlendShapeStack(true);
    std::shared_ptr<BlendShapeStack> older = object.getBlendShapeStack(false);
    for (const ActiveBlendShape& shape : cpuShapes) {
        // A shape moves from the first stack to the second when its elapsed time reaches 1. At 0.9
        // its name goes into the first list; at 1.1 it is set in the second stack, and since it is
        // missing from the first list, the removal below takes it out of the first stack. Without
        // that it would be added twice.
        if (shape.elapsed < 1.0f) {
            recent->setBlendShape(shape.name, shape.weight);
            first.push_back(shape.name);
        } else {
            older->setBlendShape(shape.name, shape.weight);
            second.push_back(shape.name);
        }
    }
    recent->removeUnusedShapes(first);
    older->removeUnusedShapes(second);
}

void GLES20ForwardRenderer::cpuBlendShapes(RenderObject& object, std::vector<std::shared_ptr<INativeBuffer>>& buffers,
                                           std::array<float, 12>& weights, bool firstStack, bool withNormals) {
    constexpr std::size_t VERTEX_BYTES = 24;  // position delta then normal delta
    std::shared_ptr<BlendShapeStack> stack = object.getBlendShapeStack(firstStack);
    // A stack without shapes takes up no buffer slot.
    if (stack->getWeights().empty())
        return;
    // The sum over all vertices is made again only when the stack is dirty; otherwise the buffer
    // keeps the earlier sum and is merely added to the list.
    if (stack->isDirty()) {
        const auto size = static_cast<std::size_t>(stack->getBufferSize());
        // The scratch vector is shared by all objects and both stacks, so it has to be reset to
        // zero before the sums. Without normals just the three position components are summed, and
        // the normal half of each vertex stays zero.
        blendShapeScratch.assign(size / sizeof(float), 0.0f);
        const std::size_t vertices = size / VERTEX_BYTES;
        const std::size_t components = withNormals ? 6 : 3;
        const auto& table = object.getBlendShapeBuffers();
        for (const auto& [name, weight] : stack->getWeights()) {
            const auto found = table.find(name);
            if (found == table.end())
                continue;
            const std::vector<std::uint8_t>& deltas = found->second.data;
            // A shape with fewer deltas than the stack's vertices adds only those it has.
            const std::size_t count = std::min(vertices, deltas.size() / VERTEX_BYTES);
            for (std::size_t v = 0; v < count; ++v)
                for (std::size_t c = 0; c < components; ++c) {
                    float delta = 0.0f;
                    // The deltas are raw bytes, so each float is copied out rather than read
                    // through a cast pointer. Component 1 of vertex 2 lies at byte 2 * 24 + 4 = 52
                    // and goes to float 2 * 6 + 1 = 13 of the sum.
                    std::memcpy(&delta, deltas.data() + v * VERTEX_BYTES + c * sizeof(float), sizeof delta);
                    blendShapeScratch[v * 6 + c] += weight * delta;
                }
        }
        stack->updateData(reinterpret_cast<const std::uint8_t*>(blendShapeScratch.data()));
    }
    const std::size_t slots = withNormals ? 3 : 6;
    if (buffers.size() >= slots)
        return;
    buffers.push_back(stack->getVertexBuffer());
    // The shapes' own weights are already part of the sum, so the stack's buffer counts in full.
    weights[buffers.size() - 1] = 1.0f;
}

// The mesh's attributes, then the shadow-map state and the blend shapes over them, then
// a constant for every attribute the program still lacks.
void GLES20ForwardRenderer::bindDrawAttributes(DiorelGLShader& shader, const RenderObject& object,
                                               std::uint32_t baseVertex) {
    // This comes first because it switches off each array that the mesh does not feed, which would
    // include the blend shape arrays. The check for missing attributes goes by the arrays that are
    // on, so it has to follow gpuBlendShapes.
    bindAttributes(shader, object, baseVertex);
    if (drawDeform.accumulateShadow)
        applyShadowAccumulation();
    if (drawDeform.blendShapesMode != BlendShapesMode::None)
        gpuBlendShapes(shader, drawDeform.shapeBuffers, drawDeform.shapeWeights,
                       drawDeform.blendShapesMode == BlendShapesMode::PositionsAndNormals);
    checkAllAttributesAreSet(shader);
    // Only the first draw of an object finds the clip distance pending; later submeshes and groups
    // find it on. The cleanup in renderObject switches it off again.
    if (drawClip == DrawClip::Pending) {
        setCapability(GL_CLIP_DISTANCE0, renderContext->clipPlane0Enabled, true);
        drawClip = DrawClip::On;
    }
}

void GLES20ForwardRenderer::renderSkinnedRenderObject(const RenderObject& object,
                                                      const std::vector<glm::mat4>& boneMatrices,
                                                      DiorelGLShader& shader, std::uint32_t instances, bool fallback) {
    GLBuffer* const vertices = glBuffer(object.vertexBuffer);
    GLBuffer* const indices = glBuffer(object.indexBuffer);
    // The attribute pointers of the first group read the bound vertex buffer.
    if (vertices)
        vertices->bind();
    if (indices)
        indices->bind();
    // Each group has its own bone palette, so groups cannot share a draw. The attributes are bound
    // again for every group too, since blend shapes may have changed the bound buffer and the
    // arrays. Submesh bounds and local transforms play no part on this path.
    for (std::size_t g = 0; g < object.getRenderingGroups().size(); ++g) {
        getStatisticsProcessor().beginJointProcessing();
        object.generateShaderBoneMatrices(boneMatrices, g, skinBoneRows, skinNormalMatrices);
        getStatisticsProcessor().endJointProcessing();
        bindSkinRenderingGroup(shader, skinBoneRows, skinNormalMatrices);
        // Groups index the vertices from the first submesh's base on.
        bindDrawAttributes(shader, object, object.submeshes.empty() ? 0 : object.submeshes.front().baseVertex);
        const auto& group = object.getRenderingGroups()[g];
        // A group counts its offset in indices, while renderVAO expects bytes: offset 300 with
        // 2-byte indices becomes 600.
        renderVAO(object, vertices, indices, group.indexOffset * object.indexElementSize, group.indexCount, instances,
                  fallback);
    }
}

void GLES20ForwardRenderer::render(const RenderObject& object, const FlatPass& pass, DiorelGLShader& shader,
                                   const glm::mat4& model, const std::vector<glm::mat4>* boneMatrices,
                                   const std::string& marker, const Frustum* withoutCamera) {
    renderObject(object, pass, shader, model, boneMatrices, marker, withoutCamera, StereoClip::AtDraw);
}

void GLES20ForwardRenderer::renderObject(const RenderObject& object, const FlatPass& pass, DiorelGLShader& shader,
                                         const glm::mat4& model, const std::vector<glm::mat4>* boneMatrices,
                                         const std::string& marker, const Frustum* withoutCamera,
                                         StereoClip clipOrder) {
    // Returns before any state is changed, so there is nothing for the cleanup to undo.
    if (object.submeshes.empty())
        return;
    const std::uint32_t passInstances =
        renderContext->getShaderProfile().instancedDrawingSupported ? pass.instanceCount : 1;
    // The pass's count is kept apart from the doubled one because the instancing fallback loops
    // over the pass's instances and leaves the eyes to the draw call. A pass of 4 instances gives
    // 8 in stereo.
    std::uint32_t instances = passInstances;
    // Both views in one draw need instanced drawing; without it a stereo camera draws one.
    const bool stereo = currentCamera && currentCamera->stereo() && supportsStereo();
    if (stereo)
        instances *= 2;
    const bool clip = stereo && renderContext->getShaderProfile().clipDistanceSupported;
    // A destructor does this so that it also happens on the early return of the skinned path and
    // when a draw throws. A clip distance that is still pending was not switched on, so it is
    // merely forgotten. Clearing boundShader ends the time in which isShaderBound answers true.
    struct Cleanup {
        GLES20ForwardRenderer& renderer;
        ~Cleanup() {
            if (renderer.drawClip == DrawClip::On)
                renderer.setCapability(GL_CLIP_DISTANCE0, renderer.renderContext->clipPlane0Enabled, false);
            renderer.drawClip = DrawClip::Off;
            renderer.boundShader = nullptr;
        }
    } cleanup{*this};
    if (clip && clipOrder == StereoClip::BeforeShader) {
        setCapability(GL_CLIP_DISTANCE0, renderContext->clipPlane0Enabled, true);
        drawClip = DrawClip::On;
    } else if (clip) {
        drawClip = DrawClip::Pending;
    }
    prepareScreenTexture(pass, shader);
    GLMarkerGroupScope group(PascalStringRef(marker.c_str(), marker.size()));
    GPUMarkerScope gpu(ProfilingFilter::DetailedGPU->isEnabled(), marker.c_str());
    useShader(pass, shader);
    GLBuffer* const vertices = glBuffer(object.vertexBuffer);
    GLBuffer* const indices = glBuffer(object.indexBuffer);
    // Bound before the loop because the first bindAttributes records the buffer bound at that
    // time; for the later submeshes renderVAO has bound it again.
    if (vertices)
        vertices->bind();
    if (indices)
        indices->bind();
    // Scene units always have a camera; a provider drawn outside a scene may not.
    if (currentCamera) {
        updateGlobalUniforms(shader, model);
        updateLightsUniforms(shader);
    }
    updateShadowsUniforms(shader, drawShadow.mode, drawShadow.color, drawShadow.density);
    // Skinning needs the bones, the object's rendering groups and an index buffer layout, since
    // groups are ranges of indices. If one of them is missing, the object is drawn submesh by
    // submesh below, without bones.
    if (boneMatrices && !object.getRenderingGroups().empty() && object.indexElementSize != 0) {
        if (drawDeform.instancingFallback) {
            // The program reads its instance from a uniform: one draw per instance (both eyes).
            for (std::uint32_t i = 0; i < passInstances; ++i) {
                // Set before the draws of this round, as the program has no other way to tell the
                // instances apart. Three instances make three rounds over all groups, and in
                // stereo each instanced call still covers both eyes.
                shader.setFallbackInstanceId(static_cast<std::int32_t>(i));
                renderSkinnedRenderObject(object, *boneMatrices, shader, instances, true);
            }
        } else {
            renderSkinnedRenderObject(object, *boneMatrices, shader, instances, false);
        }
        return;
    }
    // The current camera's frustum takes precedence over the one passed in. With neither, the test
    // below lets every submesh through.
    const Frustum* frustum = currentCamera ? &currentCamera->viewProjection.frustum : withoutCamera;
    for (std::size_t i = 0; i < object.submeshes.size(); ++i) {
        const Submesh& submesh = object.submeshes[i];
        const glm::mat4 submeshModel = model * submesh.localTransform;
        // The bounds are tested with the submesh's own transform included, the same matrix it is
        // drawn with, so a submesh moved away from the object's origin is judged by where it
        // really appears.
        if (submesh.cullingEnabled && frustum && !frustum->isTransformedAABBInside(submesh.bounds, submeshModel))
            continue;
        // The uniforms set before the loop already fit a first submesh whose local transform is
        // the identity, so the usual object with one submesh uploads its matrices once. Later
        // submeshes upload them even with an identity transform, because an earlier one may have
        // left its own matrices behind.
        if (i > 0 || submesh.localTransform != glm::mat4(1.0f))
            updateGlobalUniforms(shader, submeshModel);
        bindDrawAttributes(shader, object, submesh.baseVertex);
        renderVAO(object, vertices, indices, submesh.start, submesh.count, instances);
    }
}

}  // namespace BV::Diorel::Rendering
