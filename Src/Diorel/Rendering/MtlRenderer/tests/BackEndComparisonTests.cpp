// The same small lens scenes drawn by the OpenGL and the Metal back end and
// compared pixel by pixel: clears, blend states, textures, depth, and meshes
// deformed by blend shapes and skins.

#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/MtlRenderer/tests/MtlBackendTest.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "platform/metal/MetalDevice.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace BV::Diorel;
using BV::Diorel::Primitives::BlendMode;
using Pixel = std::array<int, 4>;

// With 32 by 18 pixels the picture is 16 to 9, and one pixel measures 1/9 of a world unit both
// across and down in worldOf().
constexpr unsigned WIDTH = 32;
constexpr unsigned HEIGHT = 18;
// The cast comes before the division, as 32 / 18 in integers would be 1.
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

// The program of each back end: the OpenGL one in GLSL 1.20, the Metal one in GLSL 4.50.
struct Program {
    const char* gl;
    const char* metal;
};

// Draws in one uniform colour. The Metal version remaps depth after the projection: the matrix
// yields z from -w to w, as OpenGL wants it, while Metal keeps 0 to w. So z = -w becomes 0 and z =
// w stays, and without this step the half of the range below 0 would be clipped away. The other
// Metal programs here repeat it.
const Program FLAT_COLOR{
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n",
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { fragColor = baseColor; }\n"
    "#endif\n"};

// FLAT_COLOR that draws a screen-space mesh (the "vl_ScreenSpace" variant; a function
// constant on Metal) at its device coordinates, as the engine's screen-space shaders do.
const Program SCREEN_FLAT_COLOR{
    Testing::SCREEN_SPACE_FLAT_COLOR_SHADER,
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "layout(constant_id = 0) const bool vl_ScreenSpace = false;\n"
    "void main() {\n"
    "  gl_Position = vl_ScreenSpace ? vec4(position, 1.0) : vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { fragColor = baseColor; }\n"
    "#endif\n"};

// The Metal version declares the texture and its sampler apart, at bindings 16 and 32, whereas the
// OpenGL one has a single sampler2D. The tests name only `baseTex` when they set the texture.
const Program TEXTURED{
    "#version 120\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D baseTex;\n"
    "void main() { gl_FragColor = texture2D(baseTex, uv); }\n"
    "#endif\n",
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec2 texture0;\n"
    "layout(location = 0) out vec2 uv;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(binding = 16) uniform texture2D baseTex;\n"
    "layout(binding = 32) uniform sampler baseTexSmplr;\n"
    "void main() { fragColor = texture(sampler2D(baseTex, baseTexSmplr), uv); }\n"
    "#endif\n"};

// Colour from the columns of a 2x2 matrix parameter (the uniform block spaces them 16 bytes apart).
const Program MAT2_COLOR{
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform mat2 warp;\n"
    "void main() { gl_FragColor = vec4(warp[0], warp[1]); }\n"
    "#endif\n",
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { mat2 warp; vec4 after; };\n"
    "void main() { fragColor = vec4(warp[0], warp[1]) + after * 0.0; }\n"
    "#endif\n"};

// Two colour outputs: the colour, and its complement with full alpha.
const Program TWO_TARGETS{
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragData[0] = baseColor; gl_FragData[1] = vec4(vec3(1.0) - baseColor.rgb, 1.0); }\n"
    "#endif\n",
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 first;\n"
    "layout(location = 1) out vec4 second;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { first = baseColor; second = vec4(vec3(1.0) - baseColor.rgb, 1.0); }\n"
    "#endif\n"};

// Metal deforms these meshes itself; their OpenGL reference is the mesh already deformed,
// drawn with FLAT_COLOR.
const char* const BLEND_SHAPES_METAL =
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; vec4 weights0; vec4 weights1; };\n"
    "layout(std430, binding = 2) readonly buffer shape0 { float d0[]; };\n"
    "layout(std430, binding = 3) readonly buffer shape1 { float d1[]; };\n"
    "layout(std430, binding = 4) readonly buffer shape2 { float d2[]; };\n"
    "layout(std430, binding = 5) readonly buffer shape3 { float d3[]; };\n"
    "layout(std430, binding = 6) readonly buffer shape4 { float d4[]; };\n"
    "layout(std430, binding = 7) readonly buffer shape5 { float d5[]; };\n"
    "#define DELTA(d) vec3(d[6 * gl_VertexIndex], d[6 * gl_VertexIndex + 1], d[6 * gl_VertexIndex + 2])\n"
    "void main() {\n"
    "  vec3 p = position + weights0.x * DELTA(d0) + weights0.y * DELTA(d1) + weights0.z * DELTA(d2)\n"
    "         + weights0.w * DELTA(d3) + weights1.x * DELTA(d4) + weights1.y * DELTA(d5);\n"
    "  gl_Position = vl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { fragColor = baseColor; }\n"
    "#endif\n";

// Each bone-data component is a palette slot plus a weight; the first slot takes the rest.
const char* const SKINNED_METAL =
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec4 boneData;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ViewProjectionMatrix;\n"
    "  mat4 vl_SkinBonesModelMatrices[12]; mat3 vl_SkinBonesNormalMatrices[12]; };\n"
    "void main() {\n"
    "  vec4 slots = floor(boneData);\n"
    "  vec4 w = boneData - slots;\n"
    "  w.x = 1.0 - w.y - w.z - w.w;\n"
    "  vec4 p = vec4(0.0);\n"
    "  for (int k = 0; k < 4; ++k)\n"
    "    if (w[k] > 0.0) p += w[k] * (vl_SkinBonesModelMatrices[int(slots[k])] * vec4(position, 1.0));\n"
    "  vec3 n = vl_SkinBonesNormalMatrices[int(slots.x)] * vec3(0.0, 0.0, 1.0);\n"
    "  gl_Position = vl_ViewProjectionMatrix * vec4(p.xyz + 0.0 * n, 1.0);\n"
    "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { fragColor = baseColor; }\n"
    "#endif\n";

// The OpenGL programs that deform meshes themselves, with their Metal counterparts.
const Program BLEND_SHAPES{
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 blendShape0Pos, blendShape1Pos, blendShape2Pos, blendShape3Pos, blendShape4Pos, blendShape5Pos;\n"
    "uniform vec4 weights0;\n"
    "uniform vec4 weights1;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() {\n"
    "  vec3 p = position.xyz + weights0.x * blendShape0Pos + weights0.y * blendShape1Pos\n"
    "         + weights0.z * blendShape2Pos + weights0.w * blendShape3Pos + weights1.x * blendShape4Pos\n"
    "         + weights1.y * blendShape5Pos;\n"
    "  gl_Position = vl_ModelViewProjectionMatrix * vec4(p, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n",
    BLEND_SHAPES_METAL};

// Three rows of a bone's matrix per palette slot, as the OpenGL back end uploads them.
const Program SKINNED{
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec4 boneData;\n"
    "uniform mat4 vl_ViewProjectionMatrix;\n"
    "uniform vec4 vl_BoneMatrices[3 * vl_SkinBonesCount];\n"
    "vec3 moved(int slot, vec4 p) {\n"
    "  return vec3(dot(vl_BoneMatrices[3 * slot], p), dot(vl_BoneMatrices[3 * slot + 1], p),\n"
    "              dot(vl_BoneMatrices[3 * slot + 2], p)); }\n"
    "void main() {\n"
    "  vec4 slots = floor(boneData);\n"
    "  vec4 w = boneData - slots;\n"
    "  w.x = 1.0 - w.y - w.z - w.w;\n"
    "  vec4 p = vec4(position.xyz, 1.0);\n"
    "  vec3 q = w.x * moved(int(slots.x), p) + w.y * moved(int(slots.y), p);\n"
    "  gl_Position = vl_ViewProjectionMatrix * vec4(q, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n",
    SKINNED_METAL};

// A shader provider whose source is the current back end's version of a program.
class BackEndShaderProvider final : public Resources::ShaderProvider {
public:
    // Picks the source once, by the resolver that is current at that moment. A provider must
    // therefore be made inside the session of the back end that will draw with it, as draw() does,
    // and cannot be carried over to the next one.
    BackEndShaderProvider(Scene* scene, const Program& program) : ShaderProvider(scene) {
        const bool metal = Infrastructure::SharedResources::current().getResolver()->getCaps().backendTag == "metal";
        source = std::make_shared<const std::string>(metal ? program.metal : program.gl);
    }
    std::shared_ptr<const std::string> getShaderSource() override { return source; }
    std::string_view getTypeName() const override { return "Provider.BackEndShaderProvider"; }
    // The scenes are built in code and never stored, so reading, writing and visiting have nothing
    // to do.
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    // The source exists from construction on, so nothing has to wait for a load.
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }

private:
    std::shared_ptr<const std::string> source;
};

// A 2 x 2 texture made through the current back end: red, green / blue, white.
class QuadrantTexture final : public Resources::TextureProvider {
public:
    explicit QuadrantTexture(Scene* scene) : TextureProvider(scene) {}
    std::string_view getTypeName() const override { return "Provider.QuadrantTexture"; }
    std::uint32_t getWidth() override { return 2; }
    std::uint32_t getHeight() override { return 2; }
    // Makes the texture on the first call, with the resolver current at that time, and gives the
    // same pointer afterwards. The provider stays its owner, so the pointer ends with the
    // provider.
    BV::Graphics::INativeTexture* acquireInternal() override {
        if (!texture) {
            static const std::uint8_t TEXELS[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
            Rendering::TextureCreationDescriptor d;
            d.width = d.height = 2;
            // The data holds one level, and this mode asks for no others.
            d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
            d.data = TEXELS;
            texture.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(d));
        }
        return texture.get();
    }
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}
    std::unique_ptr<BV::Graphics::INativeTexture> texture;
};

// Two triangles over the rectangle (left, top, right, bottom) of the output's pixels, with
// texture coordinates from (0, 0) at the top left. A list, not a fan: Metal draws no fans.
std::shared_ptr<Primitives::Mesh> quadMesh(const glm::vec4& rect) {
    // Takes the corners from the shared helper's fan and writes them out as two separate
    // triangles, adding texture coordinates.
    const auto fan = Testing::pixelRectMesh(rect, WIDTH, HEIGHT);
    // Reads three floats per vertex, which holds only as long as the helper's mesh has positions
    // and nothing else.
    const float* corners = reinterpret_cast<const float*>(fan->vertices.data());
    // Fan corners: left bottom, right bottom, right top, left top.
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // Both triangles contain the diagonal from left bottom to right top, corners 0 and 2.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute()};
    mesh->topology = Primitives::Topology::Triangles;
    std::vector<float> vertices;
    for (int i : order) {
        // Five floats per vertex in the order of the layout, three for the position and two for
        // the texture coordinates; six vertices make 30 floats or 120 bytes.
        vertices.insert(vertices.end(), {corners[3 * i], corners[3 * i + 1], corners[3 * i + 2], uv[i][0], uv[i][1]});
    }
    mesh->vertices.resize(vertices.size() * sizeof(float));
    std::memcpy(mesh->vertices.data(), vertices.data(), mesh->vertices.size());
    // The vertex bytes were written directly, so the mesh cannot know its bounds until it is told
    // to compute them.
    mesh->updateAABBox();
    return mesh;
}

