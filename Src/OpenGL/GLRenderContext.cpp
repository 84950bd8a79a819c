/*
 * Wraps one OpenGL context: it reads the context's strings, extensions and limits into a shader
 * profile, resolves optional entry points, and mirrors bindings so that repeated binds can be
 * skipped. getCurrent creates the object on first use and keeps it in the core context's slot,
 * while CacheCurrentContext pins it for one thread during a block. Construction needs a current GL
 * context and has a fixed order, because the profile is computed from the extensions, version and
 * fetch policy read before it. Texture allocations are bracketed by GL error checks and reported
 * to PerformanceMonitor. The mirror holds only while binds pass through this object;
 * resetStateCache forgets it.
 */
#include "Src/OpenGL/GLRenderContext.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/OpenGL/FramebufferFetchPolicy.h"
#include "Src/OpenGL/internal/OpenGLRegistration.h"
#include "Src/OpenGL/internal/GLSLPreprocessor.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace BV {

namespace {

// Non-null only while a CacheCurrentContext is alive. It is thread-local because a GL context is
// current per thread, so a pointer cached on one thread says nothing about another.
thread_local GLRenderContext* cachedRenderContext = nullptr;

// Caps the size the profile reports, whatever the driver offers: 32768 from the driver becomes
// 16384, while 8192 stays 8192.
constexpr int MAX_TEXTURE_SIZE = 16384;

// Looks an entry point up by name at run time. The cast is unchecked, so T must match the real
// signature; the profile takes a null result as "not supported".
template <class T>
T procAddress(const char* name) {
    return reinterpret_cast<T>(OpenGLExt::glGetProcAddress(name));
}

// Casts a function pointer that libepoxy already provides. Such a pointer starts out at a resolver
// stub, so it is non-null before the driver has been asked, and support has to be read from an
// extension instead.
template <class T, class U>
T entryPoint(U function) {
    return reinterpret_cast<T>(function);
}

// Checks GL errors again when a checked allocation ends, with the reason text;
// while another exception unwinds, the errors are only logged.
template <class ReasonProvider>
class AllocationCheck {
public:
    // The line is passed in so that a report points at the allocating method and not at this
    // class.
    explicit AllocationCheck(ReasonProvider provider, int line) : provider_(std::move(provider)), line_(line) {}
    // Destructors are noexcept by default, so without noexcept(false) an exception from errorCheck
    // would end the process. A second exception during unwinding would do the same, hence the test
    // before the check.
    ~AllocationCheck() noexcept(false) {
        const bool unwinding = std::uncaught_exceptions() > 0;
        errorCheck(!unwinding, provider_, __FILE__, line_);
    }

private:
    ReasonProvider provider_;
    int line_;
};

}  // namespace

// Looks the context up once; until the destructor runs, getCurrent on this thread returns the
// stored pointer without asking the core context. The slot must therefore keep the same object for
// the whole block.
GLRenderContext::CacheCurrentContext::CacheCurrentContext() : context_(GLRenderContext::getCurrent()) {
    cachedRenderContext = context_;
}

// Clears the pointer instead of restoring an earlier one, so after a nested instance ends, lookups
// in the outer block go through the core context again.
GLRenderContext::CacheCurrentContext::~CacheCurrentContext() { cachedRenderContext = nullptr; }

// Tries the thread's cached pointer first, then the core context's slot, which it fills on first
// use. The slot keeps ownership, so callers must neither delete the pointer nor hold it longer
// than the slot's object lives. If construction throws, the slot stays empty and the next call
// tries again.
GLRenderContext* GLRenderContext::getCurrent() {
    if (cachedRenderContext)
        return cachedRenderContext;
    BrevantCoreContext* core = BrevantCoreContext::getContext(true);
    std::shared_ptr<GLRenderContext>& slot = core->renderContextSlot();
    if (!slot)
        slot = std::make_shared<GLRenderContext>();
    return slot.get();
}

