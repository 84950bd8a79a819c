#pragma once
// The engine's companion of one OpenGL context: its extension set and shader
// profile, optional entry points, the OpenGL state cache, the per-context GLSL
// preprocessor and program cache, and error-checked texture allocation.
// One per engine context; reached with GLRenderContext::getCurrent.
//
// State cache rule: a cached setter issues its GL call when caching is off, or
// the value differs from the recorded one (or that is unknown), then records it.

#include "Src/Common/Exceptions.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/StringBuilder.h"
#include "Src/OpenGL/GLShaderProfile.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Declared, not included: the scene's primitives sit above this layer.
namespace BV::Diorel::Primitives {
enum class WrapMode : std::int32_t;
}

namespace BV {

class GLShaderCache;
class GLSLPreprocessor;
namespace OpenGL {
class IFramebufferFetchPolicy;
}

// A GL texture target enumerant (GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE, ...).
using GLTextureTarget = std::uint32_t;

namespace GLState {
constexpr std::uint32_t UNKNOWN = 0xFFFFFFFFu;
constexpr float UNKNOWN_FLOAT = FLT_MAX;
constexpr std::uint8_t OFF = 0, ON = 1, UNKNOWN_FLAG = 2;
constexpr int TEXTURE_UNITS = 16;
constexpr int VERTEX_ATTRIBUTES = 16;
}  // namespace GLState

// Entry points in plain C types, so this header needs no GL header.
namespace GLEntryPoints {
using TexStorage2D = void (*)(std::uint32_t, int, std::uint32_t, int, int);
using TexStorage3D = void (*)(std::uint32_t, int, std::uint32_t, int, int, int);
using FramebufferTextureLayer = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, int, int);
using FramebufferTextureMultisampleMultiviewOVR = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                                                           int);
using FramebufferTextureMultiviewOVR = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int);
using DrawElementsInstanced = void (*)(std::uint32_t, int, std::uint32_t, const void*, int);
using DrawArraysInstanced = void (*)(std::uint32_t, int, int, int);
using GenQueries = void (*)(int, std::uint32_t*);
using DeleteQueries = void (*)(int, const std::uint32_t*);
using IsQuery = unsigned char (*)(std::uint32_t);
using BeginQuery = void (*)(std::uint32_t, std::uint32_t);
using EndQuery = void (*)(std::uint32_t);
using QueryCounter = void (*)(std::uint32_t, std::uint32_t);
using GetQueryiv = void (*)(std::uint32_t, std::uint32_t, int*);
using GetQueryObjectiv = void (*)(std::uint32_t, std::uint32_t, int*);
using GetQueryObjectuiv = void (*)(std::uint32_t, std::uint32_t, std::uint32_t*);
using GetQueryObjecti64v = void (*)(std::uint32_t, std::uint32_t, std::int64_t*);
using GetQueryObjectui64v = void (*)(std::uint32_t, std::uint32_t, std::uint64_t*);
}  // namespace GLEntryPoints

class GLRenderContext {
public:
    struct Statistics {
        std::uint32_t textureBindCount = 0;
        std::uint32_t programBindCount = 0;
    };

    // Makes the thread's render context lookup skip the engine-context table
    // while it is open.
    class CacheCurrentContext {
    public:
        CacheCurrentContext();
        ~CacheCurrentContext();
        CacheCurrentContext(const CacheCurrentContext&) = delete;
        CacheCurrentContext& operator=(const CacheCurrentContext&) = delete;
        GLRenderContext* context() const { return context_; }

    private:
        GLRenderContext* context_;
    };

    // Never null; created for the current engine context on first use.
    static GLRenderContext* getCurrent();

    GLRenderContext();  // requires a current OpenGL context
    ~GLRenderContext();
    GLRenderContext(const GLRenderContext&) = delete;
    GLRenderContext& operator=(const GLRenderContext&) = delete;

    const GLShaderProfile& getShaderProfile() const { return shaderProfile; }
    GLSLPreprocessor* getGLSLPreprocessor();
    GLShaderCache* getShaderCache();
    void resetShaderCache();
    const Statistics& getStatistics() const { return statistics; }
    void resetStatistics() { statistics = {}; }
    bool hasExtension(std::string_view name) const { return extensions.count(name) != 0; }
    int getGLESVersion() const { return glesVersion; }
    const std::string& getRenderer() const { return renderer; }

    static std::uint32_t getColorFormat();
    static std::uint32_t getDepthFormat();
    static std::uint32_t getDepthStencilFormat();

    // Sets every state-cache field to unknown.
    void resetStateCache();

