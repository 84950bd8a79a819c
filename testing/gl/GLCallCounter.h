#pragma once
// Counts the GL calls that tests care about (binds, program switches, draws,
// uniform and parameter writes) by wrapping libepoxy's dispatch pointers for
// the lifetime of the counter. One counter at a time, on the GL thread.

#include <cstdint>

namespace BV::Testing {

struct GLCallCounts {
    std::uint32_t bindTexture = 0;
    std::uint32_t useProgram = 0;
    std::uint32_t bindFramebuffer = 0;
    std::uint32_t bindBuffer = 0;
    std::uint32_t bufferData = 0;
    std::uint32_t bufferSubData = 0;
    std::uint32_t drawArrays = 0;
    std::uint32_t drawElements = 0;
    std::uint32_t texParameter = 0;
    std::uint32_t framebufferTexture2D = 0;
    std::uint32_t uniform = 0;  // every glUniform* and glUniformMatrix*
    std::uint32_t renderbufferStorage = 0;
    std::uint32_t renderbufferStorageMultisample = 0;
    std::uint32_t generateMipmap = 0;
    std::uint32_t texImage2D = 0;  // a texture's storage (re)made
    std::uint32_t vertexAttribPointer = 0;
    std::uint32_t vertexAttrib4f = 0;
    std::uint32_t enable = 0;     // glEnable and glDisable
    std::uint32_t blendFunc = 0;  // glBlendFunc*, glBlendEquation*
    std::uint32_t deleteSync = 0;
    std::uint32_t createProgram = 0;  // names glCreateProgram handed out
    std::uint32_t deleteProgram = 0;  // glDeleteProgram of a non-zero name
    std::uint32_t draws() const { return drawArrays + drawElements; }
};

class GLCallCounter {
public:
    GLCallCounter();  // needs a current context
    ~GLCallCounter();
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    const GLCallCounts& counts() const;
    void reset();
};

}  // namespace BV::Testing
