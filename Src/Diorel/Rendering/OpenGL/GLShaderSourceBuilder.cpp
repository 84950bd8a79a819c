/*
 * Joins a version line, feature macros, a header of defines, the source body and a vertex main
 * wrapper into one GLSL text. The static process overloads read the source's own version line,
 * decide whether the source can stay shared or must be copied, and pass it to the member process,
 * which does the joining. Edits for stereo and ES 3.00 are made only in an owned copy and keep its
 * length, so offsets taken before an edit still hold after it. The device part of the header is
 * built once and reused, while the part that depends on the key is written anew for each text.
 * Bundled sources come in through buildFixed, which always owns its text.
 */
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"

#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/ShaderUtils.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <cctype>

namespace BV::Diorel::Rendering {

namespace {

using Name = ShaderConsts::Name;

constexpr std::string_view VERSION_PREFIX = "#version ";
// Indexed by the numeric value of GLShaderVersion, so the order must follow that enum. Entry 0 is
// also a prefix of entry 3, which matters wherever a source is matched against these lines.
constexpr std::string_view VERSION_LINES[] = {"#version 100", "#version 120", "#version 300 es",
                                              "#version 100 vl_convert_to 300 es"};

constexpr const char* CONTAINER_REFUSAL =
    "Caught invalid shader source container type. For converting sources to version 300 es or stereo support, "
    "shader sources must be passed as copies. Conversions imply modification of sources, which in case of passed "
    "references will lead to shader cache corruption.";
constexpr const char* ES3_REFUSAL =
    "Caught shader version incompatible with shader capabilities. Current device does not support ES 3.0 shader "
    "profile.";

const std::string& name(Name value) { return ShaderConsts::getNameStr(value); }

void define(std::string& out, std::string_view defineName) {
    out += "#define ";
    out += defineName;
    out += '\n';
}

// Picks the text form at compile time: string-like values are pasted unquoted, floating-point
// values go through NumberText::fixed, and the rest through std::to_string. An enum has to be cast
// to an integer by the caller, and a bool would come out as 1 or 0, not as true or false.
template <class Value>
void define(std::string& out, std::string_view defineName, const Value& value) {
    out += "#define ";
    out += defineName;
    out += ' ';
    if constexpr (std::is_convertible_v<Value, std::string_view>)
        out += std::string_view(value);
    else if constexpr (std::is_floating_point_v<Value>)
        out += NumberText::fixed(value);
    else
        out += std::to_string(value);
    out += '\n';
}

// Holds the defines that don't depend on the key. The numbered names give shaders constants to
// compare with, because generateHeader writes the wrap modes, depth buffer mode and light modes of
// a key as bare integers.
std::string buildStaticHeader(const GLShaderProfile& profile) {
    std::string out;
    define(out, name(Name::GlesVersion), profile.version);
    define(out, name(Name::DeviceClassA), 0);
    define(out, name(Name::DeviceClassB), 1);
    define(out, name(Name::DeviceClassC), 2);
    define(out, name(Name::DeviceClassD), 3);
    define(out, name(Name::SoftwareWrapModeDisabled), -1);
    define(out, name(Name::SoftwareWrapModeClampToEdge), 0);
    define(out, name(Name::SoftwareWrapModeRepeat), 1);
    define(out, name(Name::SoftwareWrapModeMirroredRepeat), 2);
    define(out, name(Name::SoftwareWrapModeClampToBorder), 3);
    define(out, name(Name::DepthBufferModeRegular), 0);
    define(out, name(Name::DepthBufferModeLogarithmic), 1);
    const OpenGL::OpenGLCaps* caps = OpenGL::caps();
    define(out, name(Name::MaxVaryingVec4), caps->maxVaryingVectors);
    define(out, name(Name::MaxVertexTextureImageUnits), caps->maxVertexTextureImageUnits);
    define(out, name(Name::MaxTextureImageUnits), caps->maxTextureImageUnits);
    define(out, name(Name::CoreVersion), Environment::coreVersion());
    define(out, name(Name::IsEditor), 0);
    define(out, name(Name::AmbientLightModeConstant), 1);
    define(out, name(Name::AmbientLightModeSphericalHarmonics), 2);
    define(out, name(Name::AmbientLightModeEnvironmentMap), 3);
    const int deviceClass = Environment::deviceClass();
    // The value written is another macro's name, not a number: class 2 selects the name two places
    // after DeviceClassA, whose macro was defined above as 2. This relies on the four class names
    // being consecutive in Name. A class outside 0 to 3 leaves the macro undefined.
    if (deviceClass >= 0 && deviceClass <= 3)
        define(out, name(Name::DeviceClass),
               name(static_cast<Name>(static_cast<int>(Name::DeviceClassA) + deviceClass)));
    if (profile.reportFramebufferFetchUsage)
        define(out, name(Name::UseFramebufferFetchMarker), "true");
    return out;
}

// The text is built on the first call, from that call's profile, and kept for the life of the
// process, so the caps and the device class are read once. Callers must copy it before appending.
const std::string& staticHeader(const GLShaderProfile& profile) {
    static const std::string header = buildStaticHeader(profile);
    return header;
}

const std::string& renderingSpaceBlock() {
    static const std::string block = [] {
        std::string out;
        define(out, name(Name::RenderingSpaceObject), 1);
        define(out, name(Name::RenderingSpaceWorld), 2);
        define(out, name(Name::RenderingSpaceScreen), 3);
        define(out, name(Name::RenderingSpaceScreenMv), 4);
        return out;
    }();
    return block;
}

// Mode 6 has no case because generateHeader handles it earlier as blending disabled. A null result
// tells the caller that the number is unknown.
const char* blendModeDefine(int mode) {
    switch (mode) {
        case 0: return "vl_BlendMode_Normal";
        case 1: return "vl_BlendMode_Multiply";
        case 2: return "vl_BlendMode_Add";
        case 3: return "vl_BlendMode_Screen";
        case 4: return "vl_BlendMode_PremultipliedAlpha";
        case 5: return "vl_BlendMode_AlphaToCoverage";
        case 7: return "vl_BlendMode_AddWithAlphaFactor";
        case 8: return "vl_BlendMode_AlphaTest";
        case 9: return "vl_BlendMode_ColoredGlass";
        case 10: return "vl_BlendMode_MultiplyOriginal";
        case 11: return "vl_BlendMode_Min";
        case 12: return "vl_BlendMode_Max";
        case 13: return "vl_BlendMode_Software";
        case 14: return "vl_BlendMode_PremultipliedAlphaHardware";
        case 15: return "vl_BlendMode_Hardware";
        default: return nullptr;
    }
}

// Replaces every non-overlapping occurrence in [begin, end) by a text of the same length.
void replaceSameLength(std::string& text, std::string_view what, std::string_view with, std::size_t begin = 0,
                       std::size_t end = std::string::npos) {
    end = std::min(end, text.size());
    // The search resumes after the matched text, so a replacement is not scanned again. Exactly
    // with.size() characters are overwritten: a shorter replacement leaves the tail of the match
    // in place, and a longer one would run over the text behind it. The end bound is compared with
    // the start of a match, not with its last character.
    for (std::size_t at = text.find(what, begin); at != std::string::npos && at < end;
         at = text.find(what, at + what.size()))
        text.replace(at, with.size(), with);
}

// Newlines are excluded so that a scan over blanks stays on its line. The cast is needed because
// std::isspace is undefined for negative char values.
bool isBlank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)); }

