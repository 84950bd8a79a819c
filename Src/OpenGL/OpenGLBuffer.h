#pragma once
// Owning wrappers of OpenGL buffer objects: a fixed-size buffer created with
// its data, a mappable buffer, and a pixel pack / unpack buffer.

#include "Src/OpenGL/MapPool.h"

#include <cstdint>

namespace BV {

class OpenGLBuffer {
public:
    // Throws BV::Exception for a size of 0 or a GL_STATIC_DRAW buffer without data.
    OpenGLBuffer(long size, std::uint32_t target, std::uint32_t usage, const void* data);
    OpenGLBuffer(const OpenGLBuffer&) = delete;
    OpenGLBuffer& operator=(const OpenGLBuffer&) = delete;
    ~OpenGLBuffer();

    void bind() const;
    void unbind() const;
    // The range must lie inside the buffer; the buffer stays bound.
    void setSubData(long offset, long length, const void* data);

    std::uint32_t getName() const { return name; }
    std::int64_t getSize() const { return size; }
    std::uint32_t getUsage() const { return usage; }
    std::uint32_t getTarget() const { return target; }

protected:
    std::uint32_t name = 0;
    std::int64_t size;
    std::uint32_t usage;
    std::uint32_t target;
};

class OpenGLMappableBuffer : public OpenGLBuffer {
public:
    enum class MapUsage : std::int32_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

    using OpenGLBuffer::OpenGLBuffer;
    ~OpenGLMappableBuffer();

    static std::uint32_t mapUsageToOpenGLEnum(MapUsage usage);
    // Null when the driver refuses; static buffers throw.
    void* map(MapUsage usage);
    // A range outside the buffer throws BV::Exception before anything is mapped.
    void* mapRange(MapUsage usage, long offset, long length, unsigned int flags);
    // False means the contents were lost and must be written again.
    bool unmap();
    void* getMapPointer() const;
    bool isMapped() const { return mapped; }

protected:
    MapPool::Block* mapBlock = nullptr;
    bool mapped = false;
};

class BVPixelBuffer : public OpenGLMappableBuffer {
public:
    enum Type : std::int32_t { Pack = 0, Unpack = 1 };
    BVPixelBuffer(long size, Type type, std::uint32_t usage, const void* data);
};

}  // namespace BV