GLRenderContext::GLRenderContext() {
    OpenGL::registerFoundationHooks();
    // Touches members only, so it can run before the context is checked. With the mirror unknown,
    // the first bind of a texture or program reaches GL.
    resetStateCache();
    // Has to come before the string reads, which have no defined result without a current context.
    if (!OpenGL::getOpenGLContext())
        fail("no OpenGL context attached");
    const auto* rendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!rendererText || !*rendererText)
        fail("invalid OpenGL context");
    renderer = rendererText;
    // Compatibility and ES contexts answer this single-string query. A core profile from 3.1 on
    // returns null for it and ends in the failure below.
    const auto* extensionsText = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensionsText || !*extensionsText)
        fail("invalid OpenGL context");
    extensionText = extensionsText;
    std::string_view all(extensionText);
    // Cuts the list at spaces and trims other white space from each piece. For "A_x  A_y\n" the
    // pieces are "A_x", an empty one that is skipped, and "A_y" without its newline. The last
    // piece has no space after it, which empties the view and ends the loop.
    while (!all.empty()) {
        const std::size_t space = all.find(' ');
        std::string_view piece = all.substr(0, space);
        all = space == std::string_view::npos ? std::string_view() : all.substr(space + 1);
        const std::size_t first = piece.find_first_not_of("\t\n\r ");
        if (first == std::string_view::npos)
            continue;
        piece = piece.substr(first, piece.find_last_not_of("\t\n\r ") - first + 1);
        extensions.insert(piece);
    }
    glesVersion = OpenGL::getGLESVersion();
    rendererType = OpenGL::getRendererType();
    // The policy must exist before the profile is filled, since the fetch fields are computed from
    // it. This object owns it and passes on a plain pointer, which is null when no factory is
    // installed.
    framebufferFetchPolicy = OpenGL::makeFramebufferFetchPolicy();
    fillGLShaderProfile();
}

// Defaulted here, where the headers of the preprocessor and the shader cache are included, so that
// their owners delete complete types.
GLRenderContext::~GLRenderContext() = default;

