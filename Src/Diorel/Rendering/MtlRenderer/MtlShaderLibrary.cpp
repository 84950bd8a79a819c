/*
 * Compiles shader source into a Metal library once and derives variants from it by specialising
 * function constants instead of recompiling. The constructor records which constants each entry
 * function declares. A permutation key becomes a set of "NAME value" strings, and a shader is
 * created around that set without touching Metal. When a pipeline is built, the shader passes the
 * set back, possibly extended, and each declared constant is looked up in it by name to specialise
 * vs_main or fs_main.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"

#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShader.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/OpenGL/ShaderUtils.h"
#include "platform/metal/MetalLibrary.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace BV::Diorel::Rendering {

namespace {

using Name = ShaderConsts::Name;
const std::string& nameOf(Name name) { return ShaderConsts::getNameStr(name); }

// Metal failures are logged with the error, then thrown with its text.
[[noreturn]] void metalFailure(const char* message, const std::string& error) {
    BV_LOG_ERROR("%s, error %s\n", message, error.c_str());
    throw Exception(string_format("%s, error:%s", message, error.c_str()));
}

// Marks where a define's value starts. A result of npos means a bare name without a value.
std::size_t lastSeparator(const std::string& text) { return text.find_last_of(" \t"); }

// The name ends at the first blank, so "COUNT 4" gives "COUNT" and a bare define gives its whole
// text.
std::string defineName(const std::string& text) {
    const std::size_t end = text.find_first_of(" \t");
    return end == std::string::npos ? text : text.substr(0, end);
}

// A bare define counts as true, so flags can be inserted by name alone. "X 0" and "X false" are
// false, and something like "X 2" throws instead of being taken as true.
bool boolValue(const std::string& text) {
    const std::size_t at = lastSeparator(text);
    if (at == std::string::npos)
        return true;
    const std::string value = text.substr(at + 1);
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    throw Exception(string_format("only true/false or 0/1 support for bool values %s", text.c_str()));
}

void insert(MtlShaderLibrary::DefineSet& set, const std::string& text) { set.insert(PooledString(text)); }

// The define of each blend mode by value; the names do not follow the enumerators'.
const std::string* blendModeDefine(std::uint32_t mode) {
    // The position in the table is the numeric blend mode, so entries must stay in the order of
    // those values. Mode 2 selects BlendModeAdd.
    static constexpr Name DEFINES[16] = {
        Name::BlendModeNormal,       Name::BlendModeMultiply,           Name::BlendModeAdd,
        Name::BlendModeScreen,       Name::BlendModePremultipliedAlpha, Name::BlendModeAlphaToCoverage,
        Name::BlendModeDisabled,     Name::BlendModeAddWithAlphaFactor, Name::BlendModeAlphaTest,
        Name::BlendModeColoredGlass, Name::BlendModeMultiplyOriginal,   Name::BlendModeMin,
        Name::BlendModeMax,          Name::BlendModeSoftware,           Name::BlendModePremultipliedAlphaHardware,
        Name::BlendModeHardware};
    // A null result means the mode has no define, and the caller then adds none.
    return mode < 16 ? &nameOf(DEFINES[mode]) : nullptr;
}

// Copies the declarations out of the function, so the function itself can be released. A null
// function gives an empty map.
std::map<std::string, MtlShaderLibrary::FunctionConstantInfo> constantsOf(const Mtl::Function* function) {
    std::map<std::string, MtlShaderLibrary::FunctionConstantInfo> result;
    if (!function)
        return result;
    for (const auto& [name, constant] : function->functionConstants())
        result.emplace(name, MtlShaderLibrary::FunctionConstantInfo{constant.required, constant.type,
                                                                    static_cast<std::int32_t>(constant.index)});
    return result;
}

}  // namespace

// Does the expensive work once per source; variants made later share the compiled library. The
// source pointer must not be null. A missing device or a compile error throws, so a constructed
// object holds a usable library.
MtlShaderLibrary::MtlShaderLibrary(const std::shared_ptr<const std::string>& source) {
    const auto start = std::chrono::steady_clock::now();
    MtlContext& context = MtlContext::current();
    // Checked first so that the log names the missing device and not a misleading compile error.
    if (!context.getMtlDevice())
        metalFailure("Failed to create library from src", "no Metal device");
    const std::string assembled = ShaderUtils::assembleSystemIncludes(*source);
    Mtl::Error error;
    library = Mtl::Library::newLibraryWithSource(context.getMtlDevice(), assembled, &error);
    if (!library)
        metalFailure("Failed to create library from src", error.description);
    // The functions are fetched without values just to read their constant declarations, and are
    // dropped at the end of the statement. An entry point that is absent leaves its map empty
    // here; the failure surfaces in prepareFunction.
    vertexFunctionConstants = constantsOf(library->newFunctionWithName("vs_main").get());
    fragmentFunctionConstants = constantsOf(library->newFunctionWithName("fs_main").get());
    context.getStats()->shaderLibraryTime +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

MtlShaderLibrary::~MtlShaderLibrary() = default;

// Built on the first call and shared afterwards. Initialisation of a function-local static is
// thread-safe in C++, and the core version is read that one time.
const MtlShaderLibrary::DefineSet& MtlShaderLibrary::systemDefines() {
    static const DefineSet defines = [] {
        DefineSet set;
        insert(set, nameOf(Name::DeviceClassA) + " 0");
        insert(set, nameOf(Name::DeviceClassB) + " 1");
        insert(set, nameOf(Name::DeviceClassC) + " 2");
        insert(set, nameOf(Name::DeviceClassD) + " 3");
        insert(set, nameOf(Name::MaxVaryingVec4) + " 16");
        insert(set, nameOf(Name::MaxVertexTextureImageUnits) + " 16");
        insert(set, nameOf(Name::MaxTextureImageUnits) + " 16");
        insert(set, nameOf(Name::DepthBufferModeRegular) + " 0");
        insert(set, nameOf(Name::DepthBufferModeLogarithmic) + " 1");
        insert(set, nameOf(Name::IsEditor) + " 0");
        insert(set, nameOf(Name::CoreVersion) + " " + std::to_string(Environment::coreVersion()));
        return set;
    }();
    return defines;
}

// Keys that differ in something the shader can see must give different sets, since the set is all
// a variant knows of its key. Entries are whole strings, so inserting "N 1" and "N 2" leaves both
// in the set rather than replacing the first.
MtlShaderLibrary::DefineSet MtlShaderLibrary::definesOf(const Resources::ShaderAcquireArgs& key) {
    DefineSet set;
    const DefineSet& system = systemDefines();
    // Null defines mean none. The sampler descriptors below have no such fallback and must be
    // present.
    const auto& own = key.defines ? *key.defines : Resources::ShaderAcquireArgs::emptyDefines;
    set.insert(own.begin(), own.end());
    set.insert(system.begin(), system.end());
    const auto flag = [](bool value) { return value ? std::string(" true") : std::string(" false"); };
    // Five defines per sampler, each ending in the uniform's name. For a sampler "map" with a UV
    // transform the first is "VL_USE_UV_TRANSFORM_map true". Off states are written as false and
    // not omitted.
    for (const auto& sampler : *key.samplerDescriptors) {
        const std::string& u = sampler.uniformName.str();
        insert(set, "VL_USE_UV_TRANSFORM_" + u + flag(sampler.useUVTransform));
        insert(set, "VL_SOFTWARE_WRAP_MODE_U_" + u + " " + std::to_string(static_cast<int>(sampler.wrapModeU)));
        insert(set, "VL_SOFTWARE_WRAP_MODE_V_" + u + " " + std::to_string(static_cast<int>(sampler.wrapModeV)));
        insert(set, "VL_USE_UV_MIN_MAX_" + u + flag(sampler.useUVMinMax));
        insert(set, "VL_USE_CLAMP_TO_BORDER_" + u + flag(sampler.useClampToBorder));
    }
    insert(set, nameOf(Name::ExporterVersion) + " " + std::to_string(key.exporterVersion));
    const auto blendShapes = static_cast<std::uint32_t>(key.blendShapesMode);
    // Any mode but 0 turns vertex blending on, and mode 2 adds normals on top, so mode 2 inserts
    // both defines.
    if (blendShapes != 0)
        insert(set, nameOf(Name::VertexBlending));
    if (blendShapes == 2)
        insert(set, nameOf(Name::VertexBlendingUseNormals));
    insert(set, nameOf(Name::RenderingSpace) + " " + std::to_string(static_cast<unsigned>(key.renderingSpace)));
    insert(set, nameOf(Name::DepthBufferMode) + " " + std::to_string(static_cast<unsigned>(key.depthBufferMode)));
    // Space 3 has a flag of its own besides the number inserted above, so shader code can test
    // either.
    if (static_cast<unsigned>(key.renderingSpace) == 3)
        insert(set, nameOf(Name::ScreenSpace));
    if (static_cast<unsigned>(key.shadowMode) == 2)
        insert(set, nameOf(Name::ProjectiveShadowsReceiver));
    else if (static_cast<unsigned>(key.shadowMode) == 1)
        insert(set, nameOf(Name::ProjectiveShadowsCaster));
    // Zero counts are left out. An integer constant without a define is specialised to 0, so the
    // shader still sees the right count.
    if (key.directionalLightCount)
        insert(set, nameOf(Name::DirectionalLightsCount) + " " + std::to_string(key.directionalLightCount));
    if (key.pointLightCount)
        insert(set, nameOf(Name::PointLightsCount) + " " + std::to_string(key.pointLightCount));
    if (key.ambientLightModeCount)
        insert(set, nameOf(Name::AmbientLightsCount) + " " + std::to_string(key.ambientLightModeCount));
    // These three give the shader names for the mode numbers that the loop below writes.
    insert(set, nameOf(Name::AmbientLightModeConstant) + " 1");
    insert(set, nameOf(Name::AmbientLightModeSphericalHarmonics) + " 2");
    insert(set, nameOf(Name::AmbientLightModeEnvironmentMap) + " 3");
    // Ends up as the last mode that is 2 or 3, and stays -1 without one. Modes 2, 1, 3 give 3,
    // while 1, 1 give -1. The loop is bounded by the array as well as by the count, so a count
    // beyond the array's size reads nothing past its end.
    int envMode = -1;
    for (std::uint64_t i = 0; i < key.ambientLightModeCount && i < key.ambientLightModes.size(); ++i) {
        const int mode = static_cast<int>(key.ambientLightModes[i]);
        insert(set, nameOf(Name::AmbientLightMode) + std::to_string(i) + " " + std::to_string(mode));
        if (mode == 2 || mode == 3)
            envMode = mode;
    }
    // The negative case uses the shared spelling from ShaderConsts instead of printing the number.
    insert(set, nameOf(Name::EnvLightMode) + " " + (envMode < 0 ? nameOf(Name::MinusOne) : std::to_string(envMode)));
    if (key.hasDiffuseEnvmap)
        insert(set, nameOf(Name::HasDiffuseEnvmap));
    if (key.skinBonesCount)
        insert(set, nameOf(Name::SkinBonesCount) + " " + std::to_string(key.skinBonesCount));
    if (key.enableStippleTest)
        insert(set, nameOf(Name::EnableStipplePatternTest));
    // The key must allow framebuffer fetch and the current device must support it. The capability
    // is asked for just when the key allows it, so other keys reach this point without needing a
    // context.
    if (key.canUseFramebufferfetch && MtlContext::current().isSupported(MtlContext::Caps::FramebufferFetch))
        insert(set, nameOf(Name::FramebufferFetch));
    // A class outside 0 to 3 has no matching system define, so no define is written for it.
    const int deviceClass = Environment::deviceClass();
    if (deviceClass >= 0 && deviceClass <= 3)
        insert(set, nameOf(Name::DeviceClass) + " " + std::to_string(deviceClass));
    if (const std::string* blend = blendModeDefine(static_cast<std::uint32_t>(key.blendMode)))
        insert(set, *blend);
    return set;
}

std::shared_ptr<INativeShader> MtlShaderLibrary::createShader(const Resources::ShaderAcquireArgs& key) {
    return createShader(definesOf(key));
}

// Uses shared_from_this, so the library itself must already be owned by a shared pointer. The
// shader then keeps the library alive. Each call makes a new shader with an empty pipeline cache.
std::shared_ptr<MtlShader> MtlShaderLibrary::createShader(const DefineSet& defines) {
    return std::make_shared<MtlShader>(shared_from_this(), defines);
}

// Scans linearly because the set is keyed by the whole text, value included, while the caller
// knows just the name. Names must match completely: "COUNT" does not find "COUNT_MAX 4". If
// several entries share a name, the first in the set's order wins.
MtlShaderLibrary::DefineSet::const_iterator MtlShaderLibrary::findConstantDefine(const DefineSet& defines,
                                                                                 const std::string& name) {
    for (auto it = defines.begin(); it != defines.end(); ++it)
        if (defineName(it->str()) == name)
            return it;
    return defines.end();
}

// Gives a value to each constant the function declares, whether or not a define exists: 0 for int
// and false for bool. No constant is therefore left unset when Metal specialises the function.
// Defines that match no constant are ignored here.
Mtl::FunctionConstantValues MtlShaderLibrary::prepareFunctionConstants(const DefineSet& defines, bool vertex) const {
    Mtl::FunctionConstantValues values;
    for (const auto& [name, info] : vertex ? vertexFunctionConstants : fragmentFunctionConstants) {
        const auto define = findConstantDefine(defines, name);
        const bool found = define != defines.end();
        if (info.type == Mtl::DataType::Int) {
            std::int32_t value = 0;
            if (found) {
                const std::string& text = define->str();
                const std::size_t at = lastSeparator(text);
                if (at == std::string::npos)
                    throw Exception(string_format("define \"%s\" cannot be converted to int", text.c_str()));
                // Parsing starts at the blank, which atoi skips: "BONES 24" gives 24. Text that is
                // not a number gives 0 without an error.
                value = std::atoi(text.c_str() + at);
            }
            values.setConstantValue(&value, Mtl::DataType::Int, static_cast<std::uint32_t>(info.index));
        } else if (info.type == Mtl::DataType::Bool) {
            // A missing define means false, and a bare one means true through boolValue.
            const bool value = found && boolValue(define->str());
            values.setConstantValue(&value, Mtl::DataType::Bool, static_cast<std::uint32_t>(info.index));
        } else {
            throw Exception(
                "Function constant type not supported in current implementation, implement you own types if "
                "necessary");
        }
    }
    return values;
}

// Specialises anew on each call and caches nothing; repeated work is avoided by the shader's
// pipeline cache above it. Bad define values throw before Metal is asked, and a Metal error is
// logged and thrown, so the result is not null.
std::shared_ptr<Mtl::Function> MtlShaderLibrary::prepareFunction(const DefineSet& defines, bool vertex) const {
    const Mtl::FunctionConstantValues values = prepareFunctionConstants(defines, vertex);
    Mtl::Error error;
    auto function = library->newFunctionWithName(vertex ? "vs_main" : "fs_main", values, &error);
    if (!function)
        metalFailure(vertex ? "Vertex function compilation error" : "Fragment function compilation error",
                     error.description);
    return function;
}

}  // namespace BV::Diorel::Rendering
