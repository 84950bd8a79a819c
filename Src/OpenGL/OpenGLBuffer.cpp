/*
 * Creates, writes, maps and deletes GL buffer objects. The name made in the constructor belongs to
 * the object until its destructor, so a context that knows the name must be current at both ends
 * and for the GL calls between them. Writing and mapping bind the buffer to its own target and
 * leave it bound. The mappable destructor runs before the base one, so its unmapping still finds a
 * live name.
 */
#include "Src/OpenGL/OpenGLBuffer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <epoxy/gl.h>

#include <array>
#include <mutex>

namespace BV {

OpenGLBuffer::OpenGLBuffer(long bytes, std::uint32_t bufferTarget, std::uint32_t bufferUsage, const void* data)
    : size(bytes), usage(bufferUsage), target(bufferTarget) {
    // Both checks come before glGenBuffers: the destructor does not run when a constructor throws,
    // so a name made earlier would leak.
    if (bytes <= 0)
        throw Exception("OpenGLBuffer : Buffer size shouldn't be zero.");
    if (bufferUsage == GL_STATIC_DRAW && !data)
        throw Exception("OpenGLBuffer : Static buffer must be initializied with data.");
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    glBindBuffer(target, 0);
}

OpenGLBuffer::~OpenGLBuffer() {
    if (name != 0)
        glDeleteBuffers(1, &name);
}

void OpenGLBuffer::bind() const { glBindBuffer(target, name); }
void OpenGLBuffer::unbind() const { glBindBuffer(target, 0); }

// Comparing length with size - offset avoids an overflow of offset + length. In a buffer of 100
// bytes, offset 60 accepts a length of 40 and refuses 41.
void OpenGLBuffer::setSubData(long offset, long length, const void* data) {
    // A write may end exactly at the end of the buffer.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        throw Exception("VertexBuffer : Invalid parameters.");
    if (usage == GL_STATIC_DRAW)
        throw Exception("VertexBuffer : Static buffer must be initializied at creation time.");
    bind();
    glBufferSubData(target, offset, length, data);
}

namespace {
void refuseStatic(std::uint32_t usage) {
    if (usage == GL_STATIC_DRAW || usage == GL_STATIC_READ || usage == GL_STATIC_COPY)
        throw Exception("OpenGLMappableBuffer : Static buffer must be initializied at creation time.");
}
}  // namespace

std::uint32_t OpenGLMappableBuffer::mapUsageToOpenGLEnum(MapUsage mapUsage) {
    static std::array<std::uint32_t, 3> table{};
    static std::once_flag once;
    std::call_once(once, [] { table = {GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE}; });
    // A negative value turns into a huge index here, so it also falls back to GL_READ_ONLY.
    const auto index = static_cast<std::size_t>(mapUsage);
    return index < table.size() ? table[index] : GL_READ_ONLY;
}

void* OpenGLMappableBuffer::map(MapUsage mapUsage) {
    refuseStatic(usage);
    bind();
    void* pointer = glMapBuffer(target, mapUsageToOpenGLEnum(mapUsage));
    if (pointer)
        mapped = true;
    return pointer;
}

// Maps the whole buffer and moves the pointer, so offset 16 gives start + 16 and unmap() ends the
// whole mapping; the last argument has no effect.
void* OpenGLMappableBuffer::mapRange(MapUsage mapUsage, long offset, long length, unsigned int) {
    // Checked before mapping, so that a refused range leaves nothing mapped; a static buffer
    // is refused first, as mapping it would be.
    refuseStatic(usage);
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        throw Exception("OpenGLMappableBuffer : Invalid range.");
    void* start = map(mapUsage);
    return start ? static_cast<unsigned char*>(start) + offset : nullptr;
}

bool OpenGLMappableBuffer::unmap() {
    bind();
    const bool kept = glUnmapBuffer(target) == GL_TRUE;
    // glUnmapBuffer ends the mapping even when it reports lost contents, so the mark is cleared
    // either way.
    mapped = false;
    return kept;
}

void* OpenGLMappableBuffer::getMapPointer() const {
    bind();
    void* pointer = nullptr;
    glGetBufferPointerv(target, GL_BUFFER_MAP_POINTER, &pointer);
    return pointer;
}

OpenGLMappableBuffer::~OpenGLMappableBuffer() {
    if (mapped) {
        bind();
        glUnmapBuffer(target);
        mapped = false;
    }
    if (mapBlock) {
        BV_LOG_DEBUG("VertexBuffer : forgot to call unmap()?");
        MapPool::instance()->releaseBlock(&mapBlock);
    }
}

BVPixelBuffer::BVPixelBuffer(long bytes, Type type, std::uint32_t bufferUsage, const void* data)
    : OpenGLMappableBuffer(bytes, type == Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, bufferUsage, data) {}

}  // namespace BV