// One rectangle of a scenario. The tables fill it by position, so a new field belongs at the end
// and needs a default.
struct Quad {
    glm::vec4 rect;  // left, top, right, bottom in output pixels
    // draw() places the quad at z = 10 - distance, so a distance of 3 gives z = 7 and one of 6
    // gives z = 4. The depth scenario counts the smaller distance as nearer.
    float distance;
    BlendMode blend;
    // Passed as `baseColor`; TEXTURED declares no such uniform, so its picture does not depend on
    // it.
    glm::vec4 color;
    // Binds the quadrant texture as `baseTex`, and also picks TEXTURED when no program is named.
    bool textured = false;
    // Switches the depth test and depth writing together, so such quads also hide each other.
    bool depthTest = false;
    const Program* program = nullptr;  // FLAT_COLOR or TEXTURED when null
};

// Describes one picture in terms that both back ends share; draw() builds a new scene from it each
// time. As with Quad, the tables fill the fields by position.
struct Scenario {
    const char* name;
    glm::vec4 clear;
    // Gives the camera a depth-stencil target. Without one, overlapping quads are settled by the
    // order in which they are drawn.
    bool depth;
    // Added to the scene in this order, ahead of whatever addObjects brings.
    std::vector<Quad> quads;
    bool overCameraPicture = false;  // the camera picture (an OpenGL texture) as background
    // Adds objects of its own; told whether the Metal back end draws.
    std::function<void(Scene&, bool metal)> addObjects = {};
    // A second colour target, cleared to the complement of `clear`; its pixels follow the output's.
    bool secondTarget = false;
    // Told the renderer before the frame is drawn.
    std::function<void(Rendering::ForwardRenderer&)> beforeFrame = {};
};

// World coordinates of output pixels under the orthographic camera of the scenes.
glm::vec3 worldOf(glm::vec2 px) { return {(px.x / WIDTH * 2.0f - 1.0f) * ASPECT, 1.0f - px.y / HEIGHT * 2.0f, 0.0f}; }

// The six corners of a rectangle's two triangles: bottom left, bottom right, top right,
// bottom left, top right, top left.
std::array<glm::vec3, 6> corners(const glm::vec4& rect) {
    // A rectangle keeps left, top, right and bottom in x, y, z and w. Pixel rows count downwards
    // and world y upwards, so the bottom corners take w: for {8, 4, 24, 14} the left bottom corner
    // is pixel (8, 14), at about (-0.889, -0.556) in the world.
    const glm::vec3 lb = worldOf({rect.x, rect.w}), rb = worldOf({rect.z, rect.w}), rt = worldOf({rect.z, rect.y}),
                    lt = worldOf({rect.x, rect.y});
    return {lb, rb, rt, lb, rt, lt};
}

// Builds a mesh of separate triangles without indices, so the positions have to come in threes.
// Each vertex is a bare position of 12 bytes.
std::shared_ptr<Primitives::Mesh> positionsMesh(std::span<const glm::vec3> positions) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh->topology = Primitives::Topology::Triangles;
    mesh->vertices.resize(positions.size() * sizeof(glm::vec3));
    std::memcpy(mesh->vertices.data(), positions.data(), mesh->vertices.size());
    mesh->updateAABBox();
    return mesh;
}

// Adds one object with one material of one pass, and returns the visual so that callers can add a
// skin, a vertex cache or a different rendering space. The object's name matters: the test of a
// failing draw finds the object by it and expects it in the log.
std::shared_ptr<Components::BaseMeshVisual> addVisual(Scene& scene, std::shared_ptr<Primitives::Mesh> mesh,
                                                      const Program& program, const glm::vec4& color) {
    auto object = scene.addSceneObject("Deformed");
    // The camera made by draw() renders layer 1, so an object left on another layer would not
    // show.
    object->setLayer(1);
    // The meshes lie in the plane z = 0. Moving the object along z does not shift its pixels,
    // because the camera is orthographic.
    object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    auto visual = std::make_shared<Components::BaseMeshVisual>();
    object->addComponent(visual);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, std::move(mesh)));
    auto material = std::make_shared<Primitives::Material>(&scene);
    // The provider chooses its source during this call and copies the text, so `program` may be a
    // temporary.
    Primitives::Pass* pass = material->createPass(std::make_shared<BackEndShaderProvider>(&scene, program));
    pass->setVec4Parameter(BV::PooledString("baseColor"), color);
    visual->addMaterial(material);
    return visual;
}

// A quad whose texture slot (when named) holds no texture; `program` samples it.
std::function<void(Scene&, bool)> quadWithoutItsTexture(const glm::vec4& rect, const Program& program, const char* slot,
                                                        glm::vec4 color = {1, 1, 1, 1}) {
    // Keeps a reference to `program` and the bare pointer `slot`, so both must outlive the
    // returned function. The callers pass constants, static programs and string literals; the
    // rectangle and the colour are copied.
    return [rect, &program, slot, color](Scene& scene, bool) {
        auto object = scene.addSceneObject("Untextured");
        object->setLayer(1);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, quadMesh(rect)));
        auto material = std::make_shared<Primitives::Material>(&scene);
        Primitives::Pass* pass = material->createPass(std::make_shared<BackEndShaderProvider>(&scene, program));
        // With blending off the picture shows what the program put out, without any of the
        // background mixed in.
        pass->setBlendMode(BlendMode::Disabled);
        pass->setVec4Parameter(BV::PooledString("baseColor"), color);
        // A slot set to a null texture and a slot never set are two different cases. The first is
        // expected to show the checkerboard on both back ends, the second to read as transparent
        // white on Metal.
        if (slot)
            pass->setTexture(BV::PooledString(slot), nullptr, Primitives::Sampler::BilinearClamp(),
                             Primitives::DataType::Texture2D);
        visual->addMaterial(material);
    };
}

// The upper-left quarter of the output as a screen-space mesh (device coordinates, y up) on a
// moved object, drawn by a shader that places the "vl_ScreenSpace" variant's positions as they
// are: both back ends draw it there, whatever the object and the camera.
void screenSpaceQuarter(Scene& scene, bool) {
    // In device coordinates x runs from -1 to 0 and y from 0 to 1, which covers pixel columns 0 to
    // 15 and rows 0 to 8.
    const std::array<glm::vec3, 6> quarter = {glm::vec3(-1, 0, 0), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0),
                                              glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(-1, 1, 0)};
    auto visual = addVisual(scene, positionsMesh(quarter), SCREEN_FLAT_COLOR, {0, 1, 1, 1});
    visual->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    // Replaces the position addVisual() gave. A back end that applied the object's matrix would
    // draw the quarter somewhere else.
    visual->getOwner()->getTransform()->setLocalPosition(glm::vec3(3.0f, -1.0f, 2.0f));
}

// A screen-space visual whose shader places every mesh through the model-view-projection:
// both back ends give it view-projection x model, as any other visual. Its object's move
// undoes the mesh's, so only through the model and the camera does it cover `rect`.
void screenSpaceThroughTheCamera(const glm::vec4& rect, Scene& scene) {
    // Three world units are 27 pixels. With the model matrix left out, a rectangle over columns 8
    // to 24 would land at -19 to -3, outside the picture.
    const glm::vec3 move(3.0f, 0.0f, 0.0f);
    std::array<glm::vec3, 6> positions = corners(rect);
    for (glm::vec3& p : positions)
        p -= move;
    auto visual = addVisual(scene, positionsMesh(positions), FLAT_COLOR, {1, 0, 1, 1});
    visual->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    // Adds the move that was taken off the vertices and keeps the z of 5 that addVisual() uses.
    visual->getOwner()->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f) + move);
}

// A quad coloured by a 2x2 matrix parameter, column by column.
void mat2Quad(Scene& scene, bool) {
    // MAT2_COLOR reads only `warp`; the colour passed here has no part in the picture.
    auto visual = addVisual(scene, positionsMesh(corners({8, 4, 24, 14})), MAT2_COLOR, {1, 1, 1, 1});
    // glm takes the numbers column by column, so the columns are (0.25, 0.5) and (0.75, 1) and the
    // quad's colour is (0.25, 0.5, 0.75, 1). In the std140 block the second column starts at byte
    // 16; written at byte 8, it would leave blue and alpha wrong.
    visual->getMaterials().at(0)->getPasses().at(0)->setMat2Parameter(BV::PooledString("warp"),
                                                                      glm::mat2(0.25f, 0.5f, 0.75f, 1.0f));
}

// One blend shape: its weight and the pixels it moves each of the six corners by.
struct Shape {
    // Factor applied to the moves: a weight of 0.5 turns a move of 4 pixels into 2.
    float weight;
    // In the order of corners(), with y downwards. Corners 0 and 3 are the same point, as are 2
    // and 4, so they need equal moves or the two triangles come apart along the diagonal.
    std::array<glm::vec2, 6> pixels;
};

