#pragma once
// Makes the mip chains of sampled textures, synchronously or on the engine's
// texture-loading thread with a fence that says when the GPU has finished.
// Every pending generation completes: with its fence, or with the failure
// (a refused size or format, or no loading thread), which retires it.

#include "Src/OpenGL/FenceSyncObject.h"

#include <future>
#include <map>
#include <memory>

namespace BV::Diorel::Rendering {

class GLTexture;

class GLMipmapLoader {
public:
    enum class RunMode : std::int32_t {
        Synchronous = 0,
        AsyncGpuWait = 1,  // when ready, the GPU waits for the fence
        AsyncPoll = 2,     // when ready, the fence is polled without blocking
    };

    GLMipmapLoader();
    ~GLMipmapLoader();
    GLMipmapLoader(const GLMipmapLoader&) = delete;
    GLMipmapLoader& operator=(const GLMipmapLoader&) = delete;

    // Starts or finishes generation; true when the texture now has a usable
    // chain (mipmap mode 2 or 3).
    bool genMipmaps(const std::shared_ptr<GLTexture>& texture, RunMode mode);
    void asyncGenMipmaps(const std::shared_ptr<GLTexture>& texture);
    // Retires finished generations; once per frame.
    void endFrame();

    std::size_t pendingCount() const { return pending.size(); }

private:
    using Fence = std::shared_ptr<FenceSyncObject>;
    using Pending = std::shared_future<Fence>;

    // Retires a finished entry: the texture gets mode 2 when generation
    // succeeded and keeps mode 4 (sampled without levels) when it failed.
    bool retire(const std::shared_ptr<GLTexture>& texture, const Pending& future, RunMode mode);

    std::map<std::shared_ptr<GLTexture>, Pending, std::owner_less<std::shared_ptr<GLTexture>>> pending;
};

}  // namespace BV::Diorel::Rendering