// Fills the profile and, along with it, the optional entry points. The order inside matters:
// pointers are resolved before the flags derived from them, and maxArrayTextureLayers is read
// before multiviewSupported uses it.
void GLRenderContext::fillGLShaderProfile() {
    GLShaderProfile& p = shaderProfile;
    // Set before the fetch profile is computed, because it is one of its inputs. With false,
    // framebufferFetchAllowed stays off whatever the policy says; the usage report still follows
    // the policy.
    p.isES = false;
    p.version = glesVersion;
    const OpenGL::FramebufferFetchProfile fetch =
        OpenGL::framebufferFetchProfile(p.isES, extensionText, framebufferFetchPolicy.get());
    p.framebufferFetchAllowed = fetch.allowed;
    p.reportFramebufferFetchUsage = fetch.reportUsage;

    p.blendMinMax = hasExtension("GL_EXT_blend_minmax");
    p.discardFramebuffer = hasExtension("GL_EXT_discard_framebuffer");
    p.shaderTextureLodEXT = hasExtension("GL_EXT_shader_texture_lod");
    p.standardDerivatives = hasExtension("GL_OES_standard_derivatives");
    p.shaderTextureLodARB = hasExtension("GL_ARB_shader_texture_lod");
    // The feature is published under three extension names, and one of them is enough.
    p.textureBorderClamp = hasExtension("GL_EXT_texture_border_clamp") || hasExtension("GL_OES_texture_border_clamp") ||
                           hasExtension("GL_NV_texture_border_clamp");
    p.drawInstancedARB = hasExtension("GL_ARB_draw_instanced");
    // The pointers are taken only when the extension is listed, because a copied libepoxy pointer
    // would be non-null even without driver support.
    if (p.drawInstancedARB) {
        drawArraysInstancedProc = entryPoint<GLEntryPoints::DrawArraysInstanced>(glDrawArraysInstancedARB);
        drawElementsInstancedProc = entryPoint<GLEntryPoints::DrawElementsInstanced>(glDrawElementsInstancedARB);
    }

    p.shaderFramebufferFetchEXT = fetch.fetchEXT;
    p.shaderFramebufferFetchARM = fetch.fetchARM;
    p.framebufferFetchSupported = fetch.supported;

    const OpenGL::OpenGLCaps* caps = OpenGL::caps();
    p.depthStencilTextures = caps->depthStencilTextures;
    p.texture3DAndArrays = caps->texture3DAndArrays;
    p.renderTargetMipmaps = caps->renderTargetMipmaps;
    p.maxTextureImageUnits = caps->maxTextureImageUnits;
    p.fragmentHighPrecision = caps->fragmentHighPrecision;
    p.resolverShaderFeature = caps->resolverShaderFeature;
    p.maxVertexUniformVectors = caps->maxVertexUniformVectors;
    p.maxFragmentUniformVectors = caps->maxFragmentUniformVectors;
    p.maxColorAttachments = caps->maxColorAttachments;

    // Starts at 0, so if the query writes nothing the profile reports 0 and canGenerateMipmap
    // rejects any texture larger than one texel.
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    p.maxTextureSize = std::min(maxTextureSize, MAX_TEXTURE_SIZE);

    p.clipCullDistanceEXT = hasExtension("GL_EXT_clip_cull_distance");
    p.clipDistanceAPPLE = hasExtension("GL_APPLE_clip_distance");
    p.clipDistanceSupported = p.clipCullDistanceEXT || p.clipDistanceAPPLE;
    // Needs both pointers, which this method sets only under GL_ARB_draw_instanced. The two
    // instanced draw methods throw on a null pointer, so callers should test this flag first.
    p.instancedDrawingSupported = drawArraysInstancedProc && drawElementsInstancedProc;
    // No desktop GPU of this platform is known to mishandle either.
    p.alphaToCoverageAllowed = true;
    p.fxaaAllowed = true;
    p.filled = true;

    // These calls are optional, so they are looked up by name and may be null. The support flags
    // further down are derived from the pointers and must follow them.
    texStorage2DProc = procAddress<GLEntryPoints::TexStorage2D>("glTexStorage2D");
    texStorage3DProc = procAddress<GLEntryPoints::TexStorage3D>("glTexStorage3D");
    framebufferTextureLayer = procAddress<GLEntryPoints::FramebufferTextureLayer>("glFramebufferTextureLayer");
    framebufferTextureMultiviewOVRProc =
        procAddress<GLEntryPoints::FramebufferTextureMultiviewOVR>("glFramebufferTextureMultiviewOVR");
    framebufferTextureMultisampleMultiviewOVRProc =
        procAddress<GLEntryPoints::FramebufferTextureMultisampleMultiviewOVR>(
            "glFramebufferTextureMultisampleMultiviewOVR");
    p.texStorage2DSupported = texStorage2DProc != nullptr;
    p.texStorage3DSupported = texStorage3DProc != nullptr;
    p.texStorageSupported = p.texStorage2DSupported && p.texStorage3DSupported;
    p.framebufferTextureLayerSupported = framebufferTextureLayer != nullptr;

    // For version 2000 the query is left out and maxArrayTextureLayers keeps the value it had,
    // which the multiview test below then reads.
    if (p.version != 2000) {
        GLint layers = 0;
        glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
        p.maxArrayTextureLayers = layers;
    }

    p.multiviewOVR = hasExtension("GL_OVR_multiview");
    p.multiview2OVR = hasExtension("GL_OVR_multiview2");
    p.multiviewMultisampledOVR = hasExtension("GL_OVR_multiview_multisampled_render_to_texture");
    // Multiview renders into layers of an array texture, so besides the three extensions it needs
    // 3D storage, the layer attachment call and room for at least two layers.
    p.multiviewSupported = p.multiviewOVR && p.multiview2OVR && p.multiviewMultisampledOVR && p.texStorage3DSupported &&
                           p.framebufferTextureLayerSupported && p.maxArrayTextureLayers > 1;

    // Both branches fill the same members, so callers use one set of pointers whichever variant
    // the context has. The EXT names are resolved at run time and may be null.
    if (hasExtension("GL_EXT_disjoint_timer_query")) {
        genQueries = procAddress<GLEntryPoints::GenQueries>("glGenQueriesEXT");
        deleteQueries = procAddress<GLEntryPoints::DeleteQueries>("glDeleteQueriesEXT");
        isQuery = procAddress<GLEntryPoints::IsQuery>("glIsQueryEXT");
        beginQuery = procAddress<GLEntryPoints::BeginQuery>("glBeginQueryEXT");
        endQuery = procAddress<GLEntryPoints::EndQuery>("glEndQueryEXT");
        queryCounter = procAddress<GLEntryPoints::QueryCounter>("glQueryCounterEXT");
        getQueryiv = procAddress<GLEntryPoints::GetQueryiv>("glGetQueryivEXT");
        getQueryObjectiv = procAddress<GLEntryPoints::GetQueryObjectiv>("glGetQueryObjectivEXT");
        getQueryObjectuiv = procAddress<GLEntryPoints::GetQueryObjectuiv>("glGetQueryObjectuivEXT");
        getQueryObjecti64v = procAddress<GLEntryPoints::GetQueryObjecti64v>("glGetQueryObjecti64vEXT");
        getQueryObjectui64v = procAddress<GLEntryPoints::GetQueryObjectui64v>("glGetQueryObjectui64vEXT");
        p.disjointTimerQueryEXT = true;
    } else {
        genQueries = entryPoint<GLEntryPoints::GenQueries>(glGenQueries);
        deleteQueries = entryPoint<GLEntryPoints::DeleteQueries>(glDeleteQueries);
        isQuery = entryPoint<GLEntryPoints::IsQuery>(glIsQuery);
        beginQuery = entryPoint<GLEntryPoints::BeginQuery>(glBeginQuery);
        endQuery = entryPoint<GLEntryPoints::EndQuery>(glEndQuery);
        queryCounter = entryPoint<GLEntryPoints::QueryCounter>(glQueryCounter);
        getQueryiv = entryPoint<GLEntryPoints::GetQueryiv>(glGetQueryiv);
        getQueryObjectiv = entryPoint<GLEntryPoints::GetQueryObjectiv>(glGetQueryObjectiv);
        getQueryObjectuiv = entryPoint<GLEntryPoints::GetQueryObjectuiv>(glGetQueryObjectuiv);
        getQueryObjecti64v = entryPoint<GLEntryPoints::GetQueryObjecti64v>(glGetQueryObjecti64v);
        getQueryObjectui64v = entryPoint<GLEntryPoints::GetQueryObjectui64v>(glGetQueryObjectui64v);
        p.timerQueryARB = hasExtension("GL_ARB_timer_query");
    }
    // A single null pointer clears the flag, so code that has tested it may call the whole set
    // without checking each pointer.
    p.timerQueriesSupported = genQueries && deleteQueries && isQuery && beginQuery && endQuery && queryCounter &&
                              getQueryiv && getQueryObjectiv && getQueryObjectuiv && getQueryObjecti64v &&
                              getQueryObjectui64v;
    // Entry points alone are not enough for timestamps: one of the two timer extensions must be
    // listed as well.
    p.timestampsSupported = (p.disjointTimerQueryEXT || p.timerQueryARB) && p.timerQueriesSupported;
}