// Metal blends the shapes of the quad; OpenGL draws their weighted sum.
// `program` replaces the Metal program that blends them.
// `deltas` cuts every shape's delta list to that many vertices.
// Shape i changed `i * elapsedStep` ago.
std::function<void(Scene&, bool)> blendShapedQuad(const glm::vec4& rect, std::vector<Shape> shapes,
                                                  const Program* program = nullptr, std::size_t deltas = 6,
                                                  float elapsedStep = 1.0f) {
    // Copies the shapes but keeps `program` as a pointer, so the program must live until the scene
    // has been built. The flag decides who deforms: true leaves it to the back end's program,
    // false does it here.
    return [rect, shapes, program, deltas, elapsedStep](Scene& scene, bool metal) {
        std::array<glm::vec3, 6> positions = corners(rect);
        // The world step for one pixel right and one down, about (0.111, -0.111, 0). Multiplying a
        // move in pixels by it also turns y around.
        const glm::vec3 pixel = worldOf({1, 1}) - worldOf({0, 0});
        if (!metal) {
            // Adds weight times move for each corner. A corner with a move of {4, 0} at weight 0.5
            // and none from the other shape ends 2 pixels to the right.
            for (const Shape& shape : shapes)
                for (std::size_t v = 0; v < 6; ++v)
                    positions[v] += shape.weight * pixel * glm::vec3(shape.pixels[v], 0.0f);
            addVisual(scene, positionsMesh(positions), FLAT_COLOR, {1, 1, 0, 1});
            return;
        }
        auto mesh = positionsMesh(positions);
        // Here the mesh keeps its plain corners and carries the moves as deltas.
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            Primitives::BlendShape shape;
            shape.name = "shape" + std::to_string(i);
            // A delta takes six floats, the stride by which the Metal program's DELTA macro steps,
            // and the last three stay 0. With `deltas` below 6 the buffer is shorter than the mesh
            // has vertices, a case that one test expects to be refused.
            for (std::size_t v = 0; v < deltas; ++v)
                shape.vertices.push_back({pixel * glm::vec3(shapes[i].pixels[v], 0.0f), glm::vec3(0.0f)});
            mesh->blendShapes.push_back(shape);
        }
        // By default the Metal blending program is paired with FLAT_COLOR's OpenGL text, which
        // does not blend. A caller that wants OpenGL to deform the mesh has to pass a program such
        // as BLEND_SHAPES.
        auto visual =
            addVisual(scene, mesh, program ? *program : Program{FLAT_COLOR.gl, BLEND_SHAPES_METAL}, {1, 1, 0, 1});
        // Weights are set by the names given above. The last argument spreads the ages of the
        // shapes: with a step of 0.2, shape 4 changed 0.8 ago and shape 5 changed 1.0 ago.
        for (std::size_t i = 0; i < shapes.size(); ++i)
            visual->getOwnBlendShapesState().setBlendShape("shape" + std::to_string(i), shapes[i].weight,
                                                           static_cast<float>(i) * elapsedStep);
    };
}

// A quad with the engine's own program of the file (each back end finds its version),
// corner colours red, green, blue, white and texture coordinates (0, 0) at the top left.
std::function<void(Scene&, bool)> engineProgramQuad(const glm::vec4& rect, const char* file,
                                                    std::vector<const char*> defines, bool bytesColor) {
    // Copies the rectangle and the list, but of the file name and the defines only the pointers,
    // so those should be string literals.
    return [=](Scene& scene, bool) {
        const std::array<glm::vec3, 6> c = corners(rect);
        // Follows the six corners, with repeated corners in the same colour, so that the colour
        // runs on across the diagonal.
        const float colors[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
        const float uv[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->topology = Primitives::Topology::Triangles;
        // Two vertex formats. With bytesColor a vertex is a position, four colour bytes and two
        // floats, 12 + 4 + 8 = 24 bytes; otherwise it is a position and four floats, 12 + 16 = 28.
        // The offsets 12 and 16 used for writing below have to agree with these layouts.
        if (bytesColor)
            mesh->layout =
                Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::unorm8ColorAttribute(),
                                         Primitives::Attribute(BV::PooledString("inputTextureCoordinate0"),
                                                               Primitives::AttributeType::Float, 2, false)};
        else
            mesh->layout = Primitives::VertexLayout{
                Primitives::Attribute(BV::PooledString("position"), Primitives::AttributeType::Float, 3, false),
                Primitives::Attribute(BV::PooledString("color"), Primitives::AttributeType::Float, 4, false)};
        mesh->layout.calculateVertexSize();
        // The layout's own size serves as the stride, both for sizing the buffer and for finding
        // each vertex.
        const std::uint32_t stride = mesh->layout.getVertexSize();
        mesh->vertices.assign(6 * stride, 0);
        for (std::size_t v = 0; v < 6; ++v) {
            std::uint8_t* at = mesh->vertices.data() + v * stride;
            std::memcpy(at, &c[v], 12);
            if (bytesColor) {
                // The colours contain only 0 and 1, so the bytes are exactly 0 or 255 and both
                // vertex formats carry the same values.
                for (int k = 0; k < 4; ++k)
                    at[12 + k] = static_cast<std::uint8_t>(colors[v][k] * 255.0f);
                std::memcpy(at + 16, uv[v], 8);
            } else {
                std::memcpy(at + 12, colors[v], 16);
            }
        }
        mesh->updateAABBox();
        auto object = scene.addSceneObject("Engine program");
        object->setLayer(1);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, mesh));
        auto material = Primitives::Material::makeSinglePass(&scene, "EngineProgram", "EngineProgramPass", file, true);
        Primitives::Pass& pass = *material->getPasses().at(0);
        // Each entry is a define together with its value, such as "NUM_STAGES 1".
        BV::PooledStringSet set;
        for (const char* define : defines)
            set.insert(BV::PooledString(define));
        pass.setDefines(set);
        // Without culling, the winding of the triangles cannot hide the quad.
        pass.setTwoSided(true);
        pass.setTexture(BV::PooledString("texture0"),
                        std::make_shared<Primitives::Texture>(&scene, std::make_shared<QuadrantTexture>(&scene)),
                        Primitives::Sampler::NearestClamp(), Primitives::DataType::Texture2D);
        visual->addMaterial(material);
    };
}

// A quad whose right corners follow a second bone `shift` pixels away. The first triangle's
// group names the bones in order, the second's swapped, so its palette slots are exchanged.
std::function<void(Scene&, bool)> skinnedQuad(const glm::vec4& rect, glm::vec2 shift,
                                              const Program* program = nullptr) {
    return [rect, shift, program](Scene& scene, bool metal) {
        const std::array<glm::vec3, 6> c = corners(rect);
        // The difference of two world points keeps only the shift: {4, 2} becomes about (0.444,
        // -0.222, 0).
        const glm::vec3 moved = worldOf(shift) - worldOf({0, 0});
        if (!metal) {
            // Moved: the first triangle's right corners, the second's bottom left and top left.
            const std::array<glm::vec3, 6> positions = {c[0],         c[1] + moved, c[2] + moved,
                                                        c[3] + moved, c[4],         c[5] + moved};
            // The reference needs no bones, as its corners are already where the two palettes
            // would bring them.
            addVisual(scene, positionsMesh(positions), FLAT_COLOR, {0, 1, 1, 1});
            return;
        }
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout =
            Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultBoneDataAttribute()};
        // Corners bottom left, bottom right, top right, top left; the right ones on slot 1.
        const glm::vec3 positions[4] = {c[0], c[1], c[2], c[5]};
        // A whole slot number has no fraction, so its own weight comes out as 0 and the shader
        // gives the first slot the rest, which is 1. Each vertex therefore follows a single bone.
        const float slots[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        std::vector<float> vertices;
        for (int v = 0; v < 4; ++v)
            vertices.insert(vertices.end(), {positions[v].x, positions[v].y, positions[v].z, slots[v], 0, 0, 0});
        mesh->vertices.resize(vertices.size() * sizeof(float));
        std::memcpy(mesh->vertices.data(), vertices.data(), mesh->vertices.size());
        // The two triangles share vertices 0 and 2. Their slot numbers are fixed in the vertex, so
        // only the group's palette can make them follow a different bone in each triangle.
        const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->indices.resize(sizeof indices);
        std::memcpy(mesh->indices.data(), indices, sizeof indices);
        mesh->indexType = Primitives::IndexType::UInt16;
        // With identity matrices the mesh adds no offset of its own to a bone, and the vertices
        // follow the bones' transforms directly.
        mesh->bones = {{"still", glm::mat4(1.0f)}, {"moving", glm::mat4(1.0f)}};
        // A group is a palette of bone indices, a first index and an index count. In the second
        // palette slot 0 means bone 1, so vertices 0 and 3 on slot 0 move in that triangle while
        // vertex 2 on slot 1 stays, which is what the reference above spells out.
        mesh->renderGroups = {{{0, 1}, 0, 3}, {{1, 0}, 3, 3}};
        mesh->updateAABBox();
        auto visual = addVisual(scene, mesh, program ? *program : Program{FLAT_COLOR.gl, SKINNED_METAL}, {0, 1, 1, 1});
        auto skin = std::make_shared<Components::Skin>();
        visual->getOwner()->addComponent(skin);
        visual->setSkin(skin);
        for (const auto& [name, offset] : {std::pair{"still", glm::vec3(0.0f)}, std::pair{"moving", moved}}) {
            auto bone = scene.addSceneObject(name);
            // The skinning programs apply the bone matrices and the view-projection but no model
            // matrix. The bones therefore carry the z of 5 themselves.
            bone->getTransform()->setLocalPosition(offset + glm::vec3(0.0f, 0.0f, 5.0f));
            // The key has to equal the bone's name in the mesh, as that is all that ties the two
            // together.
            skin->bones[name] = bone;
        }
    };
}

// The camera picture: red, green / blue, yellow quadrants, top row first, turned as the
// scene host turns it for a renderer whose rows start at the bottom.
std::shared_ptr<BV::TextureWithTransform> cameraPicture(const Rendering::IRenderer& renderer) {
    // Tightly packed rows of 4 bytes per pixel, with the top row first.
    std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4);
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x) {
            std::uint8_t* p = bytes.data() + 4 * (y * WIDTH + x);
            const bool top = y < HEIGHT / 2, leftHalf = x < WIDTH / 2;
            // The conditions for red and green overlap at the bottom right, which makes that
            // quadrant yellow. All four quadrants differ, so a picture flipped or turned by
            // mistake cannot pass for the right one.
            p[0] = (top && leftHalf) || (!top && !leftHalf) ? 255 : 0;
            p[1] = (top && !leftHalf) || (!top && !leftHalf) ? 255 : 0;
            p[2] = !top && leftHalf ? 255 : 0;
            p[3] = 255;
        }
    auto picture =
        std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
    picture->texture->update(bytes.data(), 0);
    // Maps (x, y) to (x, 1 - y). glm takes the matrix column by column: the second column negates
    // y and the third adds 1.
    if (renderer.getTextureOrigin() == 1)
        picture->transform = glm::mat3(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    return picture;
}

// Renders a scenario or a single callback through either back end and returns the pixels in one
// form, RGBA as integers, so that a test need not know who drew them. Each picture gets resources
// of its own, which keeps the two back ends apart.
class BackEndComparisonTest : public BV::Testing::MtlBackendTest {
protected:
    void SetUp() override {
        MtlBackendTest::SetUp();
        // A skip in the base class only leaves that function, so it has to be checked here before
        // a GL context is made.
        if (IsSkipped())
            return;
        BV_REQUIRE_GL();
        // Lives for the whole test, not just for the OpenGL pictures: draw() makes the camera
        // picture, an OpenGL texture, for Metal too.
        gl = std::make_unique<BV::Testing::GLTestContext>();
    }
    void TearDown() override {
        // Undoes SetUp() in reverse, the GL context before what the base class set up.
        gl.reset();
        MtlBackendTest::TearDown();
    }

