/*
 * Asks the driver for its strings, extensions and limits and answers the engine's feature
 * questions from them. caps() fills the global record through checkCaps(); the GLES version, the
 * renderer family and the loop support are cached apart, each behind its own once flag. These
 * cached queries need a current context on their first call, because that answer is kept. The text
 * parsing in Detail makes no GL calls, and checkErrors() asks GL anew each time.
 */
#include "Src/OpenGL/OpenGLCaps.h"

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/shadersUtils.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

namespace BV::OpenGL {

OpenGLCaps openglCaps;

// The loop-support test program: a loop whose bound is a uniform.
class _shTestForStatement : public Shader {
public:
    ShaderAttribute atbCoord2d{this, "vec2", "atbCoord2d"};
    ShaderUniform uniForRange{this, "float", "uniForRange"};
};

// Null until checkCaps() finds GL_EXT_debug_marker, so test a pointer before calling through it.
InsertEventMarkerFn bvglInsertEventMarkerEXT = nullptr;
PushGroupMarkerFn bvglPushGroupMarkerEXT = nullptr;
PopGroupMarkerFn bvglPopGroupMarkerEXT = nullptr;

namespace {

const char* glText(GLenum name) {
    // glGetString gives null on an error; the empty string instead lets callers build a
    // std::string or call strstr without a test.
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

struct ModelEntry {
    const char* substring;
    GPUModel model;
};
// Search order; the first match wins ("Adreno (TM) 505" is searched late).
constexpr ModelEntry MODEL_TABLE[] = {
    {"PowerVR SGX", GPUModel::PowerVRSGX},    {"PowerVR Rogue G6430", GPUModel::PowerVRRogueG6430},
    {"Apple A7", GPUModel::AppleA7},          {"Apple A8", GPUModel::AppleA8},
    {"Apple A9", GPUModel::AppleA9},          {"Mali-200", GPUModel::Mali200},
    {"Mali-300", GPUModel::Mali300},          {"Mali-4", GPUModel::Mali4xx},
    {"Mali-T628", GPUModel::MaliT628},        {"Mali-T720", GPUModel::MaliT720},
    {"Mali-T760", GPUModel::MaliT760},        {"Mali-T880", GPUModel::MaliT880},
    {"Adreno (TM) 225", GPUModel::Adreno225}, {"Adreno (TM) 506", GPUModel::Adreno506},
    {"Adreno (TM) 509", GPUModel::Adreno509}, {"Adreno (TM) 510", GPUModel::Adreno510},
    {"Adreno (TM) 512", GPUModel::Adreno512}, {"Adreno (TM) 505", GPUModel::Adreno505},
    {"Adreno (TM) 530", GPUModel::Adreno530}, {"Adreno (TM) 540", GPUModel::Adreno540},
    {"Adreno (TM) 630", GPUModel::Adreno630}, {"Adreno (TM) 615", GPUModel::Adreno615},
    {"Adreno (TM) 640", GPUModel::Adreno640},
};

int vertexTextureImageUnitsOnce() {
    static int units = 0;
    static std::once_flag once;
    std::call_once(once, [] { glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &units); });
    return units;
}

int glInteger(GLenum name) {
    // A name the driver rejects leaves this untouched, so the answer is then 0.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

constexpr const char* FOR_STATEMENT_TEST_FILE = "/shaders/tests/testForStatement.glsl";

// Builds the loop test program; false when the file is missing or the driver refuses it.
bool buildForStatementTest() {
    _shTestForStatement shader;
    bool built = false;
    try {
        built = shader.createFromFile(FOR_STATEMENT_TEST_FILE, true);
    } catch (const ExceptionBase&) {
        // The file cannot be opened (already logged): the loop counts as unsupported.
    }
    // Placed after the catch so that it runs for a built, a refused and an unopened program alike;
    // only the verdict is kept.
    shader.unload();
    return built;
}

}  // namespace

namespace Detail {

// A case-sensitive search anywhere in the text: a renderer "Mali-450 MP" contains "Mali-4" and
// gives Mali4xx. A text matching no row gives Unknown.
GPUModel gpuModelFromRenderer(std::string_view renderer) {
    for (const ModelEntry& entry : MODEL_TABLE)
        if (renderer.find(entry.substring) != std::string_view::npos)
            return entry.model;
    return GPUModel::Unknown;
}

RendererType rendererTypeFromRenderer(std::string_view renderer) {
    std::string lower(renderer);
    // The lambda takes an unsigned char because tolower is undefined for a negative char.
    // "Mali-T760" becomes "mali-t760" and matches "mali" below.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("adreno") != std::string::npos)
        return RendererType::Adreno;
    if (lower.find("mali") != std::string::npos)
        return RendererType::Mali;
    if (lower.find("powervr") != std::string::npos)
        return RendererType::PowerVR;
    return RendererType::Other;
}

bool extensionListed(std::string_view extensions, std::string_view name) {
    const std::size_t at = extensions.find(name);
    if (at == std::string_view::npos)
        return false;
    // A space or the end of the list must follow the match, so a lone
    // GL_OES_texture_half_float_linear does not count as GL_OES_texture_half_float.
    const std::size_t end = at + name.size();
    return end == extensions.size() || extensions[end] == ' ';
}

// Gives the version times 1000, or 0 for text that is not GLES. "OpenGL ES 3.2 build 1" loses its
// prefix, parses as 3.2 and yields 3200; a desktop text such as "4.6.0" lacks the prefix and
// yields 0.
int glesVersionFromText(const char* versionText) {
    // " OpenGL ES %lf" without the locale's decimal point.
    std::string_view text(versionText ? versionText : "");
    auto skipSpaces = [&text] {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
    };
    skipSpaces();
    constexpr std::string_view PREFIX = "OpenGL ES";
    if (text.substr(0, PREFIX.size()) != PREFIX)
        return 0;
    text.remove_prefix(PREFIX.size());
    // from_chars does not skip leading white space itself, so " 3.2" would fail without this.
    skipSpaces();
    double version = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (error != std::errc())
        return 0;
    return static_cast<int>(version * 1000.0 + 0.5);
}

}  // namespace Detail

OpenGLCaps* caps() {
    static std::once_flag once;
    // Later callers wait until the first has filled the record. checkCaps() must not call caps()
    // in turn: entering call_once again with the same flag can deadlock.
    std::call_once(once, checkCaps);
    return &openglCaps;
}

bool checkGlExtension(std::string name) {
    const std::string extensions = glText(GL_EXTENSIONS);
    return Detail::extensionListed(extensions, name);
}

// The order matters: gpuModel must be set before the vertex texture units, which depend on it. A
// direct call fills the record again, without the once flag of caps().
void checkCaps() {
    OpenGLCaps& record = openglCaps;
    // Made once here so that later readers find them ready.
    DeviceProperties::osVersion();
    DeviceProperties::deviceModel();
    record.vendor = glText(GL_VENDOR);
    record.renderer = glText(GL_RENDERER);
    record.version = glText(GL_VERSION);
    record.gpuModel = Detail::gpuModelFromRenderer(record.renderer);

    const std::string extensions = glText(GL_EXTENSIONS);
    record.isApple = std::strstr(record.vendor, "Apple") || extensions.find("APPLE") != std::string::npos;
    if (!checkGlExtension("GL_EXT_blend_minmax"))
        getGLESVersion();
    record.blendMinMax = true;

    record.colorBufferHalfFloat = checkGlExtension("GL_EXT_color_buffer_half_float");
    record.shaderFramebufferFetchEXT = checkGlExtension("GL_EXT_shader_framebuffer_fetch");
    record.shaderFramebufferFetchARM = checkGlExtension("GL_ARM_shader_framebuffer_fetch");
    record.mapBufferRange = checkGlExtension("GL_EXT_map_buffer_range");
    record.textureRG = checkGlExtension("GL_EXT_texture_rg");
    record.multisampledRenderToTexture = checkGlExtension("GL_EXT_multisampled_render_to_texture");
    record.appleFramebufferMultisample = checkGlExtension("GL_APPLE_framebuffer_multisample");
    record.framebufferMultisample = checkGlExtension("GL_EXT_framebuffer_multisample");
    record.discardFramebuffer = checkGlExtension("GL_EXT_discard_framebuffer");
    record.appleSync = checkGlExtension("GL_APPLE_sync");
    record.mapBuffer = checkGlExtension("GL_OES_mapbuffer");
    record.standardDerivatives = checkGlExtension("GL_OES_standard_derivatives");
    record.textureFloat = checkGlExtension("GL_OES_texture_float");
    record.textureHalfFloat = checkGlExtension("GL_OES_texture_half_float");
    record.textureHalfFloatLinear = checkGlExtension("GL_OES_texture_half_float_linear");
    record.depth24 = checkGlExtension("GL_OES_depth24");
    record.depthTexture = checkGlExtension("GL_OES_depth_texture");
    record.packedDepthStencil = checkGlExtension("GL_OES_packed_depth_stencil");

    getGLESVersion();
    record.depthStencilTextures = true;
    record.texture3DAndArrays = true;
    record.renderTargetMipmaps = true;

    record.debugMarker = checkGlExtension("GL_EXT_debug_marker");
    if (record.debugMarker) {
        bvglInsertEventMarkerEXT = reinterpret_cast<InsertEventMarkerFn>(glInsertEventMarkerEXT);
        bvglPushGroupMarkerEXT = reinterpret_cast<PushGroupMarkerFn>(glPushGroupMarkerEXT);
        bvglPopGroupMarkerEXT = reinterpret_cast<PopGroupMarkerFn>(glPopGroupMarkerEXT);
    }
    record.eglImage = checkGlExtension("GL_OES_EGL_image");
    record.programBinary = checkGlExtension("GL_OES_get_program_binary");

    record.resolverShaderFeature = true;
    record.fragmentHighPrecision = true;
    // Replaces the two answers read from the extension list above: the finished record reports no
    // framebuffer fetch even where the driver lists it.
    record.shaderFramebufferFetchEXT = false;
    record.shaderFramebufferFetchARM = false;

    record.maxSamples = glInteger(GL_MAX_SAMPLES);
    // The driver counts single components, the record vectors of four: 60 varying floats become 15
    // vectors. The uniform limits below are converted the same way.
    record.maxVaryingVectors = glInteger(GL_MAX_VARYING_FLOATS) / 4;
    record.maxTextureImageUnits = glInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    record.maxVertexUniformVectors = glInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4;
    record.maxFragmentUniformVectors = glInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
    // At most 4 are reported, so a driver limit of 8 gives 4.
    record.maxColorAttachments = std::min(glInteger(GL_MAX_COLOR_ATTACHMENTS), 4);
    record.maxVertexTextureImageUnits = record.gpuModel == GPUModel::PowerVRSGX ? 0 : vertexTextureImageUnitsOnce();

    // Only ES drivers take GL_ETC1_RGB8_OES; desktop ones reject it.
    record.etc1Texture = checkGlExtension("GL_OES_compressed_ETC1_RGB8_texture");
}

int getGLESVersion() {
    static int version = 0;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* text = glText(GL_VERSION);
        BV_LOG_INFO("CORE: GLES Version %s\n", text);
        version = Detail::glesVersionFromText(text);
    });
    return version;
}

