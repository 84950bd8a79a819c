/*
 * Maps each shader constant's enumerator to its text, handed out as a pooled string. The
 * enumerator's value is an index into a fixed table of texts, and a second array of the same
 * length holds the pooled form of each. That second array is filled once, on the first valid
 * request, and every later lookup is a range check and an array access.
 */
#include "Src/Diorel/Rendering/ShaderConsts.h"

#include "Src/Common/ExceptionBase.h"

#include <array>

namespace BV::Diorel::Rendering {

namespace {

// The order must follow ShaderConsts::Name: value 0 yields "vl_ModelViewProjectionMatrix" and
// value 2 yields "vl_ViewProjectionMatrix". A new name therefore goes to the same position in both
// lists. The length comes from Name::Count, so one text too many does not compile, but one too few
// compiles and leaves a null pointer at the end, and a text in the wrong place shifts or swaps
// names without any error.
constexpr std::array<const char*, static_cast<std::size_t>(ShaderConsts::Name::Count)> TEXTS = {
    "vl_ModelViewProjectionMatrix",
    "vl_ModelViewProjectionMatrixInverse",
    "vl_ViewProjectionMatrix",
    "vl_ViewProjectionMatrixInverse",
    "vl_ModelViewMatrix",
    "vl_ModelViewMatrixInverse",
    "vl_ProjectionMatrix",
    "vl_ProjectionMatrixInverse",
    "vl_ViewMatrix",
    "vl_ViewMatrixInverse",
    "vl_ViewNormalMatrix",
    "vl_ViewNormalMatrixInverse",
    "vl_ModelViewProjectionMatrixArray",
    "vl_ModelViewProjectionMatrixInverseArray",
    "vl_ViewProjectionMatrixArray",
    "vl_ViewProjectionMatrixInverseArray",
    "vl_ModelViewMatrixArray",
    "vl_ModelViewMatrixInverseArray",
    "vl_ProjectionMatrixArray",
    "vl_ProjectionMatrixInverseArray",
    "vl_ViewMatrixArray",
    "vl_ViewMatrixInverseArray",
    "vl_ViewNormalMatrixArray",
    "vl_ViewNormalMatrixInverseArray",
    "vl_ModelMatrix",
    "vl_ModelMatrixInverse",
    "vl_NormalMatrix",
    "vl_NormalMatrixInverse",
    "vl_StereoClipPlanes",
    "vl_PointLightsCount",
    "vl_PointLights",
    "vl_DirectionalLightsCount",
    "vl_DirectionalLights",
    "vl_AmbientLightsCount",
    "vl_AmbientLights",
    "vl_AmbientLightMode",
    "vl_AmbientLightMode_Constant",
    "vl_AmbientLightMode_SphericalHarmonics",
    "vl_AmbientLightMode_EnvironmentMap",
    "-1",
    "vl_EnvLightMode",
    "vl_EnvmapDiffuse",
    "vl_EnvmapSpecular",
    "vl_EnvmapRotation",
    "vl_EnvmapExposure",
    "vl_HasDiffuseEnvmap",
    "vl_Sh",
    "vl_ShIntensity",
    "vl_Camera",
    "vl_Time",
    "vl_SkinBones",
    "vl_SkinBonesCount",
    "vl_VertexBlending",
    "vl_VertexBlendingUseNormals",
    "vl_ExporterVersion",
    "vl_IsEditor",
    "vl_ScreenSpace",
    "vl_RenderingSpace",
    "vl_ProjectiveShadowsCaster",
    "vl_ProjectiveShadowsReceiver",
    "vl_DepthBufferMode",
    "vl_BlendEnabled",
    "vl_BlendMode",
    "vl_BlendMode_Disabled",
    "vl_BlendMode_Normal",
    "vl_BlendMode_Multiply",
    "vl_BlendMode_Add",
    "vl_BlendMode_Screen",
    "vl_BlendMode_PremultipliedAlpha",
    "vl_BlendMode_AlphaToCoverage",
    "vl_BlendMode_MultiplyOriginal",
    "vl_BlendMode_AddWithAlphaFactor",
    "vl_BlendMode_Min",
    "vl_BlendMode_Max",
    "vl_BlendMode_AlphaTest",
    "vl_BlendMode_ColoredGlass",
    "vl_BlendMode_Software",
    "vl_BlendMode_PremultipliedAlphaHardware",
    "vl_BlendMode_Hardware",
    "VL_RENDERING_SPACE_OBJECT",
    "VL_RENDERING_SPACE_WORLD",
    "VL_RENDERING_SPACE_SCREEN",
    "VL_RENDERING_SPACE_SCREEN_MV",
    "VL_GLES_VERSION",
    "VL_DEVICE_CLASS",
    "VL_DEVICE_CLASS_A",
    "VL_DEVICE_CLASS_B",
    "VL_DEVICE_CLASS_C",
    "VL_DEVICE_CLASS_D",
    "SOFTWARE_WRAP_MODE_DISABLED",
    "SOFTWARE_WRAP_MODE_CLAMP_TO_EDGE",
    "SOFTWARE_WRAP_MODE_REPEAT",
    "SOFTWARE_WRAP_MODE_MIRRORED_REPEAT",
    "SOFTWARE_WRAP_MODE_CLAMP_TO_BORDER",
    "VL_DEPTH_BUFFER_MODE_REGULAR",
    "VL_DEPTH_BUFFER_MODE_LOGARITHMIC",
    "vl_MaxVaryingVec4",
    "vl_MaxVertexTextureImageUnits",
    "vl_MaxTextureImageUnits",
    "vl_FramebufferFetch",
    "ENABLE_STIPPLE_PATTERN_TEST",
    "vl_UseFramebufferFetchMarker",
    "vl_CoreVersion",
    "vl_GeometryInfo",
    "vl_EnableInstancingFallback",
    "vl_FallbackInstanceID",
    "vl_FragDataCount",
    "_VL_LAST_INJECTED_DEFINE",
};

// The static local is initialized by the first caller, and the language makes concurrent first
// callers wait until it is complete. The array is never changed afterwards, so references into it
// stay valid until static objects are destroyed.
const std::array<PooledString, TEXTS.size()>& pooledNames() {
    static const auto names = [] {
        std::array<PooledString, TEXTS.size()> result;
        for (std::size_t i = 0; i < TEXTS.size(); ++i)
            result[i] = PooledString(TEXTS[i]);
        return result;
    }();
    return names;
}

}  // namespace

const PooledString& ShaderConsts::getName(Name name) {
    const auto index = static_cast<std::size_t>(name);
    // Name::Count equals the table size and is rejected too. The check comes first, so a bad value
    // never indexes the array.
    if (index >= TEXTS.size())
        throw Exception("unknown shader constant");
    return pooledNames()[index];
}

// Goes through getName, so an out-of-range value throws the same exception here.
const std::string& ShaderConsts::getNameStr(Name name) { return getName(name).str(); }

}  // namespace BV::Diorel::Rendering