// "gl_Position = expr;" on one line becomes "vlOutPos( expr);//" and keeps its length.
void rewritePositionAssignments(std::string& text) {
    constexpr std::string_view POSITION = "gl_Position";
    constexpr std::string_view CALL = "vlOutPos(";
    constexpr std::string_view CLOSE = ");//";
    std::size_t at = text.find(POSITION);
    while (at != std::string::npos) {
        std::size_t cursor = at + POSITION.size();
        while (cursor < text.size() && isBlank(text[cursor]))
            ++cursor;
        std::size_t next = at + POSITION.size();
        // Only a name followed directly by '=' after optional blanks is taken, so a member access
        // such as gl_Position.z is left as it is.
        if (cursor < text.size() && text[cursor] == '=') {
            const std::size_t expressionBegin = cursor + 1;
            std::size_t semicolon = expressionBegin;
            // Stopping at the newline leaves an assignment that spans several lines unchanged; the
            // search then goes on just after the name.
            while (semicolon < text.size() && text[semicolon] != ';' && text[semicolon] != '\n')
                ++semicolon;
            if (semicolon < text.size() && text[semicolon] == ';') {
                const std::string expression = text.substr(expressionBegin, semicolon - expressionBegin);
                std::string replacement;
                replacement.reserve(CALL.size() + expression.size() + CLOSE.size());
                replacement.append(CALL).append(expression).append(CLOSE);
                // With one blank before '=', the replacement is one character shorter than the
                // statement: "gl_Position = p;" has 16 characters and "vlOutPos( p);//" has 15.
                // The old semicolon stays behind the "//" and is commented out. More blanks leave
                // more such characters, and with none the lengths are equal. The total size never
                // changes, so semicolon is still a valid position for the next search.
                text.replace(at, replacement.size(), replacement);
                next = semicolon + 1;
            }
        }
        at = text.find(POSITION, next);
    }
}