RendererType getRendererType() {
    static RendererType type = RendererType::Other;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* renderer = glText(GL_RENDERER);
        BV_LOG_INFO("CORE: Renderer %s\n", renderer);
        type = Detail::rendererTypeFromRenderer(renderer);
    });
    return type;
}

// Reads gpuModel without filling the record, so the zero for PowerVRSGX needs caps() to have run
// before.
int getVertexTextureImageUnits() {
    if (openglCaps.gpuModel == GPUModel::PowerVRSGX)
        return 0;
    return vertexTextureImageUnitsOnce();
}

// The first call loads and builds the test program; a missing file then counts as no support for
// the rest of the process.
bool checkSupportForStatement() {
    static bool supported = false;
    static std::once_flag once;
    std::call_once(once, [] {
        supported = buildForStatementTest();
        BV_LOG_INFO("CORE: Support for statement: %s\n", supported ? "YES" : "NO");
    });
    return supported;
}

bool checkSupportFloatTexture() { return true; }
bool checkSupportHalfFloatTexture() { return true; }
bool checkSupportHalfFloatRendererbuffer() {
    // Only fills the record; the answer does not depend on it.
    caps();
    return true;
}
bool checkSupportDepth24() { return true; }
bool checkSupportDepthStencil24_8() { return true; }
bool RenderbufferStorageMultisampleSupported() { return true; }
bool isBlacklistedForMultisampleRender() { return false; }