// Built on first use from the shader profile, which the constructor has filled by then. This
// object keeps ownership.
GLSLPreprocessor* GLRenderContext::getGLSLPreprocessor() {
    if (!glslPreprocessor)
        glslPreprocessor = std::make_unique<GLSLPreprocessor>(shaderProfile);
    return glslPreprocessor.get();
}

// Created on first use, and again on the first call after resetShaderCache. The returned pointer
// stays owned by this object.
GLShaderCache* GLRenderContext::getShaderCache() {
    if (!shaderCache)
        shaderCache = std::make_unique<GLShaderCache>(this);
    return shaderCache.get();
}

// Destroys the cache, so pointers from earlier getShaderCache calls must not be used afterwards.
void GLRenderContext::resetShaderCache() { shaderCache.reset(); }

std::uint32_t GLRenderContext::getColorFormat() { return GL_RGBA; }

// Falls back to 16 bits of depth where 24 are not supported, so callers get a usable format either
// way. The packed format below has no such fallback and fails instead.
std::uint32_t GLRenderContext::getDepthFormat() {
    return OpenGL::checkSupportDepth24() ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

std::uint32_t GLRenderContext::getDepthStencilFormat() {
    if (!OpenGL::checkSupportDepthStencil24_8())
        fail("[GLRenderContext] Packed depth/stencil format not supported");
    return GL_DEPTH24_STENCIL8;
}

// Makes no GL call and changes no GL state; it only forgets what is mirrored. Call it after code
// outside this class has changed bindings, or bindTexture and useProgram could skip a bind that is
// needed.
void GLRenderContext::resetStateCache() {
    boundFramebuffer = currentProgram = boundArrayBuffer = boundElementArrayBuffer = GLState::UNKNOWN;
    activeTextureUnit = cullFaceMode = depthFunc = GLState::UNKNOWN;
    blendSrcRGB = blendDstRGB = blendSrcAlpha = blendDstAlpha = GLState::UNKNOWN;
    blendEquationRGB = blendEquationAlpha = GLState::UNKNOWN;
    boundTextures.fill(GLState::UNKNOWN);
    // GL has no texture target 0, so tryGetBoundTexture reads 0 as "nothing known for this unit".
    boundTextureTargets.fill(0);
    lineWidth = polygonOffsetFactor = polygonOffsetUnits = GLState::UNKNOWN_FLOAT;
    colorMask.fill(GLState::UNKNOWN_FLAG);
    vertexAttribArrayEnabled.fill(GLState::UNKNOWN_FLAG);
    // The entries stay in the container and only their values become unknown.
    for (auto& entry : otherCapabilities)
        entry.second = GLState::UNKNOWN_FLAG;
    blendEnabled = depthTestEnabled = cullFaceEnabled = stencilTestEnabled = GLState::UNKNOWN_FLAG;
    sampleAlphaToCoverageEnabled = depthMaskEnabled = clipPlane0Enabled = GLState::UNKNOWN_FLAG;
}

// Makes the unit active even when the texture is already bound there, so that later calls on the
// active unit reach the right texture. With unit 0 active and texture 7 already on unit 3,
// bindTexture(target, 7, 3) calls glActiveTexture and skips glBindTexture. With caching off both
// calls are made.
void GLRenderContext::bindTexture(GLTextureTarget target, std::uint32_t texture, std::uint32_t unit) {
    // The unit indexes the mirror arrays below, so it has to be checked before they are touched.
    if (unit >= GLState::TEXTURE_UNITS)
        fail(string_format("[GLRenderContext] texture unit %u out of range", unit));
    if (!stateCachingEnabled || activeTextureUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        activeTextureUnit = unit;
    }
    if (stateCachingEnabled && boundTextures[unit] == texture)
        return;
    glBindTexture(target, texture);
    // Recorded with caching off too, so the mirror is current if caching is turned on later. Only
    // binds that reached GL are counted.
    boundTextures[unit] = texture;
    boundTextureTargets[unit] = target;
    ++statistics.textureBindCount;
}

// Skips the call when the mirror already holds this program. The statistics therefore count real
// program changes, not requests.
void GLRenderContext::useProgram(std::uint32_t program) {
    if (stateCachingEnabled && currentProgram == program)
        return;
    glUseProgram(program);
    currentProgram = program;
    ++statistics.programBindCount;
}

// Answers from the mirror without asking GL. The result is empty for a unit out of range and for
// one not bound since the last reset; a unit bound to texture 0 does give a pair.
std::optional<std::pair<std::uint32_t, GLTextureTarget>> GLRenderContext::tryGetBoundTexture(std::uint32_t unit) const {
    if (unit >= GLState::TEXTURE_UNITS || boundTextures[unit] == GLState::UNKNOWN || boundTextureTargets[unit] == 0)
        return std::nullopt;
    return std::make_pair(boundTextures[unit], boundTextureTargets[unit]);
}

void GLRenderContext::drawBuffers(int count, const std::uint32_t* buffers) { glDrawBuffers(count, buffers); }
void GLRenderContext::readBuffer(std::uint32_t mode) { glReadBuffer(mode); }
void GLRenderContext::drawBuffer(std::uint32_t mode) { glDrawBuffer(mode); }
// drawBuffer is an index into the list set by drawBuffers, not an attachment constant.
// glClearBufferfv reads four floats for GL_COLOR, hence the array.
void GLRenderContext::clearColorBuffer(int drawBuffer, glh::vec4 colour) {
    const GLfloat components[4] = {colour.x, colour.y, colour.z, colour.w};
    glClearBufferfv(GL_COLOR, drawBuffer, components);
}
std::uint32_t GLRenderContext::createProgram() { return glCreateProgram(); }
std::uint32_t GLRenderContext::createShader(std::uint32_t type) { return glCreateShader(type); }
// GL returns -1 for a name that is not an active uniform, for example one the linker has removed.
int GLRenderContext::getUniformLocation(std::uint32_t program, const std::string& name) {
    return glGetUniformLocation(program, name.c_str());
}
void GLRenderContext::blitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1,
                                      int dstY1, std::uint32_t mask, std::uint32_t filter) {
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}
// Writes to the texture bound to the target on the active unit, so bindTexture must come first. It
// allocates no storage, and so makes no memory report. While a pixel unpack buffer is bound, GL
// takes pixels as an offset into it.
void GLRenderContext::texSubImage2D(std::uint32_t target, int level, int xoffset, int yoffset, int width, int height,
                                    std::uint32_t format, std::uint32_t type, const void* pixels) {
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}
void GLRenderContext::texSubImage3D(std::uint32_t target, int level, int xoffset, int yoffset, int zoffset, int width,
                                    int height, int depth, std::uint32_t format, std::uint32_t type,
                                    const void* pixels) {
    glTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}