Resources::ShaderAcquireArgs defaultKey(const PooledStringSet& defines, std::uint32_t bones) {
    return GLShaderSourceBuilder::makeDefaultShaderAcquireArgs(defines, bones);
}

}  // namespace

// Adds a main function only if GLES20STD_VS and VERTEX_SHADER are defined and
// VL_USE_USER_DEFINED_VS_MAIN is not. The generated main loads the attributes, runs vl_VSMain and
// passes the vertex to vl_ProcessVertex, in that order.
const std::string_view GLShaderSourceBuilder::VERTEX_MAIN_WRAPPER =
    "        #ifdef GLES20STD_VS\n"
    "        #ifdef VERTEX_SHADER\n"
    "        #ifndef VL_USE_USER_DEFINED_VS_MAIN\n"
    "        void main(void) {\n"
    "            vl_Vertex_t v = vl_LoadVertexAttributes();\n"
    "            vl_VSMain(v);\n"
    "            vl_ProcessVertex(v);\n"
    "        }\n"
    "        #endif // #ifndef VL_USE_USER_DEFINED_VS_MAIN\n"
    "        #endif // VERTEX_SHADER\n"
    "        #endif // GLES20STD_VS\n"
    "    ";

// Stops compilation through #error when the source still defines VL_RENDERING_SPACE_MODEL. It must
// follow the body, since the preprocessor sees only macros defined before the check.
const std::string_view GLShaderSourceBuilder::DEPRECATED_SHADER_GUARD =
    "        #ifdef VL_RENDERING_SPACE_MODEL\n"
    "        #error You are using a deprecated shader! Please update your materials to use the shader from the "
    "latest presets!\n"
    "        #endif\n"
    "    ";

// The longest line is tested first: "#version 100 vl_convert_to 300 es" also starts with "#version
// 100" and would otherwise be taken for plain version 100. The directive must be at the very first
// character; a source with a blank or comment before it counts as Unspecified.
GLShaderVersion GLShaderSourceBuilder::inferVersionFromSource(std::string_view source) {
    if (source.starts_with(VERSION_LINES[3]))
        return GLShaderVersion::Version100ConvertTo300es;
    if (source.starts_with(VERSION_LINES[0]))
        return GLShaderVersion::Version100;
    if (source.starts_with(VERSION_LINES[2]))
        return GLShaderVersion::Version300es;
    if (source.starts_with(VERSION_LINES[1]))
        return GLShaderVersion::Version120;
    if (source.starts_with(VERSION_PREFIX))
        fail("Caught unexpected shader version.");
    return GLShaderVersion::Unspecified;
}

