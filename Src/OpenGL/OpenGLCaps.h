#pragma once
// What the current OpenGL context can do: the process-wide capability record
// (filled once, from the context current at the first query) and the small
// queries the engine asks before it uses an optional feature.

#include <cstdint>
#include <string>
#include <string_view>

namespace BV::OpenGL {

enum class GPUModel : std::int32_t {
    Unknown = 0,
    PowerVRSGX = 1,
    PowerVRRogueG6430 = 2,
    AppleA7 = 3,
    AppleA8 = 4,
    AppleA9 = 5,
    Mali200 = 6,
    Mali300 = 7,
    Mali4xx = 8,
    MaliT628 = 9,
    MaliT720 = 10,
    MaliT760 = 11,
    MaliT880 = 12,
    Adreno225 = 13,
    Adreno505 = 14,
    Adreno506 = 15,
    Adreno509 = 16,
    Adreno510 = 17,
    Adreno512 = 18,
    Adreno530 = 19,
    Adreno540 = 20,
    Adreno630 = 21,
    Adreno615 = 22,
    Adreno640 = 23,
};

enum class RendererType : std::int32_t { Mali = 0, Adreno = 1, PowerVR = 2, Other = 3 };

// Bit set of OpenGL errors seen (INVALID_ENUM 1 ... INVALID_FRAMEBUFFER_OPERATION 64).
using GLErrorUnderlyingType = std::uint32_t;

struct OpenGLCaps {
    const char* vendor = nullptr;
    const char* renderer = nullptr;
    const char* version = nullptr;
    GPUModel gpuModel = GPUModel::Unknown;
    bool isApple = false;
    bool appleFramebufferMultisample = false;
    bool appleSync = false;
    bool blendMinMax = false;
    bool colorBufferHalfFloat = false;
    bool framebufferMultisample = false;
    bool discardFramebuffer = false;
    bool debugMarker = false;
    bool eglImage = false;
    bool mapBufferRange = false;
    bool multisampledRenderToTexture = false;
    bool shaderFramebufferFetchEXT = false;
    bool shaderFramebufferFetchARM = false;
    bool textureRG = false;
    bool programBinary = false;
    bool mapBuffer = false;
    bool standardDerivatives = false;
    bool textureFloat = false;
    bool textureHalfFloat = false;
    bool textureHalfFloatLinear = false;
    bool depth24 = false;
    bool depthTexture = false;
    bool packedDepthStencil = false;
    bool texture3DAndArrays = false;
    bool depthStencilTextures = false;
    bool renderTargetMipmaps = false;
    bool resolverShaderFeature = true;
    bool fragmentHighPrecision = true;
    bool es3ResolverFeature = true;
    int maxSamples = 0;
    int maxVaryingVectors = 0;
    int maxVertexTextureImageUnits = 0;
    int maxTextureImageUnits = 0;
    int maxVertexUniformVectors = 0;
    int maxFragmentUniformVectors = 0;
    int maxColorAttachments = 0;
    // ETC1 textures (GL_ETC1_RGB8_OES) can be uploaded as they are. Desktop
    // drivers reject that format; ETC1 data then goes up as ETC2 RGB8 (a
    // superset) or is decoded on the CPU.
    bool etc1Texture = false;
};

extern OpenGLCaps openglCaps;

// The record, filled by checkCaps exactly once per process.
OpenGLCaps* caps();
void checkCaps();
// Whether `name` is listed in the current context's extension text (first
// occurrence only, followed by a space or the end of the text).
bool checkGlExtension(std::string name);

int getGLESVersion();
RendererType getRendererType();
int getVertexTextureImageUnits();
bool checkSupportForStatement();

bool checkSupportFloatTexture();
bool checkSupportHalfFloatTexture();
bool checkSupportHalfFloatRendererbuffer();
bool checkSupportDepth24();
bool checkSupportDepthStencil24_8();
bool RenderbufferStorageMultisampleSupported();
bool isBlacklistedForMultisampleRender();

// Drains glGetError (at most 64 codes), logging each; returns the bit set.
GLErrorUnderlyingType checkErrors();
GLErrorUnderlyingType errorBit(std::uint32_t glError);

void beginDebug(const char* name);
void endDebug(const char* name);
void DiscardFramebufferEXT(std::uint32_t target, int count, const std::uint32_t* attachments);

// Debug-marker entry points, set when the context lists GL_EXT_debug_marker.
using InsertEventMarkerFn = void (*)(int length, const char* marker);
using PushGroupMarkerFn = void (*)(int length, const char* marker);
using PopGroupMarkerFn = void (*)();
extern InsertEventMarkerFn bvglInsertEventMarkerEXT;
extern PushGroupMarkerFn bvglPushGroupMarkerEXT;
extern PopGroupMarkerFn bvglPopGroupMarkerEXT;

namespace Detail {
// The pure rules behind the queries, for any driver text.
GPUModel gpuModelFromRenderer(std::string_view renderer);
RendererType rendererTypeFromRenderer(std::string_view renderer);
bool extensionListed(std::string_view extensions, std::string_view name);
int glesVersionFromText(const char* versionText);
}  // namespace Detail

}  // namespace BV::OpenGL

namespace BV::OpenGLExt {
// Null for every name on this platform: optional entry points fall back to the
// core ones or count as absent.
void* glGetProcAddress(const char* name);
}  // namespace BV::OpenGLExt