// This and the three methods after it set state for a single draw buffer and leave the mirrored
// blend fields as they are.
void GLRenderContext::enablei(std::uint32_t capability, std::uint32_t index) { glEnablei(capability, index); }
void GLRenderContext::disablei(std::uint32_t capability, std::uint32_t index) { glDisablei(capability, index); }
void GLRenderContext::blendFuncSeparatei(std::uint32_t buffer, std::uint32_t srcRGB, std::uint32_t dstRGB,
                                         std::uint32_t srcAlpha, std::uint32_t dstAlpha) {
    glBlendFuncSeparatei(buffer, srcRGB, dstRGB, srcAlpha, dstAlpha);
}
void GLRenderContext::blendEquationSeparatei(std::uint32_t buffer, std::uint32_t modeRGB, std::uint32_t modeAlpha) {
    glBlendEquationSeparatei(buffer, modeRGB, modeAlpha);
}

void GLRenderContext::bufferData(std::uint32_t target, std::int64_t size, const void* data, std::uint32_t usage) {
    if (logBufferUploads)
        BV_LOG_DEBUG("[GLRenderContext] bufferData s:%d. This log possibly means inefficient memory usage.\n",
                     static_cast<int>(size));
    // Brings up errors left by earlier calls, so that the check after the upload blames only the
    // upload.
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    errorCheck(
        true, [size] { return string_format("[Diorel] bufferData error: s:%d", static_cast<int>(size)); }, __FILE__,
        __LINE__);
}