std::string_view GLShaderSourceBuilder::removeVersionString(std::string_view source) {
    // Texts without a version line leave here, since their version, Unspecified, has the value 4
    // and no entry in the four-line table.
    if (!source.starts_with(VERSION_PREFIX))
        return source;
    const auto version = static_cast<std::size_t>(inferVersionFromSource(source));
    // Throws std::out_of_range when nothing follows the version line.
    return source.substr(VERSION_LINES[version].size() + 1);
}

// Walks from each occurrence of the name to the next ';' or '{'. A semicolon means a prototype or
// a call, so the search moves past it; a brace is taken as the start of the body. For
// "f();f(){a{}}" and start 0, the first f ends at the semicolon at 3, the second opens at 7, and
// the result is (7, 11). If nothing is found or the braces don't close, it logs an error and
// returns nullopt.
std::optional<std::pair<std::size_t, std::size_t>> GLShaderSourceBuilder::findFunctionRange(std::string_view text,
                                                                                            std::string_view function,
                                                                                            std::size_t start) {
    std::size_t at = text.find(function, start);
    while (at != std::string_view::npos) {
        std::size_t cursor = at + function.size();
        for (; cursor < text.size(); ++cursor) {
            if (text[cursor] == ';' || text[cursor] == '{')
                break;
        }
        if (cursor >= text.size()) {
            BV_LOG_ERROR("GLShaderSourceBuilder: \"%.*s\", no bracket found.\n", static_cast<int>(function.size()),
                         function.data());
            return std::nullopt;
        }
        if (text[cursor] == ';') {
            at = text.find(function, cursor + 1);
            continue;
        }
        const std::size_t open = cursor;
        int depth = 0;
        // The scan restarts on the opening brace itself, so depth becomes 1 at once and reaches 0
        // only at its matching brace.
        for (; cursor < text.size(); ++cursor) {
            if (text[cursor] == '{')
                ++depth;
            else if (text[cursor] == '}' && --depth == 0)
                return std::make_pair(open, cursor);
        }
        BV_LOG_ERROR("GLShaderSourceBuilder: \"%.*s\", no end bracket found.\n", static_cast<int>(function.size()),
                     function.data());
        return std::nullopt;
    }
    BV_LOG_ERROR("GLShaderSourceBuilder: \"%.*s\", no bracket found.\n", static_cast<int>(function.size()),
                 function.data());
    return std::nullopt;
}

Resources::ShaderAcquireArgs GLShaderSourceBuilder::makeDefaultShaderAcquireArgs(const DefineSet& defines,
                                                                                 std::uint32_t skinBonesCount) {
    Resources::ShaderAcquireArgs key(defines, skinBonesCount);
    key.blendMode = Primitives::BlendMode::Disabled;
    key.renderingSpace = Primitives::RenderingSpace::ObjectSpace;
    key.fragDataCount = 1;
    // The hash is refreshed last, after the fields above have been set; a field changed later
    // needs another updateHash call.
    key.updateHash();
    return key;
}

