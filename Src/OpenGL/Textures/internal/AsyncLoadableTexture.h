#pragma once
// A file texture whose pixels arrive later: returned at once with its size
// known, decoded on a shared worker pool, uploaded on the resource manager's
// loading thread (its own shared GL context), and adopted the first time its
// GL name is needed. A loading counter tells the owner of a set of textures
// when all of them have arrived; every load that raised it lowers it again,
// whether it uploaded, failed or was skipped.

#include "Src/Common/Threading/ThreadPriority.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace BV {

struct LoadingCounter {
    std::atomic<std::int32_t> count{0};
};

// One raise of a loading counter, lowered exactly once.
class LoadingTicket {
public:
    explicit LoadingTicket(std::optional<std::weak_ptr<LoadingCounter>> counter);
    LoadingTicket(const LoadingTicket&) = delete;
    LoadingTicket& operator=(const LoadingTicket&) = delete;
    ~LoadingTicket() { release(); }
    void release();
    // Whether a counter was given and its owner is gone.
    bool ownerGone() const;

private:
    std::optional<std::weak_ptr<LoadingCounter>> counter_;
    std::atomic<bool> raised_{false};
};

template <class T>
class AsyncLoadableTexture;

template <>
class AsyncLoadableTexture<TextureOpenGL> : public TextureOpenGL {
public:
    using Upload = std::pair<unsigned, bool>;  // GL name, image brought its own mip levels

    // Throws when the file's header cannot be read.
    AsyncLoadableTexture(const std::string& path, bool linear, bool flipVertically,
                         std::optional<std::weak_ptr<LoadingCounter>> counter, Threading::ThreadPriority priority,
                         bool);
    ~AsyncLoadableTexture() override;

    unsigned getTextureId() override;
    void* lock() override;
    bool isResolved() const { return resolved; }

private:
    void resolve();

    std::future<std::future<Upload>> pendingLoad;
    bool linear;
    bool resolved = false;
};

}  // namespace BV
