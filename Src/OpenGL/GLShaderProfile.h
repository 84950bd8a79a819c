/*
 * Holds a context's shader language version, feature flags and size limits as plain data with no
 * logic. The defaults claim nothing: flags start false and numbers start at zero.
 */
#pragma once
// What shaders may use on one OpenGL context; filled once by its render context.

#include <cstdint>

namespace BV {

struct GLShaderProfile {
    bool isES = false;
    std::int32_t version = 0;
    bool framebufferFetchAllowed = false;
    bool reportFramebufferFetchUsage = false;
    bool fragmentHighPrecision = false;
    bool resolverShaderFeature = false;
    bool blendMinMax = false;
    bool alphaToCoverageAllowed = false;
    bool fxaaAllowed = false;
    bool discardFramebuffer = false;
    // The two extensions are kept apart because their GLSL differs: the ARM one reads
    // gl_LastFragColorARM, the EXT one gl_LastFragData or an inout output.
    bool shaderFramebufferFetchARM = false;
    bool shaderFramebufferFetchEXT = false;
    bool standardDerivatives = false;
    // The EXT form adds names such as texture2DLodEXT, while the ARB form allows texture2DLod in
    // fragment shaders.
    bool shaderTextureLodEXT = false;
    bool shaderTextureLodARB = false;
    bool textureBorderClamp = false;
    bool drawInstancedARB = false;
    bool drawInstancedEXT = false;
    bool clipDistanceAPPLE = false;
    bool clipCullDistanceEXT = false;
    bool multiviewOVR = false;
    bool multiview2OVR = false;
    bool multiviewMultisampledOVR = false;
    bool timerQueryARB = false;
    bool disjointTimerQueryEXT = false;
    bool timerQueriesSupported = false;
    bool timestampsSupported = false;
    bool texStorage2DSupported = false;
    bool texStorage3DSupported = false;
    bool texStorageSupported = false;
    bool framebufferTextureLayerSupported = false;
    bool multiviewSupported = false;
    bool instancedDrawingSupported = false;
    bool clipDistanceSupported = false;
    bool framebufferFetchSupported = false;
    bool texture3DAndArrays = false;
    bool renderTargetMipmaps = false;
    bool depthStencilTextures = false;
    // A limit of zero means not yet filled in, not a measured value.
    std::int32_t maxTextureImageUnits = 0;
    std::int32_t maxTextureSize = 0;
    std::int32_t maxArrayTextureLayers = 0;
    std::int32_t maxVertexUniformVectors = 0;
    std::int32_t maxFragmentUniformVectors = 0;
    std::int32_t maxColorAttachments = 0;
    // Tells a default-built profile from a filled one whose features happen to be absent.
    bool filled = false;
};

}  // namespace BV