// Starts from a copy of the shared device header and appends what the key asks for. Most optional
// features are left out entirely when off, so a shader can test them with #ifdef. key.defines is
// dereferenced unchecked and must not be null.
std::string GLShaderSourceBuilder::generateHeader(const Resources::ShaderAcquireArgs& key) const {
    std::string out(staticHeader(profile_));
    out.reserve(out.size() + 1024);
    define(out, name(Name::ExporterVersion), key.exporterVersion);
    // The same threshold decides in process whether the deprecated shader guard is added: version
    // 73 gets neither block, version 74 gets both.
    if (key.exporterVersion > 73)
        out += renderingSpaceBlock();
    for (const PooledString& text : *key.defines) {
        std::string_view view = text.view();
        // One trailing comma is dropped, so "FOO," gives "#define FOO". The rest is pasted as it
        // stands, which lets an entry carry a value: "N 4" defines N as 4.
        if (!view.empty() && view.back() == ',')
            view.remove_suffix(1);
        define(out, view);
    }
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    // Each sampler gets five macros with its uniform name as suffix, for example
    // VL_USE_UV_TRANSFORM_tex for a uniform named tex. All five are written even when the feature
    // is off, with false or the wrap mode's number as the value.
    for (const auto& sampler : *key.samplerDescriptors) {
        const std::string& uniform = sampler.uniformName.str();
        define(out, "VL_USE_UV_TRANSFORM_" + uniform, flag(sampler.useUVTransform));
        define(out, "VL_SOFTWARE_WRAP_MODE_U_" + uniform, static_cast<int>(sampler.wrapModeU));
        define(out, "VL_SOFTWARE_WRAP_MODE_V_" + uniform, static_cast<int>(sampler.wrapModeV));
        define(out, "VL_USE_UV_MIN_MAX_" + uniform, flag(sampler.useUVMinMax));
        define(out, "VL_USE_CLAMP_TO_BORDER_" + uniform, flag(sampler.useClampToBorder));
    }
    if (key.blendShapesMode != BlendShapesMode::None) {
        define(out, name(Name::VertexBlending));
        if (key.blendShapesMode == BlendShapesMode::PositionsAndNormals)
            define(out, name(Name::VertexBlendingUseNormals));
    }
    define(out, name(Name::RenderingSpace), static_cast<int>(key.renderingSpace));
    define(out, name(Name::DepthBufferMode), static_cast<int>(key.depthBufferMode));
    if (key.renderingSpace == Primitives::RenderingSpace::ScreenSpace)
        define(out, name(Name::ScreenSpace));
    if (key.shadowMode == ShadowMode::Receiver)
        define(out, name(Name::ProjectiveShadowsReceiver));
    else if (key.shadowMode == ShadowMode::Caster)
        define(out, name(Name::ProjectiveShadowsCaster));
    if (key.directionalLightCount != 0)
        define(out, name(Name::DirectionalLightsCount), key.directionalLightCount);
    if (key.pointLightCount != 0)
        define(out, name(Name::PointLightsCount), key.pointLightCount);
    // The last light whose mode is 2 or 3, spherical harmonics or environment map, decides this
    // value: modes 3, 1, 2 give 2. It stays -1 when there is no such light, and the macro is
    // written in either case.
    int environmentMode = -1;
    if (key.ambientLightModeCount != 0) {
        define(out, name(Name::AmbientLightsCount), key.ambientLightModeCount);
        // The index becomes part of the macro name, so two lights give names ending in 0 and 1.
        // The count must not exceed the entries held in ambientLightModes.
        for (std::uint64_t i = 0; i < key.ambientLightModeCount; ++i) {
            const int mode = static_cast<int>(key.ambientLightModes[i]);
            define(out, name(Name::AmbientLightMode) + std::to_string(i), mode);
            if (mode == 2 || mode == 3)
                environmentMode = mode;
        }
    }
    define(out, name(Name::EnvLightMode), environmentMode);
    if (key.hasDiffuseEnvmap)
        define(out, name(Name::HasDiffuseEnvmap));
    if (key.skinBonesCount != 0)
        define(out, name(Name::SkinBonesCount), key.skinBonesCount);
    // Both the key's permission and the device's support are required, so a key that allows
    // framebuffer fetch still works on a device without it.
    if (key.canUseFramebufferfetch && profile_.framebufferFetchSupported)
        define(out, name(Name::FramebufferFetch));
    if (key.enableStippleTest)
        define(out, name(Name::EnableStipplePatternTest));
    if (key.enableInstancingFallback)
        define(out, name(Name::EnableInstancingFallback));
    // A count of 0 or 1 writes nothing, so the macro appears only for multiple outputs.
    if (key.fragDataCount > 1)
        define(out, name(Name::FragDataCount), key.fragDataCount);
    const int blendMode = static_cast<int>(key.blendMode);
    // Mode 6 gets a single macro. Other modes get the enable macro, the number and a macro named
    // after the mode; mode 2, for instance, adds vl_BlendMode_Add.
    if (blendMode == 6) {
        define(out, name(Name::BlendModeDisabled));
    } else {
        define(out, name(Name::BlendEnabled));
        define(out, name(Name::BlendMode), blendMode);
        if (const char* modeDefine = blendModeDefine(blendMode))
            define(out, modeDefine);
        else
            mAssert(false, "unknown blendmode");
    }
    // Marks the end of the injected block, so new defines belong above it.
    define(out, name(Name::LastInjectedDefine));
    return out;
}

