#include "app/Camera/internal/OpenGLTextureHolder.h"

#include <epoxy/gl.h>

#include <QPointer>
#include <algorithm>
#include <mutex>

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/FenceSyncObject.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "app/Camera/ApplicationGLContext.h"
#include "app/Camera/internal/CallAsync.h"

namespace VCam {

namespace {

// A fence in the current context's stream, or none when the driver made none.
BV::FenceSyncObject validFence() {
    BV::FenceSyncObject fence = BV::FenceSyncObject::create(BV::FenceSyncObject::FlushMode::Flush);
    return fence.isInvalid() ? BV::FenceSyncObject() : fence;
}

// A published texture with the fence after its drawing (the engine's, or the
// copy's) in the same allocation; the fence goes with the texture object (on
// the destruction pool's thread).
struct CopyFence {
    BV::FenceSyncObject fence = validFence();
};
struct Publication : CopyFence, OpenGLTexture, BV::RecycledStorage<Publication> {
    Publication(unsigned name, int width, int height)
        : OpenGLTexture(name, width, height, [copy = static_cast<CopyFence*>(this)] {
              // A pointer fits the callable's own storage: no allocation.
              if (copy->fence.handle())
                  copy->fence.gpuWait(false);
          }) {}
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;
    ~Publication() { fence.remove(); }
};

// A frame buffer of the engine context's pool, back in the pool when released.
std::shared_ptr<BV::FrameBuffer> pooledFrameBuffer(int width, int height) {
    BV::FboPools* pools = BV::FboPoolFactory::getInstance();
    if (!pools)
        return std::shared_ptr<BV::FrameBuffer>(BV::FrameBuffer::create(width, height, false),
                                                [](BV::FrameBuffer* f) { BV::FrameBuffer::remove(f); });
    auto& free = (*pools)[{width, height}];
    if (free.empty())
        free.push_back(BV::FboTypeFactory::getInstance(width, height));
    BV::FrameBuffer* frameBuffer = free.back();
    free.pop_back();
    return std::shared_ptr<BV::FrameBuffer>(frameBuffer, [width, height](BV::FrameBuffer* f) {
        if (BV::FboPools* p = BV::FboPoolFactory::getInstance())
            (*p)[{width, height}].push_back(f);
        else
            BV::FrameBuffer::remove(f);
    });
}

// Held textures the list makes room for at once (the preview holds one or two).
constexpr size_t RESERVED_HELD = 8;
// Frames published and not yet let go of, at most: a preview whose thread is busy elsewhere takes
// none for a while, and each frame sent meanwhile would keep a texture (a copy, or one the engine
// replaces) until it catches up.
constexpr size_t MAX_HELD = RESERVED_HELD;
// Leases on the engine's surfaces taken at once: each makes the engine keep a
// further surface, so past the one or two the preview holds a frame is copied.
constexpr size_t MAX_LEASED = 2;

// The fence after a released texture's last use, shared by the call that carries it
// to the holder; its last owner removes it. Kept in one recycled block.
struct OwnedFence : BV::FenceSyncObject {
    explicit OwnedFence(const BV::FenceSyncObject& fence) : BV::FenceSyncObject(fence) {}
    OwnedFence(const OwnedFence&) = delete;
    OwnedFence& operator=(const OwnedFence&) = delete;
    ~OwnedFence() { remove(); }
};

bool canCopyImages() {
    static const bool can = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
    return can;
}

}  // namespace

OpenGLTextureHolder::OpenGLTextureHolder(QObject* parent) : QObject(parent), destructionPool_(getOGLDestructionPool()) {
    heldTextures_.reserve(RESERVED_HELD);
}

OpenGLTextureHolder::~OpenGLTextureHolder() {
    destructionPool_.reset();
    for (const Held& held : heldTextures_)
        if (held.leased)
            held.texture->consumerLeases().giveBack();
    heldTextures_.clear();
}

size_t OpenGLTextureHolder::leasedCount() const {
    return static_cast<size_t>(
        std::count_if(heldTextures_.begin(), heldTextures_.end(), [](const Held& held) { return held.leased; }));
}

std::shared_ptr<BV::Threading::ThreadPool> OpenGLTextureHolder::getOGLDestructionPool() {
    static const std::shared_ptr<BV::Threading::ThreadPool> pool = BV::Threading::ThreadPool::createThreadPool(
        1, "OpenGL Destructions", BV::Threading::ThreadPriority::Default, BV::Threading::ThreadPool::Config{});
    static std::once_flag contextMade;
    std::call_once(contextMade, [] {
        pool->runSync([] {
            BV::OpenGL::Context context = nullptr;
            BV::OpenGL::createOrSetOpenGLContext(context, ApplicationGLContext::shareContext());
        });
    });
    return pool;
}

std::shared_ptr<BV::TextureBase> OpenGLTextureHolder::copyTextureForHolding(
    const std::shared_ptr<BV::TextureBase>& source) {
    const int width = source->getWidth(), height = source->getHeight();
    std::shared_ptr<BV::TextureBase> destination =
        BV::TexturePool::Instance()->createTexture({width, height}, BV::TexturePool::Type::Default,
                                                   BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
    if (!destination)
        return nullptr;
    const unsigned name = destination->getTextureId();
    if (canCopyImages()) {
        // Texel for texel, without a draw pass or a frame buffer.
        glCopyImageSubData(source->getTextureId(), GL_TEXTURE_2D, 0, 0, 0, 0, name, GL_TEXTURE_2D, 0, 0, 0, 0, width,
                           height, 1);
        BV::OpenGL::setTextureParams(name, false, true);
        return destination;
    }
    auto frameBuffer = pooledFrameBuffer(width, height);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(name);
    glViewport(0, 0, width, height);
    BV::OpenGL::getShDrawTexture(false)->renderTexture(source->getTextureId(),
                                                       BV::Common::Graphics::TextureOrientation(), 1.0f);
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    BV::OpenGL::setTextureParams(name, false, true);
    return destination;
}

std::shared_ptr<OpenGLTexture> OpenGLTextureHolder::hold(const std::shared_ptr<BV::TextureBase>& texture,
                                                         long callerReferences) {
    // A texture nobody but the caller owns can only come back out of the engine's
    // pool, which it does not while held: the preview gets it as it is. One the
    // engine keeps (a lens's own target) may be drawn into again: it is shown as
    // it is under a lease the engine honours, else copied.
    if (heldTextures_.size() >= MAX_HELD)
        return nullptr;  // it cannot show this one yet: the next after it lets some go
    std::shared_ptr<BV::TextureBase> kept;
    bool leased = false;
    if (texture.use_count() <= callerReferences) {
        kept = texture;
    } else if (leasedCount() < MAX_LEASED && texture->consumerLeases().take()) {
        kept = texture;
        leased = true;
    } else {
        kept = copyTextureForHolding(texture);
    }
    if (!kept)
        return nullptr;
    const unsigned name = kept->getTextureId();
    const auto held = [name](const Held& entry) { return entry.name == name; };
    if (!leased && std::any_of(heldTextures_.begin(), heldTextures_.end(), held))
        return nullptr;
    if (kept == texture)
        BV::OpenGL::setTextureParams(name, false, true);
    heldTextures_.push_back({name, kept, leased});
    auto* published = new Publication(name, kept->getWidth(), kept->getHeight());
    QPointer<OpenGLTextureHolder> holder(this);
    std::shared_ptr<BV::Threading::ThreadPool> pool = destructionPool_;
    // The publication, its shared count and its release notice come from recycled
    // blocks: nothing is allocated per frame once the preview runs.
    const auto release = [holder, name, pool](OpenGLTexture* texture) {
        // Its fence is removed in a context that shares with all others, whichever
        // thread lets it go.
        pool->runSync([texture] { delete static_cast<Publication*>(texture); });
        if (!holder)
            return;
        std::shared_ptr<BV::FenceSyncObject> releaseFence;
        if (BV::OpenGL::getOpenGLContext())
            if (const BV::FenceSyncObject fence = validFence(); fence.handle())
                releaseFence = std::allocate_shared<OwnedFence>(BV::RecyclingAllocator<OwnedFence>(), fence);
        callAsync(holder.data(), &OpenGLTextureHolder::destroyTexture, name, std::move(releaseFence));
    };
    return std::shared_ptr<OpenGLTexture>(published, release, BV::RecyclingAllocator<OpenGLTexture>());
}

void OpenGLTextureHolder::destroyTexture(unsigned textureId, const std::shared_ptr<BV::FenceSyncObject>& fence) {
    if (fence)
        fence->gpuWait(false);
    // A leased texture published twice has two entries: any one of them goes.
    const auto it = std::find_if(heldTextures_.begin(), heldTextures_.end(),
                                 [textureId](const Held& entry) { return entry.name == textureId; });
    if (it == heldTextures_.end())
        return;
    // After the fence: the engine's next draw into it waits for the preview's last use.
    if (it->leased)
        it->texture->consumerLeases().giveBack();
    // Order does not matter: the last entry takes the freed place.
    if (it != heldTextures_.end() - 1)
        *it = std::move(heldTextures_.back());
    heldTextures_.pop_back();
}

}  // namespace VCam