// Bit 0 is GL_INVALID_ENUM (0x0500); GL_OUT_OF_MEMORY (0x0505) gives 1 << 5, or 32. A code outside
// the range gives no bit.
GLErrorUnderlyingType errorBit(std::uint32_t glError) {
    if (glError >= GL_INVALID_ENUM && glError <= GL_INVALID_FRAMEBUFFER_OPERATION)
        return 1u << (glError - GL_INVALID_ENUM);
    return 0;
}

// GL may hold several errors and glGetError gives one per call, so they are drained in a loop.
// Their bits combine: GL_INVALID_ENUM and GL_INVALID_OPERATION (0x0502) give 1 | 4 = 5. A result
// of 0 can also mean that only codes without a bit came up; those are still logged.
GLErrorUnderlyingType checkErrors() {
    constexpr int MAX_ERROR_CODES = 64;
    GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return 0;
    GLErrorUnderlyingType errors = 0;
    int handled = 0;
    // The limit ends the loop when glGetError keeps returning errors, as can happen without a
    // current context.
    while (code != GL_NO_ERROR && handled < MAX_ERROR_CODES) {
        errors |= errorBit(code);
        BV_LOG_ERROR("CORE: OpenGL error 0x%x\n", code);
        ++handled;
        code = glGetError();
    }
    if (handled == MAX_ERROR_CODES)
        BV_LOG_ERROR("CORE: OpenGL reached max error check iterations, potential deadlock / opengl misuse\n");
    return errors;
}

void beginDebug(const char*) {}
void endDebug(const char*) {}
void DiscardFramebufferEXT(std::uint32_t, int, const std::uint32_t*) {}

}  // namespace BV::OpenGL

namespace BV::OpenGLExt {
// Null for each name, so callers must treat the function as absent.
void* glGetProcAddress(const char*) { return nullptr; }
}  // namespace BV::OpenGLExt