void GLShaderSourceBuilder::rewriteForStereo(std::string& body, bool clipDistances) {
    (void)clipDistances;
    constexpr std::string_view SCREEN_SAMPLE = "texture2D(vl_ScreenTexture,";
    // Calls inside sampleScreenTexture must be rewritten before the general pass below, which
    // would otherwise turn them into vl_SampleScreenTexture as well. A source without that
    // function logs an error from the lookup and carries on.
    if (const auto range = findFunctionRange(body, "sampleScreenTexture", 0))
        replaceSameLength(body, SCREEN_SAMPLE, "vl_SampleMapScreenTexture( ", range->first, range->second);
    // Catches the calls that remain. The replacement drops the texture argument and fills the gap
    // with blanks: "texture2D(vl_ScreenTexture,uv)" becomes "vl_SampleScreenTexture(    uv)".
    if (body.size() >= SCREEN_SAMPLE.size())
        replaceSameLength(body, SCREEN_SAMPLE, "vl_SampleScreenTexture(    ");
    if (body.size() >= 11)
        rewritePositionAssignments(body);
}

std::string GLShaderSourceBuilder::process(const Resources::ShaderAcquireArgs& key, GLShaderVersion version) {
    // From here index selects the version line to write, whatever the source said. Outside ES it
    // is 1, version 120, for each requested version; on ES a source without a version line is
    // treated as version 100.
    auto index = static_cast<std::uint32_t>(version);
    if (profile_.isES) {
        if (version == GLShaderVersion::Unspecified)
            index = 0;
    } else {
        index = 1;
    }
    const bool stereo = key.enableStereo;
    // A shared text can't be edited, so conversion and stereo are refused before any work is done.
    // Outside ES, index is 1 and a request to convert passes this check when stereo is off.
    if (container_.type() == StrongSourceContainer::Shared && (index == 3 || stereo))
        throw Exception(CONTAINER_REFUSAL);
    const std::string header = generateHeader(key);
    const std::string_view source = container_.source();
    // Kept as an offset rather than a view because it is applied to the owned text again after
    // edits. It is 13 for a source starting with "#version 100" and a newline, and 0 without a
    // version line.
    const std::size_t bodyOffset = source.size() - removeVersionString(source).size();
    // ES versions are compared as thousands, so 3000 is the lowest that passes.
    if ((index == 2 || index == 3) && (!profile_.isES || profile_.version <= 2999))
        throw Exception(std::string(ES3_REFUSAL) + " The conversion is not possible.");
    if (index > 3)
        fail("Caught invalid version index.");
    const bool converting = version == GLShaderVersion::Version100ConvertTo300es && profile_.isES;

    std::string_view body = source.substr(bodyOffset);
    if (container_.type() == StrongSourceContainer::Owned) {
        std::string& text = container_.ownedText();
        const auto bodySize = text.size() - bodyOffset;
        // Frees the name main in the body. The wrapper is appended later and keeps its own "void
        // main".
        if (stereo && !profile_.clipDistanceSupported && bodySize >= 9)
            replaceSameLength(text, "void main", "void MAIN", bodyOffset);
        // GLSL ES 3.00 has textureLod built in, so code guarded by this extension is switched on.
        // Only the first six characters are overwritten: "#ifdef GL_EXT_shader_texture_lod"
        // becomes "#if 1//GL_EXT_shader_texture_lod", with the old name commented out.
        if (converting && bodySize >= 31)
            replaceSameLength(text, "ifdef GL_EXT_shader_texture_lod", "if 1//", bodyOffset);
        // This form is padded with blanks instead of "//", because the condition may go on after
        // it, as in "defined(GL_EXT_shader_texture_lod) && X".
        if (converting && bodySize >= 34)
            replaceSameLength(text, "defined(GL_EXT_shader_texture_lod)", "1                                 ",
                              bodyOffset);
        if (stereo) {
            // Works on a copy of the body alone, so the version line is not searched. The size
            // comes back unchanged and the text fits exactly into its old place.
            std::string rewritten = text.substr(bodyOffset);
            rewriteForStereo(rewritten, profile_.clipDistanceSupported);
            text.replace(bodyOffset, rewritten.size(), rewritten);
        }
        body = std::string_view(text).substr(bodyOffset);
    }

    std::string out;
    out.reserve(body.size() + header.size() + VERTEX_MAIN_WRAPPER.size() + DEPRECATED_SHADER_GUARD.size() + 256);
    // GLSL requires #version before anything but blanks and comments, so this must be the first
    // text written. The feature macros follow ahead of the header and body, where both can test
    // them.
    if (index == 2 || converting) {
        out += "#version 300 es\n#define vl_EnableFeatureLevelES3 1\n";
    } else {
        out += index == 0 ? "#version 100" : "#version 120";
        out += "\n#define vl_EnableFeatureLevelES2 1\n";
    }
    if (converting)
        out += "#define vl_GLSL300ConverterUsed 1\n";
    if (stereo) {
        out += "#define vl_EnableInstancing 1\n#define vl_EnableInstancedClippedStereoRendering 1\n";
        if (profile_.clipDistanceSupported)
            out += "#define vl_EnableStereoClipDistance 1\n";
    }
    out += header;
    // The separate newlines matter when the body doesn't end in one: its last line would otherwise
    // swallow the wrapper's first #ifdef.
    out += '\n';
    out += body;
    out += '\n';
    out += VERTEX_MAIN_WRAPPER;
    out += '\n';
    if (key.exporterVersion > 73) {
        out += DEPRECATED_SHADER_GUARD;
        out += '\n';
    }
    return out;
}

