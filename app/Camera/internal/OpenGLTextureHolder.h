#pragma once
// Hands the engine's output textures to the preview: each frame's texture (or a
// copy of it, when the engine keeps drawing into it) is kept by the holder,
// published as a shared OpenGLTexture with a fence, and given back to the
// engine's pool only after its last owner let it go and the GPU has finished
// with it. Lives on the processing thread.

#include <QObject>
#include <memory>
#include <utility>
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
    // texture's owners are the caller's. Empty when the name is held already.
    std::shared_ptr<OpenGLTexture> hold(const std::shared_ptr<BV::TextureBase>& texture, long callerReferences = 0);
    static std::shared_ptr<BV::TextureBase> copyTextureForHolding(const std::shared_ptr<BV::TextureBase>& texture);
    // Reached through a published texture's release, on the holder's thread; waits
    // for and removes the fence.
    void destroyTexture(unsigned textureId, BV::FenceSyncObject& fence);

    // One thread with a context sharing with all others, made on first use.
    static std::shared_ptr<BV::Threading::ThreadPool> getOGLDestructionPool();
    size_t heldCount() const { return heldTextures_.size(); }

protected:
    void customEvent(QEvent* event) override;

private:
    std::shared_ptr<BV::Threading::ThreadPool> destructionPool_;
    // By texture name; a handful at a time, so a reserved list that allocates
    // nothing per frame.
    std::vector<std::pair<unsigned, std::shared_ptr<BV::TextureBase>>> heldTextures_;
};

}  // namespace VCam