    // Draws the scenario with a resolver's back end and gives the output, top row first.
    std::vector<Pixel> draw(const Scenario& s, std::shared_ptr<Resolver> resolver) {
        // The session makes these resources current, which the shader and texture providers rely
        // on when they choose their version. Locals are destroyed in reverse order, so this
        // function lets go of the scene before the session and the resources end.
        Infrastructure::SharedResources resources(std::move(resolver));
        Infrastructure::SharedResources::Session session(resources);
        auto scene = Testing::makeScene();
        auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        auto camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        // Has to match the layer that the quads and the added objects are put on.
        camera->setRenderLayer(Layer(1));
        camera->setClearColorOption(s.overCameraPicture ? Components::ClearColorOption::Background
                                                        : Components::ClearColorOption::CustomColor);
        // The camera and the target each have a clear option of their own, and the background case
        // sets both.
        if (s.overCameraPicture)
            target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        camera->setClearColor(s.clear);
        target->setCamera(camera);
        std::shared_ptr<Resources::RenderTargetProvider> second;
        if (s.secondTarget) {
            second = std::make_shared<Resources::RenderTargetProvider>(scene.get());
            second->setResolution({WIDTH, HEIGHT});
            second->setCamera(camera);
            // A copy of the camera's list, which takes effect only when it is set again below. The
            // new target goes after the first, so it receives the second output of TWO_TARGETS.
            auto targets = camera->getColorRenderTargets();
            targets.push_back(Components::Camera::createColorRenderTarget());
            targets.back()->setTargetTexture(std::make_shared<Primitives::Texture>(scene.get(), second));
            // A clear colour of (0.25, 0, 0) gives (0.75, 1, 1) here, always with full alpha.
            targets.back()->setClearColor(glm::vec4(glm::vec3(1.0f) - glm::vec3(s.clear), 1.0f));
            camera->setColorRenderTargets(targets);
        }
        if (s.depth) {
            // The depth target has the size of the colour target, as the attachments of one pass
            // should.
            auto depth = std::make_shared<Resources::DepthStencilRenderTargetProvider>(scene.get());
            depth->setResolution({WIDTH, HEIGHT});
            auto depthTarget = Components::Camera::createDepthStencilRenderTarget();
            depthTarget->setTargetTexture(std::make_shared<Primitives::Texture>(scene.get(), depth));
            camera->setDepthStencilRenderTarget(depthTarget);
        }
        // One texture serves all textured quads. Its provider makes the native texture only when a
        // draw asks for it, so untextured scenes cost nothing.
        auto texture =
            std::make_shared<Primitives::Texture>(scene.get(), std::make_shared<QuadrantTexture>(scene.get()));
        for (const Quad& q : s.quads) {
            auto object = scene->addSceneObject("Quad");
            object->setLayer(1);
            // The place along z sets the order in depth; the position on the screen is already in
            // the mesh.
            object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f - q.distance));
            auto visual = std::make_shared<Components::BaseMeshVisual>();
            object->addComponent(visual);
            visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), quadMesh(q.rect)));
            auto material = std::make_shared<Primitives::Material>(scene.get());
            // A program named by the quad wins; otherwise the `textured` flag chooses between
            // TEXTURED and FLAT_COLOR.
            Primitives::Pass* pass =
                material->createPass(std::make_shared<BackEndShaderProvider>(scene.get(), q.program    ? *q.program
                                                                                          : q.textured ? TEXTURED
                                                                                                       : FLAT_COLOR));
            pass->setBlendMode(q.blend);
            pass->setDepthTest(q.depthTest);
            pass->setDepthWrite(q.depthTest);
            pass->setVec4Parameter(BV::PooledString("baseColor"), q.color);
            if (q.textured)
                pass->setTexture(BV::PooledString("baseTex"), texture, Primitives::Sampler::NearestClamp(),
                                 Primitives::DataType::Texture2D);
            visual->addMaterial(material);
        }
        // Runs while the session is open, so objects that make shaders or textures get the
        // versions of the back end about to draw.
        if (s.addObjects)
            s.addObjects(*scene,
                         Infrastructure::SharedResources::current().getResolver()->getCaps().backendTag == "metal");
        auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
        // gtest's ASSERT macros cannot be used in a function that returns a value, so this
        // expects, and leaves by hand with an empty picture.
        EXPECT_NE(renderer, nullptr);
        if (!renderer)
            return {};
        // The last chance to change the renderer, for instance to give it a statistics processor,
        // with the scene already complete.
        if (s.beforeFrame)
            s.beforeFrame(*renderer);
        // Made for every scenario but shown only in those over the camera picture. It depends on
        // the renderer, whose texture origin decides whether it is turned.
        auto picture = cameraPicture(*renderer);
        if (s.overCameraPicture)
            scene->updateCameraAndBackgroundTexture(picture, picture);
        Rendering::FlatSceneRes flat(scene.get());
        Rendering::FlatCapture capture(Rendering::FlatCapture::Mode::Host, *scene, flat);
        Testing::renderCapturedFrame(*renderer, capture, {WIDTH, HEIGHT});
        // A consumer may hold the GL back end's surfaces under a lease; Metal's
        // (written by another API, which the consumer's GL fence does not order) it copies.
        const bool metal = Infrastructure::SharedResources::current().getResolver()->getCaps().backendTag == "metal";
        if (const auto engineTexture = target->getRenderTarget()->getNativeTexture()->getEngineTexture()) {
            EXPECT_EQ(engineTexture->consumerLeases().isOffered(), !metal);
        }
        // Read back while the session and the target are still alive, then brought into
        // top-row-first order.
        auto pixels = shown(*renderer, pixelsOf(*renderer, target->getRenderTarget()->getNativeTexture().get()));
        if (second) {
            const auto more =
                shown(*renderer, pixelsOf(*renderer, second->getRenderTarget()->getNativeTexture().get()));
            // The target's clear colour has alpha 1, so a picture of zeros alone means that it was
            // not even cleared.
            EXPECT_NE(more, std::vector<Pixel>(more.size(), Pixel{0, 0, 0, 0})) << "the second target was drawn";
            // Pixel (x, y) of the second target follows at WIDTH * HEIGHT + y * WIDTH + x.
            pixels.insert(pixels.end(), more.begin(), more.end());
        }
        return pixels;
    }

    // A scene's output as shown, top row first: a renderer whose rows start at the bottom
    // (origin 1) holds it upside down.
    static std::vector<Pixel> shown(const Rendering::IRenderer& renderer, std::vector<Pixel> pixels) {
        // Swaps row 0 with row 17, row 1 with row 16 and so on up to rows 8 and 9. The height is
        // even, so no middle row is left over.
        if (renderer.getTextureOrigin() == 1)
            for (unsigned y = 0; y < HEIGHT / 2; ++y)
                std::swap_ranges(pixels.begin() + y * WIDTH, pixels.begin() + (y + 1) * WIDTH,
                                 pixels.begin() + (HEIGHT - 1 - y) * WIDTH);
        return pixels;
    }

    // The texture's rows as it holds them, its first row first.
    static std::vector<Pixel> pixelsOf(Rendering::ForwardRenderer& renderer, BV::Graphics::INativeTexture* texture) {
        // Holds four bytes per pixel in RGBA order whichever branch fills it.
        std::vector<std::uint8_t> bytes;
        if (auto* metal = dynamic_cast<Rendering::MtlRenderer*>(&renderer)) {
            // A scope that waits runs after everything recorded before it.
            metal->beginRenderScope();
            metal->endRenderScope(Rendering::MtlRenderer::CommandBufferWaitType::Completed);
            auto* mtl = dynamic_cast<Rendering::IMtlTexture*>(texture);
            EXPECT_NE(mtl, nullptr);
            if (!mtl)
                return {};
            bytes.resize(WIDTH * HEIGHT * 4);
            // Reads straight from the texture's memory, which needs shared storage and finished
            // GPU work. Single-sampled colour textures made by createInplace() have the first, and
            // the waiting scope above sees to the second.
            mtl->getTexture()->getBytes(bytes.data(), WIDTH * 4, {{0, 0, 0}, {WIDTH, HEIGHT, 1}}, 0);
            // Textures made with the Shared hint hold blue first, so bytes 0 and 2 of each pixel
            // are swapped to give RGBA.
            if (mtl->getPixelFormat() == Mtl::PixelFormat::BGRA8Unorm)
                for (std::size_t i = 0; i < bytes.size(); i += 4)
                    std::swap(bytes[i], bytes[i + 2]);
        } else {
            auto* glTexture = dynamic_cast<Rendering::GLTexture*>(texture);
            EXPECT_NE(glTexture, nullptr);
            if (!glTexture)
                return {};
            bytes = BV::Testing::readGLTextureRGBA(glTexture->getTextureID(), 0, 0, WIDTH, HEIGHT);
        }
        // Widened from bytes to int, so that two channels can be subtracted without wrapping
        // around.
        std::vector<Pixel> pixels(WIDTH * HEIGHT);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // A full-screen program drawn into a cleared target of the output's size.
    std::vector<Pixel> drawDirect(std::shared_ptr<Resolver> resolver,
                                  const std::function<void(Rendering::ForwardRenderer&)>& draw) {
        Infrastructure::SharedResources resources(std::move(resolver));
        Infrastructure::SharedResources::Session session(resources);
        auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
        EXPECT_NE(renderer, nullptr);
        if (!renderer)
            return {};
        // Made without pixels, so its contents are undefined until the clear below.
        auto target = makeTexture(WIDTH, HEIGHT, {});
        Rendering::RenderTargetDescriptor d;
        d.colorAttachments[0] = {target, 0};
        d.colorAttachmentCount = 1;
        d.colorLoadAction = Rendering::LoadAction::Clear;
        // Opaque black, the colour that the callers' check for a blank picture compares with.
        d.clearColors[0] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        d.clearColorCount = 1;
        // There is no depth attachment, so neither loading nor storing depth matters.
        d.depthLoadAction = Rendering::LoadAction::DontCare;
        renderer->beginRenderTarget(d);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
        draw(*renderer);
        // The colour has to be stored, since it is read back after the pass.
        renderer->endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
        // The rows come as the texture holds them, without the turn that draw() applies to scenes.
        return pixelsOf(*renderer, target.get());
    }

    // A texture of the current back end, first row first; empty pixels leave it uninitialised.
    static std::shared_ptr<BV::Graphics::INativeTexture> makeTexture(std::uint32_t width, std::uint32_t height,
                                                                     const std::vector<Pixel>& pixels) {
        // Each channel is narrowed to a byte, so the values should lie between 0 and 255.
        std::vector<std::uint8_t> bytes;
        for (const Pixel& p : pixels)
            for (int c = 0; c < 4; ++c)
                bytes.push_back(static_cast<std::uint8_t>(p[c]));
        Rendering::TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        // Set for every texture made here, so that the same function serves the targets and the
        // pictures sampled by the programs.
        d.hints = Rendering::TextureCreationHints::RenderTarget;
        // The bytes belong to this function and end with it, so the resolver has to take what it
        // needs during the call below.
        d.data = bytes.empty() ? nullptr : bytes.data();
        return std::shared_ptr<BV::Graphics::INativeTexture>(
            Infrastructure::SharedResources::currentResolver().createPlatformTexture(d));
    }

    // Looks for the largest difference in any channel and reports that pixel alone, so a wrong
    // picture gives one message and not hundreds. Metal pixels appear second in the message, even
    // where the caller compares two OpenGL pictures.
    static void expectSamePictures(const std::vector<Pixel>& opengl, const std::vector<Pixel>& metal) {
        // Has to stop here on a mismatch, since the loop uses one index for both pictures.
        ASSERT_EQ(opengl.size(), metal.size());
        int worst = 0;
        std::size_t where = 0;
        for (std::size_t i = 0; i < opengl.size(); ++i)
            for (int c = 0; c < 4; ++c)
                if (std::abs(opengl[i][c] - metal[i][c]) > worst) {
                    worst = std::abs(opengl[i][c] - metal[i][c]);
                    where = i;
                }
        // Two steps of 255 are allowed for rounding. When a second target follows the first, rows
        // from 18 on in the message belong to it.
        EXPECT_LE(worst, 2) << "pixel (" << where % WIDTH << ", " << where / WIDTH << "): OpenGL " << opengl[where][0]
                            << "," << opengl[where][1] << "," << opengl[where][2] << "," << opengl[where][3]
                            << " Metal " << metal[where][0] << "," << metal[where][1] << "," << metal[where][2] << ","
                            << metal[where][3];
    }

    std::unique_ptr<BV::Testing::GLTestContext> gl;
};