std::string GLShaderSourceBuilder::process(const Resources::ShaderAcquireArgs& key) {
    return process(key, inferVersionFromSource(container_.source()));
}

std::string GLShaderSourceBuilder::process() {
    const auto key = defaultKey(Resources::ShaderAcquireArgs::emptyDefines, 0);
    return process(key);
}

std::string GLShaderSourceBuilder::process(const Resources::ShaderAcquireArgs& key,
                                           const std::shared_ptr<const std::string>& source) {
    return process(GLRenderContext::getCurrent()->getShaderProfile(), key, source);
}

// Picks the cheapest container that works: the shared source when no edit is needed, a copy for
// stereo or ES 3.00 conversion. The source pointer must not be null.
std::string GLShaderSourceBuilder::process(const GLShaderProfile& profile, const Resources::ShaderAcquireArgs& key,
                                           const std::shared_ptr<const std::string>& source) {
    const GLShaderVersion version = inferVersionFromSource(*source);
    const bool es3 = profile.isES && profile.version >= 3000;
    if (key.enableStereo) {
        GLShaderSourceBuilder owned(profile, std::string(*source));
        // On ES 3.0 or later, each stereo source is converted, even one marked version 100. An
        // older ES profile keeps the inferred version. Outside ES the requested conversion has no
        // effect, since the member process writes version 120 there.
        return owned.process(key, profile.isES && !es3 ? version : GLShaderVersion::Version100ConvertTo300es);
    }
    switch (version) {
        case GLShaderVersion::Version300es:
            if (!profile.isES)
                return GLShaderSourceBuilder(profile, source).process(key, GLShaderVersion::Version120);
            if (!es3)
                throw Exception(ES3_REFUSAL);
            return GLShaderSourceBuilder(profile, source).process(key, GLShaderVersion::Version300es);
        case GLShaderVersion::Version100ConvertTo300es:
            if (es3)
                return GLShaderSourceBuilder(profile, std::string(*source)).process(key, version);
            // Without ES 3.0 a convertible source falls back to its plain version 100 or 120 form,
            // which needs no edits and can stay shared.
            return GLShaderSourceBuilder(profile, source)
                .process(key, profile.isES ? GLShaderVersion::Version100 : GLShaderVersion::Version120);
        default: return GLShaderSourceBuilder(profile, source).process(key, version);
    }
}

