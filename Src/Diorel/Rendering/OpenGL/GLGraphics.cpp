/*
 * Copies one texture into another and reads textures back as images, at once or through a pool of
 * asynchronous readers. Both routes attach the target to a private frame buffer, draw the source
 * over it with a shared shader and detach it again, inside a guard that puts the caller's frame
 * buffers and viewport back. Asynchronous reads are counted from start to delivery. While the
 * count is above zero the object is registered for scene events, if it has a scene, and update
 * delivers finished images to their callbacks. turnOff finishes what is pending before it drops
 * the pool.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLGraphics.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureLegacy.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/OpenGL/Textures/AsyncTextureReader.h"
#include "Src/OpenGL/Textures/AsyncTextureReaderQueue.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace BV::Diorel::Rendering {

namespace {

// Passed to the reader pool as its size when the first asynchronous read creates it.
constexpr int READER_COUNT = 3;

// The readback quad: the texture's first row lands at the top of the image.
const std::vector<glm::vec2>& quadPositions() {
    static const std::vector<glm::vec2> positions = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    return positions;
}
const std::vector<glm::vec2>& quadCoordinates() {
    // Paired by index with quadPositions: the corner (-1, 1) samples (0, 0) and the corner (1, -1)
    // samples (1, 1). Reordering one list without the other distorts the picture.
    static const std::vector<glm::vec2> coordinates = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    return coordinates;
}

std::uint32_t textureName(const Graphics::INativeTexture& texture) {
    if (const auto* gl = dynamic_cast<const GLTexture*>(&texture))
        return gl->getTextureID();
    // The engine's own textures (the camera picture among them) are GL textures too.
    if (const auto engine = texture.getEngineTexture())
        return engine->getTextureId();
    throw Exception("[GLGraphics] only GL textures can be drawn");
}

// Colour spaces that hold the same channels with red and blue swapped.
bool redBlueSwapped(ColorSpace a, ColorSpace b) {
    // Tests the pair both ways round, so RGBA to BGRA and BGRA to RGBA both count as swapped. RGBA
    // to BGR does not, as the channel counts differ.
    const auto pair = [&](ColorSpace x, ColorSpace y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(ColorSpace::RGBA, ColorSpace::BGRA) || pair(ColorSpace::RGB, ColorSpace::BGR);
}

// The service draws with client-side arrays and its own programs, while a renderer's draw
// leaves its vertex buffer bound (which turns those arrays into offsets into it), its
// blending, tests, culling and masks. The service's draws start from the state they need;
// the frame buffer bindings and viewport found are put back, so that a target the renderer
// has open stays bound, and the state cache is reset on both sides.
class ServiceDrawState {
public:
    explicit ServiceDrawState(GLRenderContext& renderContext) : context(renderContext) {
        // The bindings and the viewport are read from GL before anything is changed, and draw and
        // read are kept apart because they may name different frame buffers.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        context.resetStateCache();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (GLuint location = 0; location < GLState::VERTEX_ATTRIBUTES; ++location)
            glDisableVertexAttribArray(location);
        // A scissor box or a depth test left on by the renderer would cut pieces out of the copy.
        for (const GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST})
            glDisable(capability);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    ~ServiceDrawState() {
        // The two bindings are restored separately; a single bind to GL_FRAMEBUFFER would set both
        // to the same name.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        context.resetStateCache();
        // Written after the reset, so that the cache names the draw frame buffer that has just
        // been bound again.
        context.boundFramebuffer = static_cast<std::uint32_t>(drawFramebuffer);
    }
    ServiceDrawState(const ServiceDrawState&) = delete;
    ServiceDrawState& operator=(const ServiceDrawState&) = delete;

private:
    // A reference, so the guard must not outlive the render context.
    GLRenderContext& context;
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    std::array<GLint, 4> viewport{};
};

}  // namespace

GLGraphics::GLGraphics(Scene* owner) : IGraphics(owner), readFramebuffer(std::make_unique<GLFramebuffer>()) {}

GLGraphics::~GLGraphics() {
    // The pool and the frame buffer are released explicitly, ahead of the scene registration,
    // instead of in member order.
    readerPool.reset();
    readFramebuffer.reset();
    registration.clear();
}

bool GLGraphics::isDepthStencilTextureSupported() const { return OpenGL::caps()->depthStencilTextures; }

std::int32_t GLGraphics::isDrawInstancedSupported() const {
    // 1 from OpenGL ES 3.0 on; a desktop context reports no ES version and answers by its
    // instancing extensions.
    if (renderContext->getGLESVersion() >= 3000)
        return 1;
    const auto& profile = renderContext->getShaderProfile();
    return profile.drawInstancedARB || profile.drawInstancedEXT ? 2 : 0;
}

std::int32_t GLGraphics::getMaxLiquifyPointsHardwareLimit() const {
    GLint floats = 0;
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &floats);
    // GL counts single floats while a point takes a vector of four: 60 floats give 15 points.
    return floats / 4;
}

std::int32_t GLGraphics::getMaxFragmentUniformsCount() const {
    GLint components = 0;
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &components);
    // GL counts components, and a uniform vector has four: 4096 components give 1024 vectors.
    return components / 4;
}

// Lets go of the target after a draw, so that the long-lived frame buffer does not keep the
// texture alive through its shared pointer. It binds first because the detach acts on the bound
// frame buffer.
void GLGraphics::detachReadFramebuffer() {
    readFramebuffer->bind();
    readFramebuffer->attachColor(std::shared_ptr<GLTexture>(), 0);
}

void GLGraphics::copyTexture(IGraphicsTexture& from, IGraphicsTexture& to, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height, const glm::mat3& transform) {
    const IGraphicsTexture::Source source = from.acquireForGraphics(nullptr);
    if (!source.texture)
        throw Exception("'from' texture should be loaded");
    const IGraphicsTexture::Source destination = to.acquireForGraphics(nullptr);
    if (!destination.texture)
        throw Exception("'to' texture should be loaded");
    // The copy holds the destination only while it draws; its provider keeps it alive.
    const std::shared_ptr<Graphics::INativeTexture> target(std::shared_ptr<Graphics::INativeTexture>(),
                                                           destination.texture);
    // Holds the lower corner of the used region in x and y and the upper one in z and w.
    const glm::vec4& uv = source.uvClipping;
    copyNativeTexture(*source.texture, target, x, y, width, height, transform, {uv.x, uv.y}, {uv.z, uv.w});
}

void GLGraphics::copyNativeTexture(const Graphics::INativeTexture& from,
                                   const std::shared_ptr<Graphics::INativeTexture>& to, std::int32_t x, std::int32_t y,
                                   std::int32_t width, std::int32_t height, const glm::mat3& transform, glm::vec2 uvMin,
                                   glm::vec2 uvMax) {
    BV_GL_PROFILE_SCOPE();
    auto destination = std::dynamic_pointer_cast<GLTexture>(to);
    // The destination has to be a GLTexture to be attached, while the source may also be an engine
    // texture, as it is only sampled.
    if (!destination)
        throw Exception("'to' texture should be loaded");
    const std::uint32_t source = textureName(from);
    const auto program = Infrastructure::SharedResources::current().flatTextureShader();
    // Set up after the checks above, so a refused copy changes no GL state. Its destructor also
    // runs if the draw throws.
    const ServiceDrawState state(*renderContext);
    glViewport(x, y, width, height);
    readFramebuffer->bind();
    readFramebuffer->attachColor(destination, 0);
    // The corners run from (min x, max y) through the lower edge to (max x, max y). For the full
    // range 0 to 1 that is (0, 1), (0, 0), (1, 0), (1, 1).
    const std::vector<glm::vec2> coordinates = {glm::vec2(uvMin.x, uvMax.y), glm::vec2(uvMin.x, uvMin.y),
                                                glm::vec2(uvMax.x, uvMin.y), glm::vec2(uvMax.x, uvMax.y)};
    program->drawFullScreen(source, transform, coordinates);
    renderContext->useProgram(0);
    detachReadFramebuffer();
}

// Draws the source into a new texture of the requested size and returns it with the colour space
// its bytes are to be read as. The caller has to hold a ServiceDrawState around the call and to
// detach the read frame buffer afterwards, since the result is still attached on return.
GLGraphics::TextureData GLGraphics::readTexture(const Graphics::INativeTexture& texture, std::int32_t width,
                                                std::int32_t height, const glm::mat3& transform,
                                                bool matchSourceColorSpace, bool useSecondColorSpace) {
    BV_GL_PROFILE_SCOPE();
    const auto [sourceColorSpace, dataType] = GLTexture::toBVTextureFormat(texture.getFormat());
    if (dataType != OpenGL::TextureDataType::UnsignedByte)
        throw Exception("[GLGraphics::read] texture can't use non byte data type.");
    if (width <= 0 || height <= 0)
        throw Exception("[GLGraphics::read] the read size must be positive");
    const std::uint32_t source = textureName(texture);
    TextureData result;
    result.texture.reset(OpenGL::createTextureToRead(width, height));
    const ColorSpace receiving =
        useSecondColorSpace ? result.texture->getDataColorSpace() : result.texture->getColorSpace();
    // When matching, the result is labelled with the source's colour space, and the shader chosen
    // below makes the bytes agree with that label.
    result.colorSpace = matchSourceColorSpace ? sourceColorSpace : receiving;
    auto& resources = Infrastructure::SharedResources::current();
    // An RGBA source read into a BGRA target needs red and blue exchanged to keep its own order.
    // Without matching, or with equal orders, the flat shader is enough.
    const auto program = matchSourceColorSpace && redBlueSwapped(sourceColorSpace, receiving)
                             ? resources.swapRbTextureShader()
                             : resources.flatTextureShader();
    renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
    // Wraps the new texture so that attachColor accepts it; RGBA8 is the format given for its
    // colour target check.
    auto wrapper = std::shared_ptr<GLTexture>(
        dynamic_cast<GLTexture*>(GLTexture::create(result.texture, Graphics::INativeTexture::Format::RGBA8)));
    glViewport(0, 0, width, height);
    readFramebuffer->bind();
    readFramebuffer->attachColor(wrapper, 0);
    program->draw(quadPositions(), quadCoordinates(), source, GL_TRIANGLE_FAN, transform);
    renderContext->useProgram(0);
    return result;
}

std::shared_ptr<ImageObjC> GLGraphics::read(const Graphics::INativeTexture& texture, std::int32_t width,
                                            std::int32_t height, const glm::mat3& transform,
                                            bool matchSourceColorSpace) {
    const ServiceDrawState state(*renderContext);
    const TextureData data = readTexture(texture, width, height, transform, matchSourceColorSpace, false);
    // The image is built while the texture is still attached; the detach follows.
    auto image = std::make_shared<ImageObjC>(data.texture.get(), data.colorSpace, true);
    detachReadFramebuffer();
    return image;
}

void GLGraphics::readAsync(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                           const glm::mat3& transform, bool matchSourceColorSpace, ReadCallback callback) {
    if (turnedOff)
        throw Exception("[GLGraphics::readAsync] calling readAsync after turnOff.");
    if (!callback)
        throw Exception("[GLGraphics::readAsync] callback is empty.");
    // Created on the first read, and before the draw, because the pool decides which of the
    // target's two colour spaces is used.
    if (!readerPool)
        readerPool = std::make_unique<AsyncTextureReaderPool>(READER_COUNT,
                                                              [] { return AsyncTextureReader::createDefault(false); });
    TextureData data;
    {
        // The inner block ends the guard before the reader starts, so the caller's frame buffer
        // and viewport are back by then.
        const ServiceDrawState state(*renderContext);
        data =
            readTexture(texture, width, height, transform, matchSourceColorSpace, readerPool->getUsesDataColorSpace());
        detachReadFramebuffer();
    }
    // Travels with the read as user data and carries the callback to processPendingImages.
    auto context = std::make_shared<ReadImageContext>();
    context->callback = std::move(callback);
    readerPool->startReadImage(data.texture, context, data.colorSpace);
    // Only the step from 0 to 1 pending reads registers for scene events; later reads rely on the
    // registration already made.
    if (pendingReads == 0 && scene)
        registration.registerInSceneAsUseSceneEvents(scene, this);
    ++pendingReads;
}

// Advances the pool, then hands out each finished image. readerPool must not be null, which every
// caller checks first. With finishAll the pool is told to complete all its reads before they are
// collected.
void GLGraphics::processPendingImages(bool finishAll) {
    // Without a scene or its clock the pool is advanced by zero time.
    const float delta = scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->delta() : 0.0f;
    readerPool->update(delta, false);
    if (finishAll)
        readerPool->completeAll();
    while (auto finished = readerPool->getImage()) {
        auto& [image, userData] = *finished;
        auto* context = static_cast<ReadImageContext*>(userData.get());
        if (image && context) {
            // Counted down before the callback runs, so that a callback that throws does not leave
            // its read counted as pending.
            --pendingReads;
            context->callback(image);
        } else {
            BV_LOG_ERROR("Can't find read image");
        }
    }
    // With nothing left to wait for, scene events are given up until the next read registers
    // again.
    if (pendingReads == 0)
        registration.clear();
}

void GLGraphics::update() {
    if (readerPool)
        processPendingImages(false);
}

void GLGraphics::forceFinishReading() {
    if (readerPool)
        processPendingImages(true);
}

void GLGraphics::turnOff() {
    IGraphics::turnOff();
    if (readerPool) {
        // Waiting callbacks receive their images here, while the pool still exists; only then are
        // its resources released.
        processPendingImages(true);
        readerPool->clearReadingResources();
        readerPool.reset();
    }
    // A count still above zero means that some callback never got its image, which is reported
    // instead of passed over.
    if (pendingReads > 0)
        throw Exception("[GLGraphics::turnOff] can't finish reading all images.");
}

}  // namespace BV::Diorel::Rendering
