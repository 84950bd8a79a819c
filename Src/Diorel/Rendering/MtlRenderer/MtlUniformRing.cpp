/*
 * Hands out aligned places in mapped Metal buffers for uniform values. Each write first lets
 * serialOf() notice a change of command buffer, then appends to the current chunk, and take()
 * finds a free chunk or adds one when there is no room. Chunks stay busy until retire() names
 * their command buffer, so the ring keeps growing if that call is left out.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlUniformRing.h"

#include "platform/metal/MetalDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace BV::Diorel::Rendering {

namespace {

// Counts from 1, which leaves 0 to mean that no serial has been given. The counter is atomic
// because all rings share it, on whatever thread.
std::uint64_t nextSerial() {
    static std::atomic<std::uint64_t> serials{0};
    return ++serials;
}

// 20 rounded to 16 gives 32, and 32 stays 32.
std::size_t roundUp(std::size_t value, std::size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

MtlUniformRing::MtlUniformRing(std::shared_ptr<Mtl::Device> d, std::size_t bytes)
    : device(std::move(d)),
      alignment(std::max<std::size_t>(device->uniformBufferOffsetAlignment(), 16)),
      chunkBytes(bytes) {}

// Forgetting the current chunk makes the next write take a fresh one, so no chunk serves two
// command buffers.
std::uint64_t MtlUniformRing::serialOf(std::uint32_t commandBufferId) {
    if (commandBufferId != owner || serial == 0) {
        owner = commandBufferId;
        serial = nextSerial();
        current = nullptr;
    }
    return serial;
}

MtlUniformRing::Chunk& MtlUniformRing::take(std::uint32_t id, std::size_t size) {
    Chunk* chunk = nullptr;
    // A request above chunkBytes skips the search and gets a buffer of its own.
    if (size <= chunkBytes)
        for (Chunk& candidate : chunks)
            if (!candidate.busy && candidate.buffer->length() >= size) {
                chunk = &candidate;
                break;
            }
    if (!chunk)
        chunk =
            &chunks.emplace_back(Chunk{device->newBuffer(std::max(chunkBytes, roundUp(size, alignment))), 0, false});
    chunk->owner = id;
    chunk->busy = true;
    return *chunk;
}

MtlUniformRing::Slice MtlUniformRing::write(std::uint32_t commandBufferId, const void* bytes, std::size_t size) {
    serialOf(commandBufferId);
    std::size_t offset = roundUp(cursor, alignment);
    // The cursor counts only while a chunk is current; a chunk just taken starts at 0.
    if (!current || offset + size > current->buffer->length()) {
        current = &take(commandBufferId, size);
        offset = 0;
    }
    std::memcpy(static_cast<std::uint8_t*>(current->buffer->contents()) + offset, bytes, size);
    cursor = offset + size;
    return {&current->buffer, offset};
}

void MtlUniformRing::retire(std::uint32_t commandBufferId) {
    for (Chunk& chunk : chunks)
        if (chunk.busy && chunk.owner == commandBufferId)
            chunk.busy = false;
    // A later command buffer with the same id then starts with a new serial and a new chunk.
    if (owner == commandBufferId) {
        current = nullptr;
        serial = 0;
    }
}

std::size_t MtlUniformRing::busyChunkCount() const {
    return static_cast<std::size_t>(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.busy; }));
}

}  // namespace BV::Diorel::Rendering
