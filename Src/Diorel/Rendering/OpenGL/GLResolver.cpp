#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/TextureStorage.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLGraphics.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLImageToTextureUploader.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLNativeTextureSource.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLShaderLibrary.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/OpenGL/Textures/ResourceManager.h"

#include <mutex>

#include <algorithm>

namespace BV::Diorel::Rendering::OpenGL {

namespace {
constexpr const char* PLATFORM_SHADER_FOLDER = "/desktop/glsl120/";
constexpr std::int32_t MAX_TEXTURE_SIZE = 16384;
}  // namespace

std::unique_ptr<ResolverCaps> GLResolver::buildCaps() {
    const GLShaderProfile& profile = GLRenderContext::getCurrent()->getShaderProfile();
    const bool es3 = profile.isES && profile.version >= 3000 && BV::OpenGL::caps()->es3ResolverFeature;
    return std::make_unique<ResolverCaps>(
        PLATFORM_SHADER_FOLDER, std::vector<std::string>{std::string("/diorel") + PLATFORM_SHADER_FOLDER, "/diorel/"},
        "glsl", es3, false, profile.resolverShaderFeature, profile.maxColorAttachments, true,
        profile.fragmentHighPrecision, std::min(profile.maxTextureSize, MAX_TEXTURE_SIZE));
}

namespace {
// The resource manager of the thread that draws: texture jobs are queued from the reading
// thread, whose own manager would have no context to share with.
std::mutex& uploadManagerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::weak_ptr<BV::ResourceManager>& uploadManager() {
    static std::weak_ptr<BV::ResourceManager> manager;
    return manager;
}
}  // namespace

GLResolver::GLResolver() : caps(buildCaps()) {
    // A resolver is made with a current context: the texture-loading context shares with it.
    auto manager = BV::ResourceManager::weakInstance();
    if (auto live = manager.lock())
        live->initializeTextureLoadingContext();
    std::lock_guard lock(uploadManagerMutex());
    uploadManager() = manager;
}

GLResolver::~GLResolver() = default;

Graphics::INativeTexture* GLResolver::createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                            Graphics::INativeTexture::Format format) const {
    return GLTexture::create(texture, format);
}

Graphics::INativeTexture* GLResolver::createPlatformTexture(const TextureCreationDescriptor& descriptor) const {
    return GLTexture::create(descriptor);
}

std::shared_ptr<INativeShaderLibrary> GLResolver::createPlatformShaderLibrary(
    const std::shared_ptr<const std::string>& source) const {
    return std::make_shared<GLShaderLibrary>(source);
}

RenderObject* GLResolver::createMeshRenderObject() const { return new RenderObject(); }

std::unique_ptr<IGraphics> GLResolver::createPlatformGraphics(Scene* scene) const {
    return std::make_unique<GLGraphics>(scene);
}

std::unique_ptr<IRenderer> GLResolver::createRenderStrategy() const {
    return std::make_unique<GLES20ForwardRenderer>();
}

IImageToTextureUploader* GLResolver::getImageToTextureUploader() const {
    static GLImageToTextureUploader* uploader = new GLImageToTextureUploader;  // lives as long as the process
    return uploader;
}

void GLResolver::registerBackEnd() {
    // Without a current context there is nothing to ask the capabilities of: the shared
    // resources made then take the resolver when they are next asked for with a context.
    DiorelContext::registerGLResolverFactory([]() -> std::shared_ptr<Resolver> {
        if (!BV::OpenGL::getOpenGLContext())
            return nullptr;
        return std::make_shared<GLResolver>();
    });
    // The engine's textures with transform come from the framework's pool and resolver.
    Graphics::INativeTextureSource::install(std::make_shared<GLNativeTextureSource>());
    // Lens textures upload on the engine's texture-loading thread.
    Infrastructure::TextureStorage::setTextureLoadingQueue([](Common::Task&& job) {
        std::shared_ptr<BV::ResourceManager> manager;
        {
            std::lock_guard lock(uploadManagerMutex());
            manager = uploadManager().lock();
        }
        if (!manager)
            manager = BV::ResourceManager::weakInstance().lock();
        if (!manager)
            return false;
        manager->runAsyncInTextureLoadingQueue(std::move(job));
        return true;
    });
}

INativeBuffer* GLResolver::createPlatformBuffer(NativeBufferType type) const {
    if (type == NativeBufferType::Vertex)
        return new GLVertexBuffer();
    return new GLIndexBuffer();
}

}  // namespace BV::Diorel::Rendering::OpenGL
