#pragma once
// A headless GL context with the OpenGL back end's shared resources current.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV::Testing {

class GLBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<GLTestContext>();
        render = GLRenderContext::getCurrent();
        resolver = std::make_shared<Diorel::Rendering::OpenGL::GLResolver>();
        resources = std::make_unique<Diorel::Infrastructure::SharedResources>(resolver);
        session = std::make_unique<Diorel::Infrastructure::SharedResources::Session>(*resources);
    }
    void TearDown() override {
        session.reset();
        resources.reset();
        resolver.reset();
        context.reset();
    }

    static GLenum glError() { return glGetError(); }

    // RGBA bytes of a window of a 2D texture, as glReadPixels gives them; the
    // back end's state cache is reset afterwards, since the read binds a framebuffer.
    std::vector<std::uint8_t> readTextureRGBA(GLuint texture, GLint x, GLint y, GLsizei width, GLsizei height) {
        std::vector<std::uint8_t> bytes = readGLTextureRGBA(texture, x, y, width, height);
        render->resetStateCache();
        return bytes;
    }
    // The picture a target of the renderer holds, top row first (its rows run from the bottom).
    std::vector<std::uint8_t> readPictureRGBA(GLuint texture, GLsizei width, GLsizei height) {
        std::vector<std::uint8_t> bytes = readGLPictureRGBA(texture, width, height);
        render->resetStateCache();
        return bytes;
    }

    std::unique_ptr<GLTestContext> context;
    GLRenderContext* render = nullptr;
    std::shared_ptr<Diorel::Rendering::OpenGL::GLResolver> resolver;
    std::unique_ptr<Diorel::Infrastructure::SharedResources> resources;
    std::unique_ptr<Diorel::Infrastructure::SharedResources::Session> session;
};

// The message of the exception `statement` throws, or "" when it throws none.
#define BV_THROWN_MESSAGE(statement)        \
    [&]() -> std::string {                  \
        try {                               \
            statement;                      \
        } catch (const std::exception& e) { \
            return e.what();                \
        }                                   \
        return {};                          \
    }()

}  // namespace BV::Testing
