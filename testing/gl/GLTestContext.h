#pragma once
// Headless OpenGL contexts for tests: made current on construction, deleted
// (with their engine context) on destruction.

#include "Src/PlatformSpecific/OpenGLContext.h"

namespace BV::Testing {

class GLTestContext {
public:
    // A new context sharing with `share` (null: with nothing), made current.
    explicit GLTestContext(OpenGL::Context share = nullptr);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    OpenGL::Context get() const { return context_; }
    void makeCurrent() const;
    explicit operator bool() const { return context_ != nullptr; }

    // Points the core resources folder at the repository's engine resources
    // (once per process; the folder cannot change afterwards).
    static void useRepositoryCoreResources();

    // Whether this machine can make headless contexts at all.
    static bool available();

private:
    OpenGL::Context context_ = nullptr;
};

}  // namespace BV::Testing

// Skips the current test when no headless context can be made.
#define BV_REQUIRE_GL()                                                   \
    do {                                                                  \
        if (!::BV::Testing::GLTestContext::available())                   \
            GTEST_SKIP() << "no headless OpenGL context on this machine"; \
    } while (0)