// Red right of a diagonal edge, a green column at x = 16, a blue row at y = 9.
std::vector<Pixel> edgesPattern() {
    // The slanted edge follows x > 2 * y, so row 3 is red from column 7 on. Together with the
    // column and the row it gives a blur along x and one along y different work.
    std::vector<Pixel> pixels;
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            pixels.push_back({x > 2 * y ? 255 : 0, x == 16 ? 255 : 0, y == 9 ? 255 : 0, 255});
    return pixels;
}

// Columns 0 to 15 take `inside` and columns 16 to 31 `outside`.
std::vector<Pixel> leftHalf(const Pixel& inside, const Pixel& outside) {
    std::vector<Pixel> pixels;
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            pixels.push_back(x < WIDTH / 2 ? inside : outside);
    return pixels;
}

// Deformed meshes drawn with a program that cannot take the deformation, or with too few
// deltas for the mesh, are refused.
TEST_F(BackEndComparisonTest, DeformationsAProgramCannotTakeAreRefused) {
    // A rectangle of 16 by 10 pixels around the middle of the output.
    const glm::vec4 centre{8, 4, 24, 14};
    // Pairs each scenario with the exact message it must throw. FLAT_COLOR declares neither shape
    // buffers nor bones, so it cannot take either deformation; the middle case has the right
    // program but only 3 deltas for 6 vertices.
    const std::pair<Scenario, const char*> cases[] = {
        {{"blend shapes",
          {0, 0, 0, 1},
          false,
          {},
          false,
          blendShapedQuad(centre, {{0.5f, {{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}}}}, &FLAT_COLOR)},
         "shape buffer not found"},
        // Its program would read the missing deltas past the buffer's end.
        {{"blend shape with fewer deltas than vertices",
          {0, 0, 0, 1},
          false,
          {},
          false,
          blendShapedQuad(centre, {{0.5f, {{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}}}}, nullptr, 3)},
         "Blend shape buffer is shorter than the mesh"},
        {{"skin", {0, 0, 0, 1}, false, {}, false, skinnedQuad(centre, {2, 0}, &FLAT_COLOR)},
         "Shader does not have skinning uniforms."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.name);
        // The exception leaves draw() through the session and the resources, whose destructors
        // clean up before the next case starts.
        EXPECT_EQ(BV_THROWN_MESSAGE(draw(c.first, std::make_shared<Rendering::MtlResolver>())), c.second);
    }
}

TEST_F(BackEndComparisonTest, FullScreenProgramsDrawTheSamePictures) {
    using Channel = Components::CameraMaskChannel;
    using Draw = std::function<void(Rendering::ForwardRenderer&)>;
    // The returned function makes its source texture when it runs, on the back end then current. A
    // texture captured beforehand would belong to only one of the two.
    const auto blur = [](bool vertical) -> Draw {
        return [vertical](Rendering::ForwardRenderer& renderer) {
            auto& resources = Infrastructure::SharedResources::current();
            resources.gaussianBlurEffect().render(&renderer, resources.screenRectangle(),
                                                  makeTexture(WIDTH, HEIGHT, edgesPattern()), 3.0f, 0.0f, vertical, 0,
                                                  0.0f, 0.0f, false);
        };
    };
    // Without a mask the effect gets null for both the mask and the back picture.
    const auto fxaa = [](bool antialias, bool masked, Channel channel) -> Draw {
        return [=](Rendering::ForwardRenderer& renderer) {
            // Red is full on the left and alpha on the right, so masking by one or by the other
            // picks opposite halves.
            auto mask = masked ? makeTexture(WIDTH, HEIGHT, leftHalf({255, 0, 0, 0}, {0, 0, 0, 255})) : nullptr;
            auto back = masked ? makeTexture(WIDTH, HEIGHT, leftHalf({0, 0, 255, 255}, {0, 128, 255, 255})) : nullptr;
            Infrastructure::SharedResources::current().fxaaMaskedEffect().render(
                &renderer, antialias, makeTexture(WIDTH, HEIGHT, edgesPattern()), mask, back,
                glm::vec4(1.0f, 1.0f, 0.5f, 1.0f), glm::vec2(WIDTH, HEIGHT), glm::mat3(1.0f), glm::mat3(1.0f),
                glm::mat3(1.0f), channel);
        };
    };
    // Glyphs one target pixel per atlas texel: samples fall on texel centres, never on the
    // edges where the two rasterisers may round apart.
    const auto text = [](std::vector<const char*> defines) -> Draw {
        return [defines](Rendering::ForwardRenderer& renderer) {
            Rendering::TextAssemblingHelper helper;
            BV::PooledStringSet set;
            for (const char* define : defines)
                set.insert(BV::PooledString(define));
            // The defines go in before the material's passes are registered with the renderer
            // further down.
            helper.getMaterial()->getPasses().front()->setDefines(set);
            helper.setAtlas(makeTexture(WIDTH, HEIGHT, edgesPattern()));
            helper.setSourceAndTargetSize({WIDTH, HEIGHT}, {WIDTH, HEIGHT});
            const Rendering::FlatPassId pass = renderer.getFlatContent().findOrAddMaterialPasses(*helper.getMaterial());
            Rendering::FlatPass& flat = renderer.getFlatContent().getWritablePass(pass);
            // Nearest sampling gives unmixed atlas texels, which leaves no filtering in which the
            // back ends could differ.
            flat.setTexture(BV::PooledString("inputTexture"), helper.getAtlasTexture()->getProvider().get(),
                            Primitives::Sampler::NearestClamp());
            flat.setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1.0f, 0.5f, 1.0f, 0.75f));
            helper.addGlyph({8, 4, 12, 8}, BV::RectTransform::Rotation::None, {4, 0, 12, 8});
            // The turned glyph is 8 by 10 on one side and 10 by 8 on the other: a quarter turn
            // swaps the sides, so texels and pixels still match one to one.
            helper.addGlyph({18, 6, 8, 10}, BV::RectTransform::Rotation::QuarterTurn, {20, 2, 10, 8});
            helper.draw(&renderer);
        };
    };
    const std::pair<const char*, Draw> cases[] = {
        {"blur along x", blur(false)},
        {"blur along y", blur(true)},
        {"FXAA", fxaa(true, false, Channel::UseR)},
        {"FXAA masked by red over a back picture", fxaa(true, true, Channel::UseR)},
        {"copy masked by alpha", fxaa(false, true, Channel::UseA)},
        {"copy masked by all four channels", fxaa(false, true, Channel::UseRGBA)},
        {"glyph coverage from an atlas", text({})},
        {"colour glyphs from an atlas", text({"RGBA", "COLOR_SOURCE"})},
    };
    for (const auto& [name, draw] : cases) {
        SCOPED_TRACE(name);
        // The same function runs on both back ends, each time with resources of its own.
        const auto opengl = drawDirect(std::make_shared<Rendering::OpenGL::GLResolver>(), draw);
        const auto metal = drawDirect(std::make_shared<Rendering::MtlResolver>(), draw);
        expectSamePictures(opengl, metal);
        // Two black pictures would agree as well, so at least one pixel has to differ from the
        // clear colour. Checking OpenGL is enough, as Metal has just been found to match it.
        EXPECT_TRUE(std::any_of(opengl.begin(), opengl.end(), [](const Pixel& p) {
            return p != Pixel{0, 0, 0, 255};
        })) << "not a blank picture";
    }
}

