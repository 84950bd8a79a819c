/*
 * Wraps a linked GL program and gives checked access to its attributes and uniforms by name.
 * Construction binds the program and fills two name tables from the driver, and later lookups and
 * locations come from those tables without asking GL again. A uniform record tests type, count and
 * location before a write, and its set methods also skip values equal to the last one recorded.
 * The glUniform calls act on the program in use, so the shader must be bound before any uniform is
 * written.
 */
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <vector>

namespace BV::Diorel::Rendering {

namespace {

// The size includes the terminating null, so GL returns at most 511 characters of a name and cuts
// the rest.
constexpr GLsizei NAME_BUFFER = 512;

template <class T>
bool sameValue(const GLShaderUniform::Value& cached, const T& v) {
    // get_if gives null when the cache holds another alternative. A new record starts as
    // InvalidType, so its first write can never be mistaken for a repeat, not even a write of 0 or
    // false.
    const T* old = std::get_if<T>(&cached);
    return old && *old == v;  // glm and float comparisons: NaN never equals
}

void warnRefused(const GLShaderUniform& uniform, const char* what) {
    BV_LOG_WARNING("[GLShader] refused %s write to a uniform of type %s at location %d\n", what,
                   GLShader::dataTypeName(uniform.type), static_cast<int>(uniform.location));
}

}  // namespace

// The type must match exactly, except that an int is also accepted by samplers, whose value is a
// texture unit number. A bool uniform therefore refuses an int. With an arraySize of 4, counts 0
// to 4 pass and 5 is refused. A negative location means the driver gave the uniform none, so there
// is nowhere to write.
bool GLShaderUniform::accepts(std::uint16_t wanted, std::int32_t count) const {
    if (location < 0)
        return false;
    const bool typeMatches = type == wanted || (wanted == ShaderDataType::Int && ShaderDataType::isTexture(type));
    return typeMatches && count >= 0 && count <= arraySize;
}

// Generates one cached setter per value type. An array base is refused first, because its cache
// slot holds the ArrayType marker and must not be replaced by a value. A repeated value returns
// true without a GL call, since the uniform already holds it as far as this record knows.
#define BV_CACHED_SET(ValueType, code, name, call) \
    bool GLShaderUniform::set(ValueType v) {       \
        if (isArrayBase() || !accepts(code, 1)) {  \
            warnRefused(*this, name);              \
            return false;                          \
        }                                          \
        if (sameValue(value, v))                   \
            return true;                           \
        value = v;                                 \
        call;                                      \
        return true;                               \
    }

// GL has no bool upload call, so the value goes out as the integer 1 or 0, while the cache keeps
// it as a bool.
BV_CACHED_SET(bool, ShaderDataType::Bool, "bool", {
    const GLint i = v ? 1 : 0;
    glUniform1iv(location, 1, &i);
})
BV_CACHED_SET(std::int32_t, ShaderDataType::Int, "int", glUniform1iv(location, 1, &v))
BV_CACHED_SET(float, ShaderDataType::Float, "float", glUniform1fv(location, 1, &v))
BV_CACHED_SET(const glm::vec2&, ShaderDataType::Vec2, "vec2", glUniform2fv(location, 1, glm::value_ptr(v)))
BV_CACHED_SET(const glm::vec3&, ShaderDataType::Vec3, "vec3", glUniform3fv(location, 1, glm::value_ptr(v)))
BV_CACHED_SET(const glm::vec4&, ShaderDataType::Vec4, "vec4", glUniform4fv(location, 1, glm::value_ptr(v)))
BV_CACHED_SET(const glm::mat2&, ShaderDataType::Mat2, "mat2",
              glUniformMatrix2fv(location, 1, GL_FALSE, glm::value_ptr(v)))
BV_CACHED_SET(const glm::mat3&, ShaderDataType::Mat3, "mat3",
              glUniformMatrix3fv(location, 1, GL_FALSE, glm::value_ptr(v)))
BV_CACHED_SET(const glm::mat4&, ShaderDataType::Mat4, "mat4",
              glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(v)))
#undef BV_CACHED_SET

