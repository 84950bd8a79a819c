/*
 * Creates and deletes a GL buffer name and keeps the context's cached binding slots in step with
 * it. updateData decides how bytes arrive: bufferDataInternal makes a new store and records its
 * size and usage, while subData writes into the present one. GLES20ForwardRenderer::bindBuffer
 * uses the same slots, so a raw glBindBuffer beside them would leave the cache stale.
 */
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"

#include "Src/Common/ExceptionBase.h"

#include <epoxy/gl.h>

#include <vector>

namespace BV::Diorel::Rendering {

GLBuffer::GLBuffer(GLBufferTarget bufferTarget) : target(bufferTarget) { glGenBuffers(1, &name); }

GLVertexBuffer::GLVertexBuffer() : GLBuffer(GL_ARRAY_BUFFER) {}
GLIndexBuffer::GLIndexBuffer() : GLBuffer(GL_ELEMENT_ARRAY_BUFFER) {}

// GL may hand a deleted name out again, and a slot still holding it would make bindName skip the
// new buffer's bind.
GLBuffer::~GLBuffer() {
    if (renderContext->stateCachingEnabled) {
        if (renderContext->boundElementArrayBuffer == name)
            renderContext->boundElementArrayBuffer = GLState::UNKNOWN;
        if (renderContext->boundArrayBuffer == name)
            renderContext->boundArrayBuffer = GLState::UNKNOWN;
    }
    glDeleteBuffers(1, &name);
}

void GLBuffer::bindName(std::uint32_t buffer) const {
    std::uint32_t& cached =
        target == GL_ELEMENT_ARRAY_BUFFER ? renderContext->boundElementArrayBuffer : renderContext->boundArrayBuffer;
    if (renderContext->stateCachingEnabled && cached == buffer)
        return;
    glBindBuffer(target, buffer);
    cached = buffer;
}

void GLBuffer::bind() const { bindName(name); }
void GLBuffer::unbind() const { bindName(0); }

void GLBuffer::subData(const void* data, std::size_t offset, std::size_t size) {
    mAssert(offset + size <= capacity, "");
    mAssert(usage == DrawUsage::DynamicDraw, "");
    mAssert(data != nullptr, "");
    // An update past the store would be refused by GL and leave it unchanged.
    if (offset + size > capacity || !data)
        return;
    bind();
    glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    unbind();
}

void GLBuffer::bufferDataInternal(const void* data, std::size_t size, DrawUsage newUsage) {
    if (size == 0)
        throw Exception("GLBuffer: Buffer size shouldn't be zero");
    if (newUsage == DrawUsage::Unnamed)
        newUsage = DrawUsage::StaticDraw;
    capacity = size;
    usage = newUsage;
    GLenum glUsage;
    switch (newUsage) {
        case DrawUsage::StaticDraw: glUsage = GL_STATIC_DRAW; break;
        case DrawUsage::DynamicDraw: glUsage = GL_DYNAMIC_DRAW; break;
        default: throw Exception("GLBuffer: Unknown usage");
    }
    bind();
    renderContext->bufferData(target, static_cast<std::int64_t>(size), data, glUsage);
    unbind();
}

void GLBuffer::updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage newUsage) {
    // Unnamed never equals the stored usage, since bufferDataInternal records StaticDraw in its
    // place, so such an update makes a new store each time.
    if (newUsage != usage) {
        mAssert(offset == 0, "");
        bufferDataInternal(data, size, newUsage);
        return;
    }
    // Null data only reserves room: with a capacity of 256, asking for 100 bytes does nothing and
    // asking for 300 makes a store with undefined contents.
    if (!data) {
        mAssert(offset == 0, "");
        if (offset + size > capacity)
            bufferDataInternal(nullptr, offset + size, newUsage);
        return;
    }
    if (offset + size <= capacity) {
        subData(data, offset, size);
        return;
    }
    if (offset == 0) {
        bufferDataInternal(data, size, newUsage);
        return;
    }
    mAssert(false,
            "this should never happen. you cannot simultaneously resize buffer and update only part of it as other "
            "part will have garbage");
    // With capacity 64, offset 48 and size 32 the new store has 80 bytes: 48 to 79 come from data,
    // 0 to 47 become zero.
    bufferDataInternal(nullptr, offset + size, newUsage);
    subData(data, offset, size);
    const std::vector<std::uint8_t> zeros(offset, 0);
    subData(zeros.data(), 0, offset);
}

}  // namespace BV::Diorel::Rendering