    // Cached setters.
    void bindTexture(GLTextureTarget target, std::uint32_t texture, std::uint32_t unit);
    void useProgram(std::uint32_t program);
    std::optional<std::pair<std::uint32_t, GLTextureTarget>> tryGetBoundTexture(std::uint32_t unit) const;

    // Thin wrappers: no caching, no error check.
    void drawBuffers(int count, const std::uint32_t* buffers);
    void readBuffer(std::uint32_t mode);
    void drawBuffer(std::uint32_t mode);
    void clearColorBuffer(int drawBuffer, glh::vec4 colour);
    std::uint32_t createProgram();
    std::uint32_t createShader(std::uint32_t type);
    int getUniformLocation(std::uint32_t program, const std::string& name);
    void blitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                         std::uint32_t mask, std::uint32_t filter);
    void texSubImage2D(std::uint32_t target, int level, int xoffset, int yoffset, int width, int height,
                       std::uint32_t format, std::uint32_t type, const void* pixels);
    void texSubImage3D(std::uint32_t target, int level, int xoffset, int yoffset, int zoffset, int width, int height,
                       int depth, std::uint32_t format, std::uint32_t type, const void* pixels);
    void enablei(std::uint32_t capability, std::uint32_t index);
    void disablei(std::uint32_t capability, std::uint32_t index);
    void blendFuncSeparatei(std::uint32_t buffer, std::uint32_t srcRGB, std::uint32_t dstRGB, std::uint32_t srcAlpha,
                            std::uint32_t dstAlpha);
    void blendEquationSeparatei(std::uint32_t buffer, std::uint32_t modeRGB, std::uint32_t modeAlpha);

    // glBufferData error-checked before and after; logs the size at debug level
    // when logBufferUploads is on.
    void bufferData(std::uint32_t target, std::int64_t size, const void* data, std::uint32_t usage);

    // Textures, allocation error-checked before and after the call.
    void genTextures(int count, std::uint32_t* names);
    void texImage2D(std::uint32_t target, int level, int internalFormat, int width, int height, std::uint32_t format,
                    std::uint32_t type, const void* data);
    void texStorage2D(std::uint32_t target, int levels, std::uint32_t internalFormat, int width, int height);
    void texImage3D(std::uint32_t target, int level, int internalFormat, int width, int height, int depth,
                    std::uint32_t format, std::uint32_t type, const void* data);
    void texStorage3D(std::uint32_t target, int levels, std::uint32_t internalFormat, int width, int height, int depth);

    // Query stubs; timer measurement uses the resolved entry points directly.
    std::uint32_t genQuery() { return 0; }
    void deleteQuery(std::uint32_t) {}
    void beginTimerQuery(std::uint32_t) {}
    void endTimerQuery() {}
    bool checkQueryAvailability(std::uint32_t) { return false; }
    std::uint64_t getQueryResult(std::uint32_t) { return 0; }

    // R8, RG8, RGBA8 and Luminance8 can mipmap.
    bool canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const;
    bool isHardwareSupported(Diorel::Primitives::WrapMode, bool) const { return true; }
    void drawElementsInstanced(std::uint32_t mode, int count, std::uint32_t type, const void* indices,
                               int instanceCount) const;
    void drawArraysInstanced(std::uint32_t mode, int first, int count, int instanceCount) const;
    void framebufferTextureMultiviewOVR(std::uint32_t target, std::uint32_t attachment, std::uint32_t texture,
                                        int level, int baseViewIndex, int numViews) const;
    void framebufferTextureMultisampleMultiviewOVR(std::uint32_t target, std::uint32_t attachment,
                                                   std::uint32_t texture, int level, int samples, int baseViewIndex,
                                                   int numViews) const;
    void discardFramebuffer(std::uint32_t colorAttachmentCount, bool discardDepth) const;

    // Resolved entry points (null when unavailable).
    GLEntryPoints::TexStorage2D texStorage2DProc = nullptr;
    GLEntryPoints::TexStorage3D texStorage3DProc = nullptr;
    GLEntryPoints::FramebufferTextureLayer framebufferTextureLayer = nullptr;
    GLEntryPoints::FramebufferTextureMultisampleMultiviewOVR framebufferTextureMultisampleMultiviewOVRProc = nullptr;
    GLEntryPoints::FramebufferTextureMultiviewOVR framebufferTextureMultiviewOVRProc = nullptr;
    GLEntryPoints::DrawElementsInstanced drawElementsInstancedProc = nullptr;
    GLEntryPoints::DrawArraysInstanced drawArraysInstancedProc = nullptr;
    GLEntryPoints::GenQueries genQueries = nullptr;
    GLEntryPoints::DeleteQueries deleteQueries = nullptr;
    GLEntryPoints::IsQuery isQuery = nullptr;
    GLEntryPoints::BeginQuery beginQuery = nullptr;
    GLEntryPoints::EndQuery endQuery = nullptr;
    GLEntryPoints::QueryCounter queryCounter = nullptr;
    GLEntryPoints::GetQueryiv getQueryiv = nullptr;
    GLEntryPoints::GetQueryObjectiv getQueryObjectiv = nullptr;
    GLEntryPoints::GetQueryObjectuiv getQueryObjectuiv = nullptr;
    GLEntryPoints::GetQueryObjecti64v getQueryObjecti64v = nullptr;
    GLEntryPoints::GetQueryObjectui64v getQueryObjectui64v = nullptr;

    // The state cache, read and written directly by the renderer and scene host.
    std::uint32_t boundFramebuffer = GLState::UNKNOWN;
    std::uint32_t currentProgram = GLState::UNKNOWN;
    std::uint32_t boundArrayBuffer = GLState::UNKNOWN;
    std::uint32_t boundElementArrayBuffer = GLState::UNKNOWN;
    std::uint32_t activeTextureUnit = GLState::UNKNOWN;
    std::uint32_t cullFaceMode = GLState::UNKNOWN;
    std::uint32_t depthFunc = GLState::UNKNOWN;
    std::uint32_t blendSrcRGB = GLState::UNKNOWN;
    std::uint32_t blendDstRGB = GLState::UNKNOWN;
    std::uint32_t blendSrcAlpha = GLState::UNKNOWN;
    std::uint32_t blendDstAlpha = GLState::UNKNOWN;
    std::uint32_t blendEquationRGB = GLState::UNKNOWN;
    std::uint32_t blendEquationAlpha = GLState::UNKNOWN;
    std::array<std::uint32_t, GLState::TEXTURE_UNITS> boundTextures{};
    std::array<GLTextureTarget, GLState::TEXTURE_UNITS> boundTextureTargets{};
    float lineWidth = GLState::UNKNOWN_FLOAT;
    float polygonOffsetFactor = GLState::UNKNOWN_FLOAT;
    float polygonOffsetUnits = GLState::UNKNOWN_FLOAT;
    std::array<std::uint8_t, 4> colorMask{};
    std::array<std::uint8_t, GLState::VERTEX_ATTRIBUTES> vertexAttribArrayEnabled{};
    std::unordered_map<std::uint32_t, std::uint8_t> otherCapabilities;
    std::uint8_t blendEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t depthTestEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t cullFaceEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t stencilTestEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t sampleAlphaToCoverageEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t depthMaskEnabled = GLState::UNKNOWN_FLAG;
    std::uint8_t clipPlane0Enabled = GLState::UNKNOWN_FLAG;

