/*
 * Draws textured quads with the engine's forward renderer into an offscreen target and reads the
 * picture back as a grey image. The constructor builds the whole scene once: target, depth buffer,
 * an orthographic camera that serves the engine's culling, and one object with its own material
 * pass per quad. Each render call then only computes a quad-to-clip matrix per pass, draws a frame
 * and copies the pixels out. The pinhole camera therefore exists just in those matrices, not in
 * the engine's scene.
 */
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace SurfaceRender {

namespace {

using namespace BV::Diorel;

// The depth range of the pinhole camera: surfaces nearer than 5 cm or farther than 5000 cm along
// its axis are clipped and leave the clear colour or what lies behind them.
constexpr double NEAR_CM = 5.0;
constexpr double FAR_CM = 5000.0;

// The quad's unit square is mapped to clip space by the program itself, so the
// camera's own projection (and its half-pixel centre) does not enter.
const char* const QUAD_PROGRAM =
    "#version 120\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 quadToClip;\n"
    "void main() { uv = texture0; gl_Position = quadToClip * vec4(position.xy, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D baseTex;\n"
    "void main() { gl_FragColor = texture2D(baseTex, uv); }\n"
    "#endif\n";

// Serves the program text from memory. It has nothing to fetch, so it reports itself as loaded
// from the start and its serialisation hooks do nothing.
class QuadShader final : public Resources::ShaderProvider {
public:
    explicit QuadShader(Scene* scene)
        : ShaderProvider(scene), source_(std::make_shared<const std::string>(QUAD_PROGRAM)) {}
    std::shared_ptr<const std::string> getShaderSource() override { return source_; }
    std::string_view getTypeName() const override { return "Provider.SurfaceQuadShader"; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }

private:
    std::shared_ptr<const std::string> source_;
};

// A grey picture as a mipmapped RGBA texture of the current back end.
class GreyTexture final : public Resources::TextureProvider {
public:
    // Widens each grey value to RGBA with full alpha and keeps the row order, so the picture's
    // first row is the first row of the texture data. In a picture 4 wide, the pixel x = 1, y = 2
    // starts at byte (2 * 4 + 1) * 4 = 36.
    GreyTexture(Scene* scene, const cv::Mat& grey) : TextureProvider(scene) {
        CV_Assert(grey.type() == CV_8UC1);
        width_ = static_cast<std::uint32_t>(grey.cols);
        height_ = static_cast<std::uint32_t>(grey.rows);
        // The width is widened to size_t first, so the product is not computed in 32 bits.
        texels_.resize(std::size_t{width_} * height_ * 4);
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x) {
                std::uint8_t* t = &texels_[(std::size_t(y) * width_ + x) * 4];
                t[0] = t[1] = t[2] = grey.at<std::uint8_t>(y, x);
                t[3] = 255;
            }
    }
    std::string_view getTypeName() const override { return "Provider.SurfaceGreyTexture"; }
    std::uint32_t getWidth() override { return width_; }
    std::uint32_t getHeight() override { return height_; }
    // The texture is made on first use, because it needs the resolver that is current at that
    // time, and is kept for later calls. The caller gets a borrowed pointer; this object stays the
    // owner.
    BV::Graphics::INativeTexture* acquireInternal() override {
        if (!texture_) {
            Rendering::TextureCreationDescriptor d;
            d.width = width_;
            d.height = height_;
            d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Mipmapped;
            d.data = texels_.data();
            texture_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(d));
        }
        return texture_.get();
    }
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}

private:
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> texels_;
    std::unique_ptr<BV::Graphics::INativeTexture> texture_;
};

// Two triangles over the unit square, texture coordinates equal to positions.
std::shared_ptr<Primitives::Mesh> unitSquare() {
    // The two triangles share the diagonal from (0, 0) to (1, 1), so they cover the square without
    // a gap or an overlap.
    const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute()};
    mesh->topology = Primitives::Topology::Triangles;
    std::vector<float> vertices;
    // Five floats per vertex, x, y, z and then u, v, in the order of the layout above. Six
    // vertices make 30 floats, or 120 bytes in the mesh's buffer.
    for (const auto& c : corners)
        vertices.insert(vertices.end(), {c[0], c[1], 0.0f, c[0], c[1]});
    mesh->vertices.resize(vertices.size() * sizeof(float));
    std::memcpy(mesh->vertices.data(), vertices.data(), mesh->vertices.size());
    mesh->updateAABBox();
    return mesh;
}