namespace {
// The engine's own sources ship as plain files; the device shaders of "/shaders/common/" are
// stored enciphered, and the resource cryptor reads them.
constexpr IO::FileOptions PLAIN = IO::FileOptions::FromBundle;
constexpr IO::FileOptions ENCIPHERED = IO::FileOptions::FromBundle | IO::FileOptions::Encrypted;
}  // namespace

// Reads the file and builds it with a default key that carries only the given defines, so stereo
// and lights are not requested here. The member process takes the inferred version as it is: a
// source marked for conversion throws on an ES profile below 3000 instead of falling back to
// version 100.
std::string GLShaderSourceBuilder::buildFixed(const std::string& path, const DefineSet& defines,
                                              IO::FileOptions options) {
    std::string text = ShaderUtils::readShaderFile(IO::File::openRead(path, options));
    // Moving the text in makes the container Owned, which permits conversion in place. The builder
    // holds the profile by reference, so the profile must outlive it.
    GLShaderSourceBuilder builder(GLRenderContext::getCurrent()->getShaderProfile(), std::move(text));
    const auto key = defaultKey(defines, 0);
    return builder.process(key);
}

std::string GLShaderSourceBuilder::createScreenTexture(const DefineSet& defines) {
    return buildFixed("/diorel/screentexture.glsl", defines, PLAIN);
}
std::string GLShaderSourceBuilder::createTextAssemble(const DefineSet& defines) {
    return buildFixed("/diorel/textassemble.glsl", defines, PLAIN);
}
std::string GLShaderSourceBuilder::createRectangleTo2D() {
    return buildFixed("/diorel/rectangleTo2D.glsl", Resources::ShaderAcquireArgs::emptyDefines, PLAIN);
}
std::string GLShaderSourceBuilder::createSharedTextureCopy() {
    return buildFixed("/diorel_metal/screentexture_metal.glsl", Resources::ShaderAcquireArgs::emptyDefines, PLAIN);
}
std::string GLShaderSourceBuilder::createCorvessa(const DefineSet& defines) {
    return buildFixed("/shaders/common/corvessaTransform.glsl", defines, ENCIPHERED);
}
std::string GLShaderSourceBuilder::createPembrin(const DefineSet& defines) {
    return buildFixed("/shaders/common/pembrinTransform.glsl", defines, ENCIPHERED);
}
std::string GLShaderSourceBuilder::createTarnwick(bool undistort, const DefineSet& defines) {
    return buildFixed(
        undistort ? "/shaders/common/tarnwickUndistortion.glsl" : "/shaders/common/tarnwickDistortion.glsl", defines,
        ENCIPHERED);
}
std::string GLShaderSourceBuilder::createSolvane(const DefineSet& defines) {
    return buildFixed("/shaders/common/stereoRotation.glsl", defines, ENCIPHERED);
}
// Format 0 defines FORMAT_NV12 and 1 defines FORMAT_NV21. Another value is not rejected: the
// shader is then built with neither macro.
std::string GLShaderSourceBuilder::createNv212(int format) {
    static const PooledString NV12("FORMAT_NV12");
    static const PooledString NV21("FORMAT_NV21");
    DefineSet defines;
    if (format == 0)
        defines.insert(NV12);
    else if (format == 1)
        defines.insert(NV21);
    return buildFixed("/diorel/nv21toRGB.glsl", defines, PLAIN);
}

}  // namespace BV::Diorel::Rendering