TEST_F(BackEndComparisonTest, BothBackEndsDrawTheSamePictures) {
    // `left` and `right` overlap in columns 10 to 13, and the colour there tells whether depth or
    // draw order decided. `centre` and `right` both cover pixel (16, 9), which is read at the end.
    const glm::vec4 centre{8, 4, 24, 14}, left{2, 2, 14, 16}, right{10, 2, 30, 16};
    // The fields come in the order name, clear colour, depth, quads, camera picture, added objects
    // and second target, so entries with added objects fill in an empty quad list and a false
    // first.
    const std::vector<Scenario> scenarios = {
        {"clear only", {0.2f, 0.4f, 0.6f, 1.0f}, false, {}},
        {"opaque quad", {0, 0, 0, 1}, false, {{centre, 5.0f, BlendMode::Disabled, {1, 0, 1, 1}}}},
        {"normal blend", {0, 0, 1, 1}, false, {{centre, 5.0f, BlendMode::Normal, {1, 1, 1, 0.5f}}}},
        {"additive blend", {0.25f, 0, 0, 1}, false, {{centre, 5.0f, BlendMode::Add, {0.5f, 0.5f, 0, 1}}}},
        {"multiply blend", {0.5f, 1, 1, 1}, false, {{centre, 5.0f, BlendMode::Multiply, {0.5f, 0.5f, 1, 1}}}},
        {"textured quad", {0, 0, 0, 1}, false, {{centre, 5.0f, BlendMode::Disabled, {1, 1, 1, 1}, true}}},
        {"depth keeps the nearer quad",
         {0, 0, 0, 1},
         true,
         {{left, 3.0f, BlendMode::Disabled, {1, 0, 0, 1}, false, true},
          {right, 6.0f, BlendMode::Disabled, {0, 1, 0, 1}, false, true}}},
        {"half over the camera picture",
         {0, 0, 0, 1},
         false,
         {{centre, 5.0f, BlendMode::Normal, {1, 1, 1, 0.5f}}},
         true},
        {"draw order without depth",
         {0, 0, 0, 1},
         false,
         {{left, 3.0f, BlendMode::Disabled, {1, 0, 0, 1}}, {right, 6.0f, BlendMode::Disabled, {0, 1, 0, 1}}}},
        {"two blend shapes on the GPU",
         {0, 0, 0, 1},
         false,
         {},
         false,
         blendShapedQuad(centre, {{0.5f, {{{0, 0}, {4, 0}, {4, 2}, {0, 0}, {4, 2}, {0, 0}}}},
                                  {1.0f, {{{-2, 0}, {0, 0}, {0, 0}, {-2, 0}, {0, 0}, {-2, 2}}}}})},
        {"eight blend shapes, four summed on the CPU in both stacks",
         {0, 0, 0, 1},
         false,
         {},
         false,
         blendShapedQuad(centre, {{0.5f, {{{2, 0}, {0, 0}, {0, 0}, {2, 0}, {0, 0}, {0, 0}}}},
                                  {1.0f, {{{0, 0}, {2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
                                  {0.25f, {{{0, 0}, {0, 0}, {4, 0}, {0, 0}, {4, 0}, {0, 0}}}},
                                  {0.75f, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 0}}}},
                                  {0.5f, {{{0, 2}, {0, 0}, {0, 0}, {0, 2}, {0, 0}, {0, 0}}}},
                                  {0.25f, {{{0, 0}, {0, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
                                  {1.0f, {{{0, 0}, {0, 0}, {0, -2}, {0, 0}, {0, -2}, {0, 0}}}},
                                  {2.0f, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, 0}}}}})},
        {"skinned by two groups with their own palettes", {0, 0, 0, 1}, false, {}, false, skinnedQuad(centre, {4, 2})},
        {"a screen-space mesh in device coordinates", {0, 0, 0, 1}, false, {}, false, screenSpaceQuarter},
        {"a screen-space mesh through the camera",
         {0, 0, 0, 1},
         false,
         {},
         false,
         [centre](Scene& scene, bool) { screenSpaceThroughTheCamera(centre, scene); }},
        {"a 2x2 matrix parameter", {0, 0, 0, 1}, false, {}, false, mat2Quad},
        {"two colour targets",
         {0.25f, 0, 0, 1},
         false,
         {{centre, 5.0f, BlendMode::Disabled, {1, 0.5f, 0, 1}, false, false, &TWO_TARGETS},
          {left, 6.0f, BlendMode::Normal, {0, 0, 1, 0.5f}, false, false, &TWO_TARGETS}},
         false,
         {},
         true},
        {"debug drawing in vertex colours",
         {0, 0, 0, 1},
         false,
         {},
         false,
         engineProgramQuad(centre, "debug.glsl", {}, false)},
        {"particles: vertex colour times the stage's texture, alpha from the texture",
         {0, 0, 0, 1},
         false,
         {},
         false,
         engineProgramQuad(centre, "particles.glsl",
                           {"NUM_STAGES 1", "NUM_COLORS 1", "STAGE0_RGB_OP 4", "STAGE0_RGB_ARG1 0", "STAGE0_RGB_ARG2 2",
                            "STAGE0_ALPHA_OP 3", "STAGE0_ALPHA_ARG1 0", "STAGE0_ALPHA_ARG2 2", "ALPHATEST 0"},
                           true)},
        {"particles: two times the product with an alpha test",
         {0, 0, 0, 1},
         false,
         {},
         false,
         engineProgramQuad(centre, "particles.glsl",
                           {"NUM_STAGES 1", "NUM_COLORS 1", "STAGE0_RGB_OP 5", "STAGE0_RGB_ARG1 2", "STAGE0_RGB_ARG2 0",
                            "STAGE0_ALPHA_OP 2", "STAGE0_ALPHA_ARG1 0", "STAGE0_ALPHA_ARG2 0", "ALPHATEST 1"},
                           true)},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // OpenGL draws first and serves as the reference.
        const auto opengl = draw(s, std::make_shared<Rendering::OpenGL::GLResolver>());
        const auto metal = draw(s, std::make_shared<Rendering::MtlResolver>());
        // Ends the whole test on a mismatch, not just this scenario, because the loop below
        // indexes both pictures.
        ASSERT_EQ(opengl.size(), metal.size());
        int worst = 0;
        std::size_t where = 0;
        for (std::size_t i = 0; i < opengl.size(); ++i)
            for (int c = 0; c < 4; ++c)
                if (std::abs(opengl[i][c] - metal[i][c]) > worst) {
                    worst = std::abs(opengl[i][c] - metal[i][c]);
                    where = i;
                }
        // Each channel may differ by at most 2; the message names the worst pixel, with both
        // colours.
        EXPECT_LE(worst, 2) << "pixel (" << where % WIDTH << ", " << where / WIDTH << "): OpenGL " << opengl[where][0]
                            << "," << opengl[where][1] << "," << opengl[where][2] << "," << opengl[where][3]
                            << " Metal " << metal[where][0] << "," << metal[where][1] << "," << metal[where][2] << ","
                            << metal[where][3];
        // Not a blank comparison: the quads are there.
        if (!s.quads.empty() || s.addObjects) {
            // Compares the middle pixel (16, 9) with the top left one. A quad over `centre` covers
            // the first and not the second, while the screen-space quarter does the reverse.
            EXPECT_NE(opengl[(HEIGHT / 2) * WIDTH + WIDTH / 2], opengl[0]);
            if (s.secondTarget) {
                // Guards the read below, which goes beyond the first picture.
                ASSERT_EQ(opengl.size(), 2u * WIDTH * HEIGHT);
                // The second picture starts at index 576, and the same two pixels are compared
                // within it.
                EXPECT_NE(opengl[WIDTH * HEIGHT + (HEIGHT / 2) * WIDTH + WIDTH / 2], opengl[WIDTH * HEIGHT]);
            }
        }
    }
}

// A material texture that is missing draws the shared magenta and black checkerboard on
// either back end, sampled nearest and repeating.
TEST_F(BackEndComparisonTest, AMissingTextureShowsTheCheckerboardOnBothBackEnds) {
    // Eight rows over the four checks: no pixel centre samples a check's edge, where the
    // two back ends, filling their rows from opposite ends, may round either way.
    const glm::vec4 centre{8, 4, 24, 12};
    // The slot is named but holds null, which is what makes the texture missing rather than
    // unbound.
    const Scenario s{
        "missing texture", {0, 0, 1, 1}, false, {}, false, quadWithoutItsTexture(centre, TEXTURED, "baseTex")};
    const auto opengl = draw(s, std::make_shared<Rendering::OpenGL::GLResolver>());
    const auto metal = draw(s, std::make_shared<Rendering::MtlResolver>());
    expectSamePictures(opengl, metal);
    ASSERT_EQ(opengl.size(), std::size_t(WIDTH * HEIGHT));
    // Compared exactly below: nearest sampling picks one check or the other and never mixes them.
    const Pixel MAGENTA{255, 0, 255, 255}, BLACK{0, 0, 0, 255};
    int magenta = 0, black = 0;
    // Runs over just the quad, 16 by 8 = 128 pixels. Each check is 4 by 2 pixels, so the two
    // colours get 64 each.
    for (unsigned y = 4; y < 12; ++y)
        for (unsigned x = 8; x < 24; ++x) {
            const Pixel& p = opengl[y * WIDTH + x];
            EXPECT_TRUE(p == MAGENTA || p == BLACK) << "(" << x << ", " << y << ")";
            // A comparison adds 1 when true, so the loop counts both colours as it goes.
            magenta += p == MAGENTA;
            black += p == BLACK;
        }
    // Four by four checks over the quad: half of each.
    EXPECT_GE(magenta, 60);
    // Four below the 64 expected; a quad of a single colour would fail one of the two counts.
    EXPECT_GE(black, 60);
    // Horizontally neighbouring checks differ.
    EXPECT_NE(opengl[6 * WIDTH + 9], opengl[6 * WIDTH + 13]);
}

// A program's texture that the pass never binds reads transparent white on Metal, with an
// error. The program shows the texel's alpha in red and its red and green in green and
// blue: the picture of a flat (0, 1, 1) on OpenGL.
TEST_F(BackEndComparisonTest, AnUnboundMetalTextureReadsTransparentWhite) {
    // Static because the scene builder keeps a reference to it. Moving alpha into red tells the
    // possible defaults apart: transparent white gives (0, 1, 1), opaque white would give (1, 1,
    // 1) and transparent black (0, 0, 0).
    static const Program ALPHA_FIRST{
        FLAT_COLOR.gl,
        "#version 450\n"
        "#ifdef VERTEX_SHADER\n"
        "layout(location = 0) in vec3 position;\n"
        "layout(location = 1) in vec2 texture0;\n"
        "layout(location = 0) out vec2 uv;\n"
        "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
        "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
        "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
        "#endif\n"
        "#ifdef FRAGMENT_SHADER\n"
        "layout(location = 0) in vec2 uv;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "layout(binding = 16) uniform texture2D baseTex;\n"
        "layout(binding = 32) uniform sampler baseTexSmplr;\n"
        "void main() { vec4 t = texture(sampler2D(baseTex, baseTexSmplr), uv); fragColor = vec4(t.a, t.r, t.g, 1.0); }\n"
        "#endif\n"};
    const glm::vec4 centre{8, 4, 24, 14};
    // Has to exist before the draw, as it collects what is logged from now on.
    BV::Testing::LogCapture log;
    // With a null slot name the pass is never told about `baseTex`, which the program nevertheless
    // samples.
    const auto metal = draw({"unbound texture",
                             {0, 0, 1, 1},
                             false,
                             {},
                             false,
                             quadWithoutItsTexture(centre, ALPHA_FIRST, nullptr, {1, 1, 1, 0})},
                            std::make_shared<Rendering::MtlResolver>());
    // Asks for at least one message, not for a fixed number.
    EXPECT_GE(log.count("Texture is not binded - transparent used instead - should never happened"), 1u);
    // The reference draws the expected colour directly, over the same clear colour and the same
    // rectangle.
    const auto opengl = draw(
        {"flat cyan", {0, 0, 1, 1}, false, {}, false, quadWithoutItsTexture(centre, FLAT_COLOR, nullptr, {0, 1, 1, 1})},
        std::make_shared<Rendering::OpenGL::GLResolver>());
    expectSamePictures(opengl, metal);
    // Checks the middle pixel exactly, so that two equally empty pictures cannot pass.
    EXPECT_EQ(metal[9 * WIDTH + 16], (Pixel{0, 255, 255, 255}));
}

// A pass that samples the screen texture and also a screen-texture provider: each back end
// resolves the provider too, which then shows what was drawn so far (the clear colour)
// rather than the blank texture it shows before its first resolve.
TEST_F(BackEndComparisonTest, AScreenTextureProviderBesideTheScreenTextureIsResolvedToo) {
    // Adds the provider's texel to the screen texture times `baseColor`. The factor is a uniform,
    // so the compiler cannot know that it will be 0 and has to keep the screen texture in use.
    // Static, as the shader provider is given it from a function that runs later.
    static const Program SCREEN_AND_SHOT{
        "#version 120\n"
        "varying vec2 uv;\n"
        "#ifdef VERTEX_SHADER\n"
        "attribute vec4 position;\n"
        "attribute vec2 texture0;\n"
        "uniform mat4 vl_ModelViewProjectionMatrix;\n"
        "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
        "#endif\n"
        "#ifdef FRAGMENT_SHADER\n"
        "uniform sampler2D shot;\n"
        "uniform sampler2D vl_ScreenTexture;\n"
        "uniform vec4 baseColor;\n"
        "void main() { gl_FragColor = texture2D(shot, uv) + texture2D(vl_ScreenTexture, uv) * baseColor; }\n"
        "#endif\n",
        "#version 450\n"
        "#ifdef VERTEX_SHADER\n"
        "layout(location = 0) in vec3 position;\n"
        "layout(location = 1) in vec2 texture0;\n"
        "layout(location = 0) out vec2 uv;\n"
        "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
        "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
        "  gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5; }\n"
        "#endif\n"
        "#ifdef FRAGMENT_SHADER\n"
        "layout(location = 0) in vec2 uv;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
        "layout(binding = 16) uniform texture2D shot;\n"
        "layout(binding = 17) uniform texture2D vl_ScreenTexture;\n"
        "layout(binding = 32) uniform sampler shotSmplr;\n"
        "layout(binding = 33) uniform sampler vl_ScreenTextureSmplr;\n"
        "void main() { fragColor = texture(sampler2D(shot, shotSmplr), uv) +\n"
        "  texture(sampler2D(vl_ScreenTexture, vl_ScreenTextureSmplr), uv) * baseColor; }\n"
        "#endif\n"};
    const glm::vec4 centre{8, 4, 24, 14};
    // Builds its own visual instead of calling addVisual(), since it needs texture coordinates and
    // a pass without blending.
    const auto withShot = [centre](Scene& scene, bool) {
        auto object = scene.addSceneObject("Shot");
        object->setLayer(1);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, quadMesh(centre)));
        auto material = std::make_shared<Primitives::Material>(&scene);
        Primitives::Pass* pass = material->createPass(std::make_shared<BackEndShaderProvider>(&scene, SCREEN_AND_SHOT));
        pass->setBlendMode(BlendMode::Disabled);
        // Zero removes the screen texture from the result, so whatever colour appears has come
        // from `shot`.
        pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(0.0f));
        auto shot =
            std::make_shared<Primitives::Texture>(&scene, std::make_shared<Resources::ScreenTextureProvider>(&scene));
        // Only `shot` is set by hand; `vl_ScreenTexture` is left for the engine to supply.
        pass->setTexture(BV::PooledString("shot"), shot, Primitives::Sampler::NearestClamp(),
                         Primitives::DataType::Texture2D);
        visual->addMaterial(material);
    };
    const Scenario s{"screen texture and a screen-texture provider", {0, 0, 1, 1}, false, {}, false, withShot};
    const auto opengl = draw(s, std::make_shared<Rendering::OpenGL::GLResolver>());
    const auto metal = draw(s, std::make_shared<Rendering::MtlResolver>());
    expectSamePictures(opengl, metal);
    ASSERT_EQ(metal.size(), std::size_t(WIDTH * HEIGHT));
    // Blue is the clear colour, and the middle pixel lies inside the quad. An unresolved provider
    // would have shown its blank texture here.
    EXPECT_EQ(metal[9 * WIDTH + 16], (Pixel{0, 0, 255, 255})) << "the clear colour, through the provider";
}

