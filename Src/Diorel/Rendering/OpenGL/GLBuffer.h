#pragma once
// OpenGL vertex and index buffers of render objects. A buffer re-specifies
// its whole store when the usage changes or the data outgrows it, and
// updates in place otherwise; binds go through the state cache's slots and
// no binding is left behind after an update.

#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"

#include <cstdint>

namespace BV::Diorel::Rendering {

// The OpenGL binding point of a buffer: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
using GLBufferTarget = std::uint32_t;

class GLBuffer : public GLObject, public INativeBuffer {
public:
    explicit GLBuffer(GLBufferTarget target);
    ~GLBuffer() override;

    std::size_t getSize() const override { return static_cast<std::size_t>(capacity); }
    void updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage usage) override;

    void bind() const;
    void unbind() const;
    std::uint32_t getName() const { return name; }
    GLBufferTarget getTarget() const { return target; }
    DrawUsage getUsage() const { return usage; }

private:
    void bindName(std::uint32_t buffer) const;
    void subData(const void* data, std::size_t offset, std::size_t size);
    void bufferDataInternal(const void* data, std::size_t size, DrawUsage newUsage);

    GLBufferTarget target;
    std::uint32_t name = 0;
    std::uint64_t capacity = 0;
    DrawUsage usage = DrawUsage::StaticDraw;
};

class GLVertexBuffer final : public GLBuffer {
public:
    GLVertexBuffer();
};

class GLIndexBuffer final : public GLBuffer {
public:
    GLIndexBuffer();
};

}  // namespace BV::Diorel::Rendering