// OpenCV indexes by row and column, glm by column and row, hence the swapped indices. Narrowing to
// float happens here, after the matrices have been multiplied in double.
glm::mat4 toGlm(const cv::Matx44d& m) {
    glm::mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c][r] = static_cast<float>(m(r, c));
    return out;
}

}  // namespace

// The member order matters. The GL context is created first, then the resources and their session,
// then the scene; destruction runs in reverse, so the scene and its textures are released while
// the context and the session still exist.
struct FloorScene::State {
    int width = 0, height = 0;
    std::vector<Quad> quads;
    BV::Testing::GLTestContext gl;
    Infrastructure::SharedResources resources{std::make_shared<Rendering::OpenGL::GLResolver>()};
    Infrastructure::SharedResources::Session session{resources};
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<Resources::RenderTargetProvider> target;
    // Borrowed pointers to the passes of the quads' materials, in the same order as quads.
    std::vector<Primitives::Pass*> passes;
};

FloorScene::FloorScene(const std::vector<Quad>& quads, int width, int height) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.quads = quads;
    Scene& scene = *s.scene;
    s.target = std::make_shared<Resources::RenderTargetProvider>(&scene);
    s.target->setResolution({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    auto output = std::make_shared<Primitives::Texture>(&scene, s.target);
    scene.setRenderOutput(output);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    auto camera = Testing::addOrthographicCamera(scene, output, aspect);
    // The quads are put on layer 1 as well, which is how this camera comes to draw them.
    camera->setRenderLayer(Layer(1));
    camera->setClearColorOption(Components::ClearColorOption::CustomColor);
    // Dividing by 255 makes the background read back as the byte 128 wherever no quad covers a
    // pixel.
    camera->setClearColor(glm::vec4(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f));
    s.target->setCamera(camera);
    // The floor and the wall can cover the same pixels; with a depth buffer the nearer one wins
    // whatever the order of drawing.
    auto depth = std::make_shared<Resources::DepthStencilRenderTargetProvider>(&scene);
    depth->setResolution({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    auto depthTarget = Components::Camera::createDepthStencilRenderTarget();
    depthTarget->setTargetTexture(std::make_shared<Primitives::Texture>(&scene, depth));
    camera->setDepthStencilRenderTarget(depthTarget);
    Primitives::Sampler sampler = Primitives::Sampler::TrilinearClamp();
    // The textures are created with mipmaps, and the sampler has to use them: a floor seen at a
    // slant shrinks many texels into one pixel and would otherwise shimmer.
    sampler.mipmaps = true;
    for (const Quad& q : quads) {
        // Inside the orthographic camera's view, so that its culling keeps the quad.
        auto object = scene.addSceneObject("Surface");
        object->setLayer(1);
        // The half-unit shift centres the square on the camera's axis. The program reads the raw
        // vertex positions, so this transform affects culling but not where the quad appears in
        // the frame.
        object->getTransform()->setLocalPosition(glm::vec3(-0.5f, -0.5f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, unitSquare()));
        auto material = std::make_shared<Primitives::Material>(&scene);
        Primitives::Pass* pass = material->createPass(std::make_shared<QuadShader>(&scene));
        // The quad-to-clip matrix can reverse the winding of the triangles, depending on the edges
        // and on the side the camera is on, so neither face may be culled.
        pass->setTwoSided(true);
        pass->setDepthTest(true);
        pass->setDepthWrite(true);
        pass->setTexture(
            BV::PooledString("baseTex"),
            std::make_shared<Primitives::Texture>(&scene, std::make_shared<GreyTexture>(&scene, q.texture)), sampler,
            Primitives::DataType::Texture2D);
        visual->addMaterial(material);
        // render() pairs passes and quads by index, so exactly one pass is added per quad, in the
        // order given.
        s.passes.push_back(pass);
    }
}

// Defined here because State is complete only in this file, and unique_ptr needs the complete type
// to delete it.
FloorScene::~FloorScene() = default;

cv::Mat FloorScene::render(const cv::Matx33d& rotation, const cv::Vec3d& position, const cv::Matx33d& K) {
    State& s = *state_;
    // Another context may have been made current since the last call, and the GL work below acts
    // on the current one.
    s.gl.makeCurrent();
    // Doubles keep the divisions below from truncating. For a frame of 1280 by 720, pixel u = 640
    // maps to clip x = 1281 / 1280 - 1, which is window x = 640.5, and row v = 0 maps to window y
    // = 719.5. The last row of the matrix makes w the camera depth, and the depth terms send 5 cm
    // to -1 and 5000 cm to 1.
    const double W = s.width, H = s.height;
    // Camera coordinates to clip space: pixel (u, v), top row first, is the
    // window's pixel whose centre is (u + 0.5, H − v − 0.5).
    const cv::Matx44d clipFromCamera(2 * K(0, 0) / W, 0, (2 * K(0, 2) + 1) / W - 1, 0,   //
                                     0, -2 * K(1, 1) / H, 1 - (2 * K(1, 2) + 1) / H, 0,  //
                                     0, 0, (FAR_CM + NEAR_CM) / (FAR_CM - NEAR_CM),
                                     -2 * FAR_CM * NEAR_CM / (FAR_CM - NEAR_CM),  //
                                     0, 0, 1, 0);
    // Chosen so that the camera's own position maps to the origin of camera coordinates.
    const cv::Vec3d t = -(rotation * position);
    const cv::Matx44d cameraFromWorld(rotation(0, 0), rotation(0, 1), rotation(0, 2), t[0],  //
                                      rotation(1, 0), rotation(1, 1), rotation(1, 2), t[1],  //
                                      rotation(2, 0), rotation(2, 1), rotation(2, 2), t[2],  //
                                      0, 0, 0, 1);
    for (std::size_t i = 0; i < s.quads.size(); ++i) {
        const Quad& q = s.quads[i];
        // Sends (x, y) of the unit square to origin + x * edgeU + y * edgeV. The third column can
        // be zero because the square lies at z = 0.
        const cv::Matx44d worldFromQuad(q.edgeU[0], q.edgeV[0], 0, q.origin[0],  //
                                        q.edgeU[1], q.edgeV[1], 0, q.origin[1],  //
                                        q.edgeU[2], q.edgeV[2], 0, q.origin[2],  //
                                        0, 0, 0, 1);
        s.passes[i]->setMat4Parameter(BV::PooledString("quadToClip"),
                                      toGlm(clipFromCamera * cameraFromWorld * worldFromQuad));
    }
    auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(s.resources.getRenderer());
    if (!renderer)
        throw std::runtime_error("the OpenGL back end has no forward renderer");
    {
        // The capture is built on flat, so flat is declared first and outlives it; the block ends
        // both before the pixels are read.
        Rendering::FlatSceneRes flat(s.scene.get());
        Rendering::FlatCapture capture(Rendering::FlatCapture::Mode::Host, *s.scene, flat);
        Testing::renderCapturedFrame(*renderer, capture,
                                     {static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height)});
    }
    auto* texture = dynamic_cast<Rendering::GLTexture*>(s.target->getRenderTarget()->getNativeTexture().get());
    if (!texture)
        throw std::runtime_error("the render target is not an OpenGL texture");
    const std::vector<std::uint8_t> rgba =
        BV::Testing::readGLTextureRGBA(texture->getTextureID(), 0, 0, s.width, s.height);
    cv::Mat grey(s.height, s.width, CV_8UC1);
    for (int v = 0; v < s.height; ++v) {
        // OpenGL's first row is the bottom one, while the frame's is the top. At 1280 by 720, v =
        // 0 reads row 719, which starts at byte 719 * 1280 * 4 = 3681280.
        const std::uint8_t* row = &rgba[std::size_t(s.height - 1 - v) * s.width * 4];
        std::uint8_t* out = grey.ptr<std::uint8_t>(v);
        // Textures and background have equal red, green and blue, so the red byte alone is the
        // grey value.
        for (int u = 0; u < s.width; ++u)
            out[u] = row[4 * u];
    }
    return grey;
}

}  // namespace SurfaceRender