// GL reports no names by writing zeros or nothing, so each name is checked and a zero counts as
// failure. A count of zero or less asserts, still goes to GL, and returns before any name is read.
void GLRenderContext::genTextures(int count, std::uint32_t* names) {
    if (count <= 0) {
        mAssert(false, "count cannot be 0");
        glGenTextures(count, names);
        return;
    }
    glGenTextures(count, names);
    for (int i = 0; i < count; ++i)
        if (names[i] == 0)
            fail("failed to allocate texture");
}

void GLRenderContext::texImage2D(std::uint32_t target, int level, int internalFormat, int width, int height,
                                 std::uint32_t format, std::uint32_t type, const void* data) {
    if (logTextureAllocations)
        BV_LOG_DEBUG("[GLRenderContext] texImage2D w: %d, h: %d. This log possibly means inefficient memory usage.\n",
                     width, height);
    // Raises errors left by earlier calls before the guard exists, so they do not get this
    // allocation's reason text.
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    // Declared before the GL call so that its destructor checks for errors after it, on every way
    // out of the method. The lambda copies the arguments, which keeps the reason text independent
    // of the locals.
    AllocationCheck check(
        [=] {
            return string_format("[Diorel] texImage2D error: f: %d, w: %d, h: %d, i: %d.", static_cast<int>(format),
                                 width, height, internalFormat);
        },
        __LINE__);
    glTexImage2D(target, level, internalFormat, width, height, 0, format, type, data);
    reportAllocation(width, height, 1, static_cast<std::uint32_t>(internalFormat));
}

void GLRenderContext::texStorage2D(std::uint32_t target, int levels, std::uint32_t internalFormat, int width,
                                   int height) {
    if (logTextureAllocations)
        BV_LOG_DEBUG(
            "[GLRenderContext] texStorage2D levels: %d, w: %d, h: %d. This log possibly means inefficient "
            "memory usage.\n",
            levels, width, height);
    // Tested before any GL call, so on a platform without the function the method fails with a
    // clear message instead of calling through null.
    if (!texStorage2DProc)
        fail("[GLRenderContext] texStorage2D function not supported by current platform");
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    AllocationCheck check(
        [=] {
            return string_format("[Diorel] texStorage2D error: levels: %d, w: %d, h: %d, i: %d.", levels, width, height,
                                 static_cast<int>(internalFormat));
        },
        __LINE__);
    texStorage2DProc(target, levels, internalFormat, width, height);
    // Depth 1 marks a 2D allocation. The level count is not passed on, so the monitor gets the
    // size of the base level.
    reportAllocation(width, height, 1, internalFormat);
}