// The OpenGL back end deforms meshes itself: blend shapes on the GPU, the surplus summed
// into the render object's two stacks, and skins per group. Each picture equals the one of
// the mesh deformed beforehand, and Metal's.
TEST_F(BackEndComparisonTest, TheOpenGLBackEndDeformsBlendShapedAndSkinnedMeshes) {
    const glm::vec4 centre{8, 4, 24, 14};
    // Equal corners get equal moves in each shape, so the triangles stay joined. Summed with their
    // weights, the eight move the bottom left corner by (1, 1) pixels, the bottom right by (2, 1),
    // the top right by (1, -2) and the top left by (1, 0).
    const std::vector<Shape> eight = {{0.5f, {{{2, 0}, {0, 0}, {0, 0}, {2, 0}, {0, 0}, {0, 0}}}},
                                      {1.0f, {{{0, 0}, {2, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
                                      {0.25f, {{{0, 0}, {0, 0}, {4, 0}, {0, 0}, {4, 0}, {0, 0}}}},
                                      {0.75f, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 0}}}},
                                      {0.5f, {{{0, 2}, {0, 0}, {0, 0}, {0, 2}, {0, 0}, {0, 0}}}},
                                      {0.25f, {{{0, 0}, {0, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
                                      {1.0f, {{{0, 0}, {0, 0}, {0, -2}, {0, 0}, {0, -2}, {0, 0}}}},
                                      {2.0f, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, 0}}}}};
    // One mesh that a program deforms, and what it should look like.
    struct Case {
        const char* name;
        std::function<void(Scene&, bool)> add;
        std::function<void(Scene&, bool)> reference = {};  // `add`'s mesh deformed beforehand when empty
    };
    // Moves the right-hand corners 2 pixels right at its weight of 0.5, and the top right one also
    // 1 pixel down.
    const Shape halfRight{0.5f, {{{0, 0}, {4, 0}, {4, 2}, {0, 0}, {4, 2}, {0, 0}}}};
    // The weights near the limit come with huge moves, so that the choice shows. At 0.0009 a move
    // of -9000 would shift the left corners by 8.1 pixels if it counted, so its reference leaves
    // the shape out. At 0.001 a move of -4000 shifts them by 4, and its reference includes it.
    const Case cases[] = {
        {"two blend shapes on the GPU", blendShapedQuad(centre,
                                                        {{0.5f, {{{0, 0}, {4, 0}, {4, 2}, {0, 0}, {4, 2}, {0, 0}}}},
                                                         {1.0f, {{{-2, 0}, {0, 0}, {0, 0}, {-2, 0}, {0, 0}, {-2, 2}}}}},
                                                        &BLEND_SHAPES)},
        {"six blend shapes, all on the GPU",
         blendShapedQuad(centre, std::vector<Shape>(eight.begin(), eight.begin() + 6), &BLEND_SHAPES)},
        // Four on the GPU; the four changed longest ago in the second stack.
        {"eight blend shapes, four summed in one stack", blendShapedQuad(centre, eight, &BLEND_SHAPES)},
        // Elapsed 0.8 goes to the first stack, 1.0 and more to the second.
        {"eight blend shapes, summed in both stacks", blendShapedQuad(centre, eight, &BLEND_SHAPES, 6, 0.2f)},
        // A weight below a thousandth leaves its shape out; a thousandth counts.
        {"a shape too light to count",
         blendShapedQuad(centre, {halfRight, {0.0009f, {{{-9000, 0}, {0, 0}, {0, 0}, {-9000, 0}, {0, 0}, {0, 0}}}}},
                         &BLEND_SHAPES),
         blendShapedQuad(centre, {halfRight})},
        {"a shape just heavy enough",
         blendShapedQuad(centre, {halfRight, {0.001f, {{{-4000, 0}, {0, 0}, {0, 0}, {-4000, 0}, {0, 0}, {0, 0}}}}},
                         &BLEND_SHAPES)},
        {"skinned by two groups with their own palettes", skinnedQuad(centre, {4, 2}, &SKINNED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes true whichever back end draws, so that OpenGL too gets the undeformed mesh with
        // its shapes or bones. The flag that draw() hands over is ignored.
        const auto deformedByTheBackEnd = [&](Scene& scene, bool) { c.add(scene, true); };
        // Passes false, which makes the builder place the corners itself; a case with a reference
        // of its own uses that instead.
        const auto deformedBeforehand = [&](Scene& scene, bool) { (c.reference ? c.reference : c.add)(scene, false); };
        const auto opengl = draw({c.name, {0, 0, 0, 1}, false, {}, false, deformedByTheBackEnd},
                                 std::make_shared<Rendering::OpenGL::GLResolver>());
        // Also drawn by OpenGL, so a difference can only come from the deformation and not from
        // the back end.
        const auto reference = draw({c.name, {0, 0, 0, 1}, false, {}, false, deformedBeforehand},
                                    std::make_shared<Rendering::OpenGL::GLResolver>());
        // Both pictures are OpenGL's here; the reference stands where Metal's usually does in the
        // message.
        expectSamePictures(opengl, reference);
        EXPECT_NE(opengl[(HEIGHT / 2) * WIDTH + WIDTH / 2], opengl[0]) << "the mesh is drawn";
        // Metal draws the undeformed mesh with its own half of the same program, which ties both
        // deformations to one result.
        expectSamePictures(opengl, draw({c.name, {0, 0, 0, 1}, false, {}, false, deformedByTheBackEnd},
                                        std::make_shared<Rendering::MtlResolver>()));
    }
}

// A recorded vertex animation moves the quad's corners right by `shift` pixels at key time 1;
// its cache plays time 0.5 at full weight. Drawn by either back end, it equals the quad
// moved beforehand by half the shift.
TEST_F(BackEndComparisonTest, BothBackEndsPlayAVertexCache) {
    const glm::vec4 centre{8, 4, 24, 14};
    // In pixels at key time 1, so half of it, 2 pixels, is expected at time 0.5.
    constexpr float SHIFT = 4.0f;
    // Keeps references to the locals of this test, which is enough because each draw() finishes
    // before they end.
    const auto animated = [&](Scene& scene, bool) {
        const std::array<glm::vec3, 6> positions = corners(centre);
        auto mesh = positionsMesh(positions);
        const glm::vec3 pixel = worldOf({1, 1}) - worldOf({0, 0});
        Primitives::VertexCacheChannel channel;
        channel.endTime = 1.0f;
        // Three floats for each vertex, the size of the vec3 deltas stored below.
        channel.stride = 3;
        channel.attributeSemantic = Primitives::defaultPositionAttribute().semantic;
        // Two keys: no move at time 0 and the full 4 pixels at time 1. Halfway between them a
        // linear mix gives 2 pixels.
        for (float time : {0.0f, 1.0f}) {
            // The deltas are offsets from the mesh's own positions, and all six vertices get the
            // same one.
            std::vector<glm::vec3> deltas(positions.size(), glm::vec3(time * SHIFT * pixel.x, 0.0f, 0.0f));
            Primitives::VertexCacheKeyframe key;
            key.time = time;
            key.data.resize(deltas.size() * sizeof(glm::vec3));
            std::memcpy(key.data.data(), deltas.data(), key.data.size());
            channel.keyframes.push_back(key);
        }
        mesh->vertexCacheChannels.push_back(channel);
        // The bounds have keys as well. The second box reaches further right by the full shift, so
        // it encloses the quad at the end of its move.
        mesh->vertexCacheAabbKeyframes = {{0.0f, mesh->aabbMin, mesh->aabbMax},
                                          {1.0f, mesh->aabbMin, mesh->aabbMax + glm::vec3(SHIFT * pixel.x, 0, 0)}};
        auto visual = addVisual(scene, mesh, FLAT_COLOR, {1, 0, 1, 1});
        auto cache = std::make_shared<Components::VertexCache>();
        visual->getOwner()->addComponent(cache);
        // Fixed by hand, so the picture does not depend on how much time the frame takes.
        cache->setCurrentTime(0.5f);
        cache->setWeight(1.0f);
        visual->setVertexCache(cache);
    };
    const auto movedBeforehand = [&](Scene& scene, bool) {
        // Left and right are x and z of the rectangle, so {8, 4, 24, 14} becomes {10, 4, 26, 14}.
        const glm::vec4 moved{centre.x + SHIFT / 2, centre.y, centre.z + SHIFT / 2, centre.w};
        addVisual(scene, positionsMesh(corners(moved)), FLAT_COLOR, {1, 0, 1, 1});
    };
    const Scenario played{"vertex cache", {0, 0, 0, 1}, false, {}, false, animated};
    // One picture serves as the reference for both back ends, which also ties them to each other.
    const auto reference = draw({"moved", {0, 0, 0, 1}, false, {}, false, movedBeforehand},
                                std::make_shared<Rendering::OpenGL::GLResolver>());
    expectSamePictures(draw(played, std::make_shared<Rendering::OpenGL::GLResolver>()), reference);
    expectSamePictures(draw(played, std::make_shared<Rendering::MtlResolver>()), reference);
}

// A mesh visual whose draw fails is switched off, with its name in the error log.
TEST_F(BackEndComparisonTest, AVisualWhoseOpenGLDrawFailsIsSwitchedOff) {
    const glm::vec4 centre{8, 4, 24, 14};
    // Held outside draw(), whose scene is gone once the exception has left it, so that the visual
    // can still be examined.
    std::shared_ptr<Components::BaseMeshVisual> visual;
    const auto skinnedWithAPlainProgram = [&](Scene& scene, bool) {
        // Passes true so that the skinned mesh is built although OpenGL draws it; with false the
        // corners would be moved beforehand and nothing would fail.
        skinnedQuad(centre, {2, 0}, &FLAT_COLOR)(scene, true);
        // Finds the visual by the name that addVisual() gives its object, since the builder
        // returns nothing. The bones are objects of the scene as well, under names of their own.
        for (const auto& object : scene.getAllSceneObjects())
            if (object->getName() == "Deformed")
                visual = std::dynamic_pointer_cast<Components::BaseMeshVisual>(
                    object->getComponent(Components::BaseMeshVisual::typeNameString));
    };
    BV::Testing::LogCapture log;
    EXPECT_EQ(BV_THROWN_MESSAGE(draw({"skin", {0, 0, 0, 1}, false, {}, false, skinnedWithAPlainProgram},
                                     std::make_shared<Rendering::OpenGL::GLResolver>())),
              "Shader does not have skinning uniforms.");
    // Must hold before the pointer is used below; it fails if the object's name has changed.
    ASSERT_NE(visual, nullptr);
    EXPECT_FALSE(visual->isEnabled());
    // Exactly one entry, carrying the name of the object whose visual failed.
    EXPECT_EQ(log.count("... while rendering scene object with name: Deformed"), 1u);
}

// A draw counts alike in the frame statistics of both back ends: one draw call, the vertices
// of its buffer and its primitives.
TEST_F(BackEndComparisonTest, BothBackEndsCountADrawsCallVerticesAndPrimitives) {
    const auto counted = [this](std::shared_ptr<Resolver> resolver) {
        // Receives a copy of the counters, because the renderer they belong to ends with
        // drawDirect().
        Rendering::FrameStatistics statistics;
        drawDirect(std::move(resolver), [&statistics](Rendering::ForwardRenderer& renderer) {
            // The processor writes into the renderer's own statistics, which are read back below.
            renderer.setStatisticsProcessor(std::make_unique<Rendering::ForwardRendererFrameStatisticsProcessor>(
                renderer.getMutableFrameStatistics()));
            renderer.setFrameStatisticsEnabled(true);
            // The only draw in the callback, so the counters stand for one full-screen quad.
            renderer.drawFullScreenQuad(makeTexture(WIDTH, HEIGHT, edgesPattern()), glm::mat3(1.0f), 0);
            // Copied before drawDirect() reads the target back, so nothing done for the read-back
            // can be counted.
            statistics = renderer.getMutableFrameStatistics();
        });
        return statistics;
    };
    const Rendering::FrameStatistics opengl = counted(std::make_shared<Rendering::OpenGL::GLResolver>());
    const Rendering::FrameStatistics metal = counted(std::make_shared<Rendering::MtlResolver>());
    // Adds the opaque and the blended count, so the test does not depend on which of them the quad
    // falls under.
    EXPECT_EQ(opengl.opaqueDrawCallCount + opengl.blendDrawCallCount, 1u);
    // Four vertices make the two triangles counted next, so the corners on the diagonal are not
    // counted twice.
    EXPECT_EQ(opengl.renderedVertexCount, 4u);
    EXPECT_EQ(opengl.renderedPrimitiveCount, 2u);
    EXPECT_EQ(metal.opaqueDrawCallCount + metal.blendDrawCallCount, 1u);
    // Compared with OpenGL's figures, which have been checked against fixed numbers above.
    EXPECT_EQ(metal.renderedVertexCount, opengl.renderedVertexCount);
    EXPECT_EQ(metal.renderedPrimitiveCount, opengl.renderedPrimitiveCount);
}

// A provider drawn with no pass is drawn with the first pass of the fallback material.
TEST_F(BackEndComparisonTest, AProviderDrawnWithoutAPassTakesTheFallbackMaterial) {
    for (auto resolver : std::vector<std::shared_ptr<Resolver>>{std::make_shared<Rendering::OpenGL::GLResolver>(),
                                                                std::make_shared<Rendering::MtlResolver>()}) {
        Rendering::FrameStatistics statistics;
        // Passed as a copy and not moved, because the message after the draw still asks the
        // resolver for its name.
        drawDirect(resolver, [&statistics](Rendering::ForwardRenderer& renderer) {
            renderer.setStatisticsProcessor(std::make_unique<Rendering::ForwardRendererFrameStatisticsProcessor>(
                renderer.getMutableFrameStatistics()));
            renderer.setFrameStatisticsEnabled(true);
            // Made without a scene and local to the callback; it has to live only until render()
            // returns.
            Resources::MeshRenderObjectProvider provider(nullptr, quadMesh({8, 4, 24, 14}));
            // A default FlatPassId stands for no pass at all, which is the case under test.
            renderer.render(&provider, Rendering::FlatPassId(), glm::mat4(1.0f));
            statistics = renderer.getMutableFrameStatistics();
        });
        // One draw call shows that the provider was drawn and not skipped; the back end's name
        // tells which round failed.
        EXPECT_EQ(statistics.opaqueDrawCallCount + statistics.blendDrawCallCount, 1u) << resolver->getCaps().backendTag;
    }
}

// Metal times the bone matrices of a skinned draw joint by joint: two groups of two bones.
TEST_F(BackEndComparisonTest, AMetalSkinnedDrawCountsItsJoints) {
    // Counts into the test's own counters, as the renderer and its processor go with the draw.
    struct JointCounter : Rendering::NullFrameStatisticsProcessor {
        // The base class wants a statistics object, which also belongs to the test, while the two
        // counters are bound by reference.
        JointCounter(Rendering::FrameStatistics& statistics, int& begun, int& ended)
            : NullFrameStatisticsProcessor(statistics), begun(begun), ended(ended) {}
        void beginJointProcessing() override { ++begun; }
        void endJointProcessing() override { ++ended; }
        int& begun;
        int& ended;
    };
    Rendering::FrameStatistics statistics;
    int begun = 0, ended = 0;
    // The skinned quad of the picture tests, with two groups that list the same two bones in
    // opposite order.
    Scenario skinned{"skinned", {0, 0, 0, 1}, false, {}, false, skinnedQuad({8, 4, 24, 14}, {4, 2})};
    // Set after the scenario is built, as the field comes last. draw() calls it before the frame,
    // so the counter is in place for the only frame drawn.
    skinned.beforeFrame = [&](Rendering::ForwardRenderer& renderer) {
        renderer.setStatisticsProcessor(std::make_unique<JointCounter>(statistics, begun, ended));
    };
    // The picture is dropped; only the counters matter.
    draw(skinned, std::make_shared<Rendering::MtlResolver>());
    // Two groups times two bones. The mesh has just two different bones, so 4 also shows that each
    // group works out its own palette.
    EXPECT_EQ(begun, 4);
    // As many ends as beginnings, so no joint's timing was left open.
    EXPECT_EQ(ended, 4);
}

}  // namespace