private:
    void fillGLShaderProfile();
    void reportAllocation(int width, int height, int depth, std::uint32_t internalFormat);

    std::unique_ptr<GLShaderCache> shaderCache;
    int glesVersion = 0;
    OpenGL::RendererType rendererType = OpenGL::RendererType::Other;
    std::string renderer;
    GLShaderProfile shaderProfile;
    std::string extensionText;  // owns the text the extension views point into
    std::unordered_set<std::string_view> extensions;
    std::unique_ptr<OpenGL::IFramebufferFetchPolicy> framebufferFetchPolicy;  // null: fetch off
    std::unique_ptr<GLSLPreprocessor> glslPreprocessor;

public:
    bool stateCachingEnabled = false;
    bool logTextureAllocations = true;
    bool logBufferUploads = false;
    Statistics statistics;
};

// Appends the text describing a GL error bit set (and the reason, when given).
void generateErrorString(Common::StringBuilder& out, std::string_view reason, const char* file, int line,
                         std::uint32_t errors);

namespace Detail {
std::uint32_t drainGLErrors();
// The error text for `errors`, logged at error level.
std::string reportGLErrors(std::uint32_t errors, std::string_view reason, const char* file, int line);
}  // namespace Detail

// Gives no reason text.
struct EmptyErrorProvider {
    std::string operator()() const { return {}; }
};

// Drains GL errors; logs them and, with throwOnError and no exception in
// flight, throws OutOfOpenGlMemoryException (out of memory) or GLException.
// The provider formats the reason only on error.
template <class GLException = DiorelOpenGLException, class ErrorProvider>
void errorCheck(bool throwOnError, ErrorProvider&& provider, const char* file, int line) {
    const std::uint32_t errors = Detail::drainGLErrors();
    if (errors == 0)
        return;
    const std::string message = Detail::reportGLErrors(errors, provider(), file, line);
    if (!throwOnError || std::uncaught_exceptions() > 0)
        return;
    if (errors & 32u)
        throw OutOfOpenGlMemoryException(message);
    throw GLException(message);
}

}  // namespace BV