void GLRenderContext::texImage3D(std::uint32_t target, int level, int internalFormat, int width, int height, int depth,
                                 std::uint32_t format, std::uint32_t type, const void* data) {
    if (logTextureAllocations)
        BV_LOG_DEBUG(
            "[GLRenderContext] texImage3D w: %d, h: %d d: %d. This log possibly means inefficient memory "
            "usage.\n",
            width, height, depth);
    // Same sequence as texImage2D: clear old errors, arm the guard, allocate, report. The order
    // has to be kept for an error to carry the right reason.
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    AllocationCheck check(
        [=] {
            return string_format("[Diorel] texImage3D error: f: %d, w: %d, h: %d, d: %d, i: %d.",
                                 static_cast<int>(format), width, height, depth, internalFormat);
        },
        __LINE__);
    glTexImage3D(target, level, internalFormat, width, height, depth, 0, format, type, data);
    reportAllocation(width, height, depth, static_cast<std::uint32_t>(internalFormat));
}

void GLRenderContext::texStorage3D(std::uint32_t target, int levels, std::uint32_t internalFormat, int width,
                                   int height, int depth) {
    if (logTextureAllocations)
        BV_LOG_DEBUG(
            "[GLRenderContext] texStorage3D levels:%d w: %d, h: %d d: %d. This log possibly means "
            "inefficient memory usage.\n",
            levels, width, height, depth);
    // Has its own pointer test, since the 2D and 3D storage functions are resolved separately and
    // one may be present without the other.
    if (!texStorage3DProc)
        fail("[GLRenderContext] texStorage3D function not supported by current platform");
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    AllocationCheck check(
        [=] {
            return string_format("[Diorel] texStorage3D error: levels: %d, w: %d, h: %d, d: %d, i: %d.", levels, width,
                                 height, depth, static_cast<int>(internalFormat));
        },
        __LINE__);
    texStorage3DProc(target, levels, internalFormat, width, height, depth);
    reportAllocation(width, height, depth, internalFormat);
}

void GLRenderContext::reportAllocation(int width, int height, int depth, std::uint32_t internalFormat) {
    // The texture is known only while the cache mirrors the bindings.
    const std::uint32_t texture = stateCachingEnabled && activeTextureUnit < GLState::TEXTURE_UNITS
                                      ? boundTextures[activeTextureUnit]
                                      : GLState::UNKNOWN;
    PerformanceMonitor::instance().onGlTextureMemoryAllocated(texture, width, height, depth, internalFormat, false);
}

// Returns false for a texture or format that gets no mipmaps, but throws for a size above the
// profile's limit, so callers must expect both outcomes.
bool GLRenderContext::canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const {
    // A 1 by 1 texture has no smaller level. Both sides must be 1 for this: 1 by 256 still goes on
    // to the size and format tests.
    if (width <= 1 && height <= 1)
        return false;
    if (shaderProfile.maxTextureSize < width || shaderProfile.maxTextureSize < height)
        throw Exception(string_format("Texture mipmap generation: width or height exceeds max allowed, %d %d max is %d",
                                      width, height, shaderProfile.maxTextureSize));
    using Format = Graphics::INativeTexture::Format;
    return format == Format::R8 || format == Format::RG8 || format == Format::RGBA8 || format == Format::Luminance8;
}

// Throws instead of skipping the draw when the entry point is null; instancedDrawingSupported
// tells this beforehand. While an element array buffer is bound, GL takes indices as a byte offset
// into it.
void GLRenderContext::drawElementsInstanced(std::uint32_t mode, int count, std::uint32_t type, const void* indices,
                                            int instanceCount) const {
    if (!drawElementsInstancedProc)
        throw Exception("[GLRenderContext] drawElementsInstanced function not supported by current platform");
    profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawElementsInstanced");
    drawElementsInstancedProc(mode, count, type, indices, instanceCount);
}