#define BV_UPLOAD(ValueType, code, name, call)                                  \
    bool GLShaderUniform::upload(const ValueType* values, std::int32_t count) { \
        if (!accepts(code, count) || (count > 0 && !values)) {                  \
            warnRefused(*this, name);                                           \
            return false;                                                       \
        }                                                                       \
        call;                                                                   \
        return true;                                                            \
    }

BV_UPLOAD(std::int32_t, ShaderDataType::Int, "int array", glUniform1iv(location, count, values))
BV_UPLOAD(float, ShaderDataType::Float, "float array", glUniform1fv(location, count, values))
BV_UPLOAD(glm::vec3, ShaderDataType::Vec3, "vec3 array",
          glUniform3fv(location, count, count ? glm::value_ptr(values[0]) : nullptr))
BV_UPLOAD(glm::vec4, ShaderDataType::Vec4, "vec4 array",
          glUniform4fv(location, count, count ? glm::value_ptr(values[0]) : nullptr))
BV_UPLOAD(glm::mat3, ShaderDataType::Mat3, "mat3 array",
          glUniformMatrix3fv(location, count, GL_FALSE, count ? glm::value_ptr(values[0]) : nullptr))
BV_UPLOAD(glm::mat4, ShaderDataType::Mat4, "mat4 array",
          glUniformMatrix4fv(location, count, GL_FALSE, count ? glm::value_ptr(values[0]) : nullptr))
#undef BV_UPLOAD

bool GLShaderUniform::force(std::int32_t v) {
    // upload neither reads nor changes the cache, which is what lets the value go out even when it
    // equals the recorded one.
    if (!upload(&v, 1))
        return false;
    // Recording the value lets the next set compare against what was just sent. An array base is
    // left alone: storing an int there would erase the marker, and isArrayBase would turn false.
    if (!isArrayBase())
        value = v;
    return true;
}

bool GLShaderUniform::force(const glm::vec4& v) {
    if (!upload(&v, 1))
        return false;
    if (!isArrayBase())
        value = v;
    return true;
}

// A type missing from this table throws, and since the inspection calls this during construction,
// a program with an active ivec2 uniform, for instance, cannot become a GLShader.
std::uint16_t GLShader::getDataType(std::uint32_t glType) {
    using namespace ShaderDataType;
    switch (glType) {
        case GL_BOOL: return Bool;
        case GL_INT: return Int;
        case GL_FLOAT: return Float;
        case GL_FLOAT_VEC2: return Vec2;
        case GL_FLOAT_VEC3: return Vec3;
        case GL_FLOAT_VEC4: return Vec4;
        case GL_FLOAT_MAT3: return Mat3;
        case GL_FLOAT_MAT4: return Mat4;
        case GL_SAMPLER_2D: return Texture2D;
        case GL_BYTE: return Byte;
        case GL_UNSIGNED_BYTE: return UnsignedByte;
        case GL_SHORT: return Short;
        case GL_UNSIGNED_SHORT: return UnsignedShort;
        case GL_FLOAT_MAT2: return Mat2;
        case GL_SAMPLER_2D_RECT: return TextureRectangle;
        case GL_SAMPLER_2D_ARRAY: return Texture2DArray;
        case GL_SAMPLER_3D: return Texture3D;
        case GL_SAMPLER_CUBE: return TextureCubemap;
        case GL_UNSIGNED_INT_SAMPLER_2D: return Texture2DUInt;
        case GL_INT_SAMPLER_2D: return Texture2DInt;
        default: throw Exception("unknown data type");
    }
}

// Used for log text, so it answers unlisted codes with a placeholder instead of throwing. The byte
// and short codes are among those.
const char* GLShader::dataTypeName(std::uint16_t type) {
    using namespace ShaderDataType;
    switch (type) {
        case Unknown: return "unknown";
        case Bool: return "bool";
        case Int: return "int";
        case Float: return "float";
        case Vec2: return "vec2";
        case Vec3: return "vec3";
        case Vec4: return "vec4";
        case Mat3: return "mat3";
        case Mat4: return "mat4";
        case Texture2D: return "texture2D";
        case TextureRectangle: return "textureRectangle";
        case Texture2DArray: return "texture2DArray";
        case Texture3D: return "texture3D";
        case TextureCubemap: return "textureCubemap";
        case Texture2DUInt: return "texture2DUInt";
        case Texture2DInt: return "texture2DInt";
        default: return "<unknown>";
    }
}

