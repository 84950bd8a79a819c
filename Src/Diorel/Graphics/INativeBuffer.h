#pragma once
// The back-end buffer behind a render object's vertex and index data.

#include <cstddef>
#include <cstdint>

namespace BV::Diorel::Rendering {

enum class DrawUsage : std::uint32_t { StaticDraw = 0, DynamicDraw = 1, Unnamed = 2 };
enum class NativeBufferType : std::uint32_t { Vertex = 0, Index = 1 };

class INativeBuffer {
public:
    virtual ~INativeBuffer() = default;
    // Replaces or updates [offset, offset + size); see the implementations for
    // when the store is re-specified.
    virtual void updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage usage) = 0;
    virtual std::size_t getSize() const = 0;
};

}  // namespace BV::Diorel::Rendering