void GLRenderContext::drawArraysInstanced(std::uint32_t mode, int first, int count, int instanceCount) const {
    if (!drawArraysInstancedProc)
        throw Exception("[GLRenderContext] drawArraysInstanced function not supported by current platform");
    // The marker is recorded after the pointer test, so a draw that throws leaves none behind.
    profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawArraysInstanced");
    drawArraysInstancedProc(mode, first, count, instanceCount);
}

void GLRenderContext::framebufferTextureMultiviewOVR(std::uint32_t target, std::uint32_t attachment,
                                                     std::uint32_t texture, int level, int baseViewIndex,
                                                     int numViews) const {
    mAssert(shaderProfile.multiviewOVR, "");
    // Callers test multiviewSupported first; without the entry point there is nothing to call.
    if (framebufferTextureMultiviewOVRProc)
        framebufferTextureMultiviewOVRProc(target, attachment, texture, level, baseViewIndex, numViews);
}

// Has the same contract as the call without samples: an assertion on the extension, and no GL call
// when the entry point is null.
void GLRenderContext::framebufferTextureMultisampleMultiviewOVR(std::uint32_t target, std::uint32_t attachment,
                                                                std::uint32_t texture, int level, int samples,
                                                                int baseViewIndex, int numViews) const {
    mAssert(shaderProfile.multiviewMultisampledOVR, "");
    if (framebufferTextureMultisampleMultiviewOVRProc)
        framebufferTextureMultisampleMultiviewOVRProc(target, attachment, texture, level, samples, baseViewIndex,
                                                      numViews);
}

void GLRenderContext::discardFramebuffer(std::uint32_t colorAttachmentCount, bool discardDepth) const {
    // With ARM framebuffer fetch the colour attachments are kept and only depth can be dropped. If
    // depth was not asked for either, there is nothing to do.
    std::uint32_t count = shaderProfile.shaderFramebufferFetchARM ? 0 : colorAttachmentCount;
    if (count == 0 && !discardDepth)
        return;
    constexpr std::uint32_t MAX_ATTACHMENTS = 5;
    // Leaves one slot free for depth, so the array cannot overflow: a request for 6 colours plus
    // depth gives 4 colours and depth, 5 entries in all.
    count = std::min(count, MAX_ATTACHMENTS - 1);
    std::uint32_t attachments[MAX_ATTACHMENTS];
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        attachments[used++] = GL_COLOR_ATTACHMENT0 + i;
    if (discardDepth)
        attachments[used++] = GL_DEPTH_ATTACHMENT;
    // Discarding only tells GL that the contents are no longer needed, so leaving the call out
    // costs speed at most. It is made below version 3000 and only with the extension.
    if (glesVersion < 3000 && shaderProfile.discardFramebuffer)
        OpenGL::DiscardFramebufferEXT(GL_FRAMEBUFFER, static_cast<int>(used), attachments);
}

// Turns an error mask into text, ignoring the file and line it is given. Bit n stands for the code
// GL_INVALID_ENUM + n: a mask of 66 has bits 1 and 6 set and lists codes 1281 and 1286.
void generateErrorString(Common::StringBuilder& out, std::string_view reason, const char*, int, std::uint32_t errors) {
    out << "OpenGL call finished with error(s): ";
    for (std::uint32_t bit = 0; bit < 7; ++bit)
        if (errors & (1u << bit))
            out << "OpenGL error with code " << GL_INVALID_ENUM + bit << " occurred.\n";
    // 64 is bit 6, the invalid framebuffer operation. The status is queried now, so it describes
    // the framebuffer bound while the report is made.
    if (errors & 64u)
        out << "(invalid framebuffer operation: " << glCheckFramebufferStatus(GL_FRAMEBUFFER)
            << " error code: " << GL_INVALID_FRAMEBUFFER_OPERATION << ")";
    out << '\n';
    if (!reason.empty())
        out << " Reason: \"" << reason << "\".\n";
}

namespace Detail {

// The returned mask is what reportGLErrors expects, one bit per error code.
std::uint32_t drainGLErrors() { return OpenGL::checkErrors(); }

// Logs the message and also returns it, so that the caller can put the same text into an
// exception.
std::string reportGLErrors(std::uint32_t errors, std::string_view reason, const char* file, int line) {
    Common::StringBuilder message(1024);
    generateErrorString(message, reason, file, line, errors);
    BV_LOG_ERROR("%s\n", message.c_str());
    return std::move(message).str();
}

}  // namespace Detail

}  // namespace BV
