#pragma once
// Uniform values of encoded draws, copied into chunks of persistently mapped buffers.
// A chunk serves one command buffer and is free again once that buffer completed, so
// the values a draw reads are never overwritten while the GPU may read them; a run of
// frames in flight holds as many chunks as its draws fill.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace Mtl {
class Buffer;
class Device;
}  // namespace Mtl

namespace BV::Diorel::Rendering {

class MtlUniformRing {
public:
    static constexpr std::size_t CHUNK_BYTES = 64 * 1024;

    struct Slice {
        const std::shared_ptr<Mtl::Buffer>* buffer = nullptr;
        std::size_t offset = 0;
    };

    explicit MtlUniformRing(std::shared_ptr<Mtl::Device> device, std::size_t chunkBytes = CHUNK_BYTES);
    MtlUniformRing(const MtlUniformRing&) = delete;
    MtlUniformRing& operator=(const MtlUniformRing&) = delete;

    // The serial of this ring's writes for command buffer `id`, unique among all rings:
    // a slice written under a serial stays readable by the draws of that buffer.
    std::uint64_t serialOf(std::uint32_t commandBufferId);
    // `size` bytes copied for command buffer `id`, at an offset a uniform block may be bound at.
    Slice write(std::uint32_t commandBufferId, const void* bytes, std::size_t size);
    // The chunks of command buffer `id` are free again (it completed or failed).
    void retire(std::uint32_t commandBufferId);

    std::size_t chunkCount() const { return chunks.size(); }
    std::size_t busyChunkCount() const;

private:
    struct Chunk {
        std::shared_ptr<Mtl::Buffer> buffer;
        std::uint32_t owner = 0;
        bool busy = false;
    };
    Chunk& take(std::uint32_t owner, std::size_t size);

    std::shared_ptr<Mtl::Device> device;
    std::size_t alignment;
    std::size_t chunkBytes;
    // A deque: slices point into it while chunks are added.
    std::deque<Chunk> chunks;
    Chunk* current = nullptr;
    std::size_t cursor = 0;
    std::uint32_t owner = 0;
    std::uint64_t serial = 0;
};

}  // namespace BV::Diorel::Rendering