// The binding is a zero-based index, so the messages add 1 to report a count. Seventeen samplers
// give index 16, which fails the engine limit of 16 and is reported as 17. On a device with 8
// units, index 8 passes the engine limit but fails the second one. When both are exceeded, the
// engine limit is the one reported.
void GLShader::checkTextureBindingLimit(const GLRenderContext& context, int highestBinding) {
    const int units = context.getShaderProfile().maxTextureImageUnits;
    if (highestBinding < MAX_TEXTURE_BINDINGS && highestBinding < units)
        return;
    if (highestBinding >= MAX_TEXTURE_BINDINGS)
        throw Exception(
            string_format("No more than %d texture bindings are supported now, but lens is trying to use "
                          "%d. That is a strong limit.",
                          MAX_TEXTURE_BINDINGS, highestBinding + 1));
    throw Exception(
        string_format("No more than %d texture bindings are supported now, but lens is trying to use %d. "
                      "That is current hardware limit.",
                      units, highestBinding + 1));
}

GLShader::GLShader(std::uint32_t program) : program_(program) {
    // The weak reference is taken only if the engine's render context is the very one this object
    // captured. Otherwise it stays empty, and the destructor then leaves the context's program
    // record untouched.
    if (BrevantCoreContext* core = BrevantCoreContext::getContext(false))
        if (core->renderContextSlot().get() == renderContext)
            liveContext_ = core->renderContextSlot();
    // The inspections below store locations that belong to this program, and checked writes
    // through the records rely on them.
    bind();
    inspectAttributes();
    inspectUniforms();
}

// GL may hand a deleted program name out again, so a context that still records this one as
// current has to forget it first.
GLShader::~GLShader() {
    // Holders (materials) may outlive the render context that made the program: its
    // record is reset only while that context lives.
    if (const std::shared_ptr<GLRenderContext> context = liveContext_.lock();
        context && context->currentProgram == program_)
        context->currentProgram = GLState::UNKNOWN;
    // Deleting is a GL call and needs a current context; without one it is skipped.
    if (OpenGL::getOpenGLContext())
        glDeleteProgram(program_);
}

void GLShader::bind() { renderContext->useProgram(program_); }

void GLShader::inspectAttributes() {
    GLint count = 0;
    glGetProgramiv(program_, GL_ACTIVE_ATTRIBUTES, &count);
    char name[NAME_BUFFER];
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program_, static_cast<GLuint>(i), NAME_BUFFER, &length, &size, &type, name);
        const std::string_view text(name, static_cast<std::size_t>(length));
        // Built-in inputs such as gl_VertexID have no location that a vertex buffer could be
        // attached to.
        if (text.starts_with("gl_"))
            continue;
        const GLint location = glGetAttribLocation(program_, name);
        // try_emplace builds the record inside the map, which is needed because shader parameters
        // cannot be copied.
        attributes_.try_emplace(PooledString(text), getDataType(type), location);
    }
}

