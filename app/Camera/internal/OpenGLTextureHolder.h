#pragma once
// Hands the engine's output textures to the preview: each frame's texture is
// kept by the holder, published as a shared OpenGLTexture with a fence, and
// given back to the engine (its pool, or the lease on a render target's
// surface) only after its last owner let it go and the GPU has finished with
// it. A texture the engine may draw into again and leases none on (or one past
// the leases the holder takes at once) is published as a copy. Lives on the
// processing thread.

#include <QObject>
#include <memory>
#include <vector>

#include "app/Actions/OpenGLTexture.h"

namespace BV {
class TextureBase;
class FenceSyncObject;
namespace Threading {
class ThreadPool;
}
}  // namespace BV

namespace VCam {

class OpenGLTextureHolder : public QObject {
    Q_OBJECT
public:
    explicit OpenGLTextureHolder(QObject* parent = nullptr);
    ~OpenGLTextureHolder() override;

    // With the engine's context current. `callerReferences`: how many of the
    // texture's owners are the caller's. Empty when the name is held already
    // (a leased texture may be published again: each publication has its lease),
    // and while a handful of publications are still held by their takers.
    std::shared_ptr<OpenGLTexture> hold(const std::shared_ptr<BV::TextureBase>& texture, long callerReferences = 0);
    static std::shared_ptr<BV::TextureBase> copyTextureForHolding(const std::shared_ptr<BV::TextureBase>& texture);
    // Reached through a published texture's release, on the holder's thread; the GPU
    // waits for the fence (when there is one) before the texture can be drawn into again.
    void destroyTexture(unsigned textureId, const std::shared_ptr<BV::FenceSyncObject>& fence);

    // One thread with a context sharing with all others, made on first use.
    static std::shared_ptr<BV::Threading::ThreadPool> getOGLDestructionPool();
    size_t heldCount() const { return heldTextures_.size(); }
    size_t leasedCount() const;

private:
    std::shared_ptr<BV::Threading::ThreadPool> destructionPool_;
    struct Held {
        unsigned name;
        std::shared_ptr<BV::TextureBase> texture;
        bool leased;
    };
    // A handful at a time, so a reserved list that allocates nothing per frame.
    std::vector<Held> heldTextures_;
};

}  // namespace VCam