// Records each active uniform under the names a caller may use. For vec4 tint[3] the driver
// reports tint[0] with size 3, which yields the array base tint with three elements, plus tint[0],
// tint[1] and tint[2] as single values. The base takes uploads of several elements, and the
// element records take cached sets.
void GLShader::inspectUniforms() {
    GLRenderContext* context = renderContext;
    GLint count = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    int samplers = 0;
    char buffer[NAME_BUFFER];
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum glType = 0;
        glGetActiveUniform(program_, static_cast<GLuint>(i), NAME_BUFFER, &length, &size, &glType, buffer);
        const std::string name(buffer, static_cast<std::size_t>(length));
        const GLint location = context->getUniformLocation(program_, name);
        const std::uint16_t type = getDataType(glType);
        if (ShaderDataType::isTexture(type))
            ++samplers;
        if (size > 1) {
            mAssert(name.ends_with("[0]"), "Caught unexpected array uniform naming.");
            // Drops the three characters of "[0]"; the length test keeps the subtraction from
            // wrapping around on a shorter name.
            const std::string base = name.size() >= 3 ? name.substr(0, name.size() - 3) : name;
            uniforms_.try_emplace(PooledString(base), type, size, location, true);
            // Element records are single values; uploads of several go through the base.
            uniforms_.try_emplace(PooledString(name), type, 1, location, false);
            // Element 0 is already recorded above, so the loop starts at 1 and asks the driver for
            // each element's location. An element without one gets a negative location, and writes
            // to it are refused.
            for (GLint k = 1; k < size; ++k) {
                const std::string element = base + "[" + std::to_string(k) + "]";
                uniforms_.try_emplace(PooledString(element), type, 1, context->getUniformLocation(program_, element),
                                      false);
            }
        } else {
            uniforms_.try_emplace(PooledString(name), type, 1, location, false);
        }
        // Adds an alias with a dot after a closing bracket that is followed directly by more text:
        // light[2]color can also be found as light[2].color. A name that ends in a bracket or
        // already has the dot comes out unchanged and gets no alias.
        std::string dotted;
        dotted.reserve(name.size() + 4);
        for (std::size_t c = 0; c < name.size(); ++c) {
            dotted += name[c];
            if (name[c] == ']' && c + 1 < name.size() && name[c + 1] != '.')
                dotted += '.';
        }
        if (dotted != name)
            uniforms_.try_emplace(PooledString(dotted), type, 1, location, false);
    }
    // Turns the sampler count into a highest index, so 5 samplers become 4. With none, 0 is passed
    // in place of -1.
    checkTextureBindingLimit(*context, samplers > 0 ? samplers - 1 : 0);
}

// The tables are filled only during construction and map elements do not move, so a returned
// pointer stays valid as long as the shader lives.
GLShaderUniform* GLShader::tryGetUniform(const PooledString& name) {
    auto found = uniforms_.find(name);
    return found == uniforms_.end() ? nullptr : &found->second;
}

// For callers that cannot go on without the uniform: the known ones are logged before the throw,
// so a misspelt name can be compared with them.
GLShaderUniform& GLShader::getUniform(const PooledString& name) {
    if (GLShaderUniform* uniform = tryGetUniform(name))
        return *uniform;
    logUniforms();
    throw Exception("no uniform with specified name: " + name.str());
}

GLShaderAttribute* GLShader::tryGetAttribute(const PooledString& name) {
    auto found = attributes_.find(name);
    return found == attributes_.end() ? nullptr : &found->second;
}

GLShaderAttribute& GLShader::getAttribute(const PooledString& name) {
    if (GLShaderAttribute* attribute = tryGetAttribute(name))
        return *attribute;
    logAttributes();
    throw Exception("no attribute with specified name: " + name.str());
}

int GLShader::attributeLocation(const std::string& name) const {
    auto found = attributes_.find(PooledString(name));
    return found == attributes_.end() ? -1 : found->second.location;
}

// A result of -1 can also belong to a uniform that is active but has no location, such as a member
// of a uniform block, so hasUniform is the test for presence.
int GLShader::uniformLocation(const std::string& name) const {
    auto found = uniforms_.find(PooledString(name));
    return found == uniforms_.end() ? -1 : found->second.location;
}

void GLShader::logUniforms() const {
    if (uniforms_.empty())
        return;
    BV_LOG_DEBUG("%sactive uniforms%s\n", "--------------------", "--------------------");
    for (const auto& [name, uniform] : uniforms_)
        BV_LOG_DEBUG("uniform %s %s, location = %d\n", dataTypeName(uniform.type), name.c_str(), uniform.location);
    // getUniform throws right after this, so buffered output is pushed out first.
    std::fflush(stdout);
}

void GLShader::logAttributes() const {
    if (attributes_.empty())
        return;
    BV_LOG_DEBUG("%svertex attributes%s\n", "--------------------", "--------------------");
    for (const auto& [name, attribute] : attributes_)
        BV_LOG_DEBUG("attribute %s %s, location = %d\n", dataTypeName(attribute.type), name.c_str(),
                     attribute.location);
    std::fflush(stdout);
}

// Takes the length of the driver's program binary as the memory figure. It is queried on each
// call, so a context must be current, and it stays 0 if the query writes nothing.
std::uint32_t GLShader::ramUsage() const {
    GLint length = 0;
    glGetProgramiv(program_, GL_PROGRAM_BINARY_LENGTH, &length);
    return static_cast<std::uint32_t>(length);
}

}  // namespace BV::Diorel::Rendering
