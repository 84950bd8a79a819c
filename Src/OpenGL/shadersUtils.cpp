/*
 * Turns GLSL text into linked programs and tracks which shader a context is using. Uniform and
 * attribute objects register the addresses of their fields with their owner; creating the shader
 * puts matching declarations above the source, compiles, links and writes the locations back
 * through those addresses. Then bind() makes the program current, the setters supply textures and
 * vertex arrays, and unbind() switches both program and arrays off. The slot for the current
 * shader lives in the context, so one shader can clean up after another.
 */
#include "Src/OpenGL/shadersUtils.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/internal/GLInfoLog.h"

#include <epoxy/gl.h>

#include <cstring>
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace BV {

Shader*& Shader::currentShaderSlot() { return BrevantCoreContext::getContext(true)->currentShader(); }

Shader::~Shader() {
    Shader*& current = currentShaderSlot();
    // A slot left pointing here would make the next bind() call disableAttributes() on a destroyed
    // object. The arrays go off before unload(), which clears the list of those enabled.
    if (current == this) {
        disableAttributes();
        glUseProgram(0);
        current = nullptr;
    }
    unload();
}

// Keeps the pointers themselves, so both fields must stay at their addresses while this shader can
// be created or bound. A repeated name replaces the earlier entry, and -1 stands for no location
// or no unit.
void Shader::registerParameter(const std::string& type, const std::string& name, std::int32_t* location,
                               std::int32_t* textureUnit, const std::string& arraySize, bool guarded) {
    uniforms[name] = UniformEntry{type, arraySize, location, textureUnit, guarded};
    if (location)
        *location = -1;
    if (textureUnit)
        *textureUnit = -1;
}

void Shader::registerParameterLocation(const std::string& type, const std::string& name, std::int32_t* location) {
    attributes[name] = AttributeEntry{type, location};
    if (location)
        *location = -1;
}

std::string Shader::injectAttributes(const std::string& source) const {
    std::string text;
    for (const auto& [name, entry] : attributes)
        text += "attribute " + entry.type + " " + name + ";\n";
    return text + source;
}

std::string Shader::injectUniforms(const std::string& source) const {
    std::string text;
    for (const auto& [name, entry] : uniforms) {
        // The guard sees only macros defined above it, such as those from strings; a #define in
        // the shader's own source comes too late.
        if (entry.guarded)
            text += "#ifdef " + entry.arraySize + "\n";
        text += "uniform " + entry.type + " " + name;
        if (entry.arraySize != "0")
            text += "[" + entry.arraySize + "]";
        text += ";\n";
        if (entry.guarded)
            text += "#endif\n";
    }
    return text + source;
}

// Defines the qualifiers away, so that highp vec2 reaches the compiler as vec2.
std::string Shader::injectPrecisionModifiers(const std::string& source) {
    return "#define lowp   \n#define mediump\n#define highp  \n" + source;
}

std::string Shader::injectStrings(const std::string& source) const {
    std::string text;
    for (const std::string& line : strings)
        text += line + "\n";
    return text + source;
}

std::string Shader::injectExtensions(const std::string& source) const {
    std::string text;
    for (const std::string& name : extensions)
        text += "#extension " + name + ": enable\n";
    return text + source;
}

std::string Shader::injectVersion(const std::string& source) { return "#version 120\n" + source; }

// Each inject call prepends, so the calls build the final text from bottom to top: version,
// extensions (fragment only), stage macro, strings, precision macros, uniforms, attributes (vertex
// only), source. #version has to come first, and #extension lines before any declaration.
bool Shader::createFromStrings(const std::string& vertex, const std::string& fragment) {
    vertexSource = vertex;
    fragmentSource = fragment;
    std::string v = injectAttributes(vertex);
    v = injectUniforms(v);
    v = injectPrecisionModifiers(v);
    v = injectStrings(v);
    v = "#undef VERTEX_SHADER\n#define VERTEX_SHADER\n" + v;
    v = injectVersion(v) + "\n";
    std::string f = injectUniforms(fragment);
    f = injectPrecisionModifiers(f);
    f = injectStrings(f);
    f = "#undef FRAGMENT_SHADER\n#define FRAGMENT_SHADER\n" + f;
    f = injectExtensions(f);
    f = injectVersion(f) + "\n";
    program = createProgramWithStrings(v, f);
    // Cleared even after a failure, so that bind() does not recompile broken sources each time;
    // rebuild() forces a new attempt.
    needsRebuild = false;
    if (program == 0)
        return false;
    // A uniform that the linker dropped or a guard removed gets -1, which the glUniform calls
    // ignore.
    for (auto& [name, entry] : uniforms)
        if (entry.location)
            *entry.location = glGetUniformLocation(program, name.c_str());
    std::int32_t highest = -1;
    for (auto& [name, entry] : attributes) {
        if (!entry.location)
            continue;
        *entry.location = glGetAttribLocation(program, name.c_str());
        highest = std::max(highest, *entry.location);
    }
    if (highest >= 0)
        enabledAttributes.resize(static_cast<std::size_t>(highest) + 1, 0);
    return true;
}

std::string Shader::fileRead(const std::string& path, bool isCoreResource) {
    // The engine's own shader files are stored enciphered and read through the resource
    // cryptor; other files open as text resources.
    auto file = IO::File::tryOpenRead(path, isCoreResource ? IO::FileOptions::Encrypted : IO::FileOptions::Text);
    if (!file) {
        BV_LOG_ERROR("Shader file %s cannot be opened\n", path.c_str());
        throw FilterException("", 0, path, "Shader: Shader file can't be opened");
    }
    std::string result;
    char buffer[2049];
    while (std::fgets(buffer, 2049, file->getHandle())) {
        std::string piece(buffer);
        const std::size_t include = piece.size() > 7 ? piece.find("#include") : std::string::npos;
        const std::size_t comment = piece.find("//");
        // The included text replaces the entire line, newline and trailing comment too, and has
        // its own includes expanded, because getIncludeFileSrc() calls fileRead() again. A //
        // ahead of the directive keeps the line as it is.
        if (include != std::string::npos && (comment == std::string::npos || comment > include))
            piece = getIncludeFileSrc(piece);
        result += piece;
    }
    return result;
}

// Takes what lies between the first and last quote, so a trailing comment must hold no quotes.
// Names resolve from the resources root, not from the including file's folder, and are read as
// core resources even when that file is not one.
std::string Shader::getIncludeFileSrc(const std::string& line) {
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    std::string name;
    if (first != std::string::npos && last != first)
        name = line.substr(first + 1, last - first - 1);
    return fileRead(Utils::getCoreResourcesPath() + "/" + name, true);
}

bool Shader::createFromFile(const std::string& path, bool isCoreResource) {
    vertexPath = path;
    fragmentPath = path;
    // No slash is added here, unlike for includes, so a core path has to begin with one.
    const std::string full = isCoreResource ? Utils::getCoreResourcesPath() + path : path;
    const std::string text = fileRead(full, isCoreResource);
    if (text.empty())
        return false;
    return createFromStrings(text, text);
}

// Both files are read before anything is compiled. A missing file throws and an empty one returns
// false, and either way the existing program stays.
bool Shader::createFromFiles(const std::string& vertexFile, const std::string& fragmentFile, bool isCoreResource) {
    vertexPath = vertexFile;
    fragmentPath = fragmentFile;
    const std::string root = isCoreResource ? Utils::getCoreResourcesPath() : std::string();
    const std::string vertex = fileRead(root + vertexFile, isCoreResource);
    const std::string fragment = fileRead(root + fragmentFile, isCoreResource);
    if (vertex.empty() || fragment.empty())
        return false;
    return createFromStrings(vertex, fragment);
}

void Shader::deleteProgram() {
    if (program != 0)
        glDeleteProgram(program);
    program = 0;
}

bool Shader::rebuild() {
    // The old program is released first because createFromStrings() overwrites the handle.
    deleteProgram();
    return createFromStrings(vertexSource, fragmentSource);
}

// Registered uniforms and attributes stay, so the shader can be created again, but strings and
// extensions are lost and must be added anew before that.
void Shader::unload() {
    vertexPath.clear();
    fragmentPath.clear();
    vertexSource.clear();
    fragmentSource.clear();
    strings.clear();
    extensions.clear();
    enabledAttributes.clear();
    deleteProgram();
    needsRebuild = true;
}

void Shader::disableAttributes() {
    for (std::size_t i = 0; i < enabledAttributes.size(); ++i) {
        if (enabledAttributes[i]) {
            glDisableVertexAttribArray(static_cast<GLuint>(i));
            enabledAttributes[i] = 0;
        }
    }
}

void Shader::bind() {
    Shader*& current = currentShaderSlot();
    // Vertex arrays left enabled by another shader would still be in force for the next draw call.
    if (current && current != this)
        current->disableAttributes();
    if (needsRebuild) {
        deleteProgram();
        createFromStrings(vertexSource, fragmentSource);
    }
    if (current != this)
        glUseProgram(program);
    // Units are numbered afresh, so textures have to be set again after each bind().
    nextTextureUnit = 0;
    current = this;
    for (auto& [name, entry] : uniforms)
        if (entry.textureUnit)
            *entry.textureUnit = -1;
}

void Shader::unbind() {
    Shader*& current = currentShaderSlot();
    doUnbind(current);
}

void Shader::doUnbind(Shader*& shader) {
    if (shader)
        shader->disableAttributes();
    glUseProgram(0);
    shader = nullptr;
}

// Acts on the current program, so bind() has to come first. A sampler takes the next free unit on
// its first call and keeps it: two samplers get 0 and 1, and setting the first again still uses 0.
// With location -1 the texture is bound but no sampler is pointed at it.
void Shader::setUniform(std::int32_t* textureUnit, std::int32_t location, std::uint32_t texture) {
    if (*textureUnit < 0)
        *textureUnit = static_cast<std::int32_t>(nextTextureUnit++);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(*textureUnit));
    glBindTexture(GL_TEXTURE_2D, texture);
    if (location != -1)
        glUniform1i(location, *textureUnit);
}

void Shader::enableAttribute(std::int32_t location) {
    if (location < 0)
        return;
    const auto index = static_cast<std::size_t>(location);
    if (index >= enabledAttributes.size())
        enabledAttributes.resize(index + 1, 0);
    if (!enabledAttributes[index]) {
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        enabledAttributes[index] = 1;
    }
}

void Shader::setAttributePointer(std::int32_t location, int components, const float* data) {
    if (location == -1)
        return;
    enableAttribute(location);
    // Stride 0 means tightly packed. With no vertex buffer bound, GL reads the data only at draw
    // time, so it must stay alive until then.
    glVertexAttribPointer(static_cast<GLuint>(location), components, GL_FLOAT, GL_FALSE, 0, data);
}

void Shader::setAttribute(std::int32_t location, const float* data) { setAttributePointer(location, 1, data); }
void Shader::setAttribute(std::int32_t location, const glh::vec2* data) { setAttributePointer(location, 2, &data->x); }
void Shader::setAttribute(std::int32_t location, const glh::vec3* data) { setAttributePointer(location, 3, &data->x); }
void Shader::setAttribute(std::int32_t location, const glh::vec4* data) { setAttributePointer(location, 4, &data->x); }

std::uint32_t Shader::createShaderWithString(const std::string& source, std::uint32_t stage) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;
    printLog(shader);
    glDeleteShader(shader);
    return 0;
}

namespace {
// Counts successful links across all shaders and is not lowered by deletion. Relaxed order is
// enough because no other data depends on it.
std::atomic<std::uint64_t> linkedPrograms{0};
}  // namespace

std::uint64_t Shader::linkedProgramCount() { return linkedPrograms.load(std::memory_order_relaxed); }

std::uint32_t Shader::createProgramWithShaders(std::uint32_t vertexShader, std::uint32_t fragmentShader) {
    const GLuint linked = glCreateProgram();
    glAttachShader(linked, vertexShader);
    glAttachShader(linked, fragmentShader);
    glLinkProgram(linked);
    // Attached shaders are only marked for deletion and go with the program, so the caller gives
    // up both whether or not the link succeeds.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint status = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) {
        linkedPrograms.fetch_add(1, std::memory_order_relaxed);
        return linked;
    }
    BV_LOG_ERROR("glLinkProgram:");
    printLog(linked);
    glDeleteProgram(linked);
    return 0;
}

std::uint32_t Shader::createProgramWithStrings(const std::string& vertex, const std::string& fragment) {
    const std::uint32_t v = createShaderWithString(vertex, GL_VERTEX_SHADER);
    if (v == 0) {
        BV_LOG_ERROR("Cannot compile vertex shader\n");
        // Logs the text after injection, which is the one the compiler's line numbers refer to.
        BV_LOG_ERROR("%s", vertex.c_str());
        return 0;
    }
    const std::uint32_t f = createShaderWithString(fragment, GL_FRAGMENT_SHADER);
    if (f == 0) {
        glDeleteShader(v);
        BV_LOG_ERROR("Cannot compile fragment shader\n");
        BV_LOG_ERROR("%s", fragment.c_str());
        return 0;
    }
    return createProgramWithShaders(v, f);
}

void Shader::printLog(std::uint32_t object) {
    const std::optional<std::string> log = OpenGL::readInfoLog(object);
    if (!log)
        BV_LOG_ERROR("Printlog: Not a shader or a program\n");
    else if (!log->empty())
        BV_LOG_ERROR("%s", log->c_str());
}

void Shader::bindUniform(std::uint32_t linked, const std::string& name, std::int32_t& location) {
    location = glGetUniformLocation(linked, name.c_str());
    if (location == -1)
        BV_LOG_ERROR("Could not bind uniform %s\n", name.c_str());
}

void Shader::bindAttribute(std::uint32_t linked, const std::string& name, std::int32_t& location) {
    location = glGetAttribLocation(linked, name.c_str());
    if (location == -1)
        BV_LOG_ERROR("Could not bind attribute %s\n", name.c_str());
}

void Shader::doMove(Shader& other) {
    // The slot has to follow the program, or the context would go on treating the emptied object
    // as current.
    Shader*& current = currentShaderSlot();
    if (current == &other)
        current = this;
    deleteProgram();
    // Leaving 0 behind keeps the other object's destructor from deleting a program that now
    // belongs here. The registration tables are not moved, as their pointers were registered for
    // the other object.
    program = std::exchange(other.program, 0);
    needsRebuild = std::exchange(other.needsRebuild, true);
    vertexPath = std::move(other.vertexPath);
    fragmentPath = std::move(other.fragmentPath);
    vertexSource = std::move(other.vertexSource);
    fragmentSource = std::move(other.fragmentSource);
    nextTextureUnit = std::exchange(other.nextTextureUnit, 0);
    strings = std::move(other.strings);
    extensions = std::move(other.extensions);
    enabledAttributes = std::move(other.enabledAttributes);
}

ShaderUniform::ShaderUniform(Shader* shader, const char* type, const char* uniformName, int size,
                             const char* sizeSymbol)
    : owner(shader), name(uniformName), arraySize(size), arraySizeSymbol(sizeSymbol) {
    // Hands out addresses inside this object, so it must not be relocated afterwards. The owner's
    // Shader part must already exist, which holds for members of a derived class, as bases are
    // constructed first.
    owner->registerParameter(type, name, &location, &textureUnit,
                             sizeSymbol ? std::string(sizeSymbol) : std::to_string(size), sizeSymbol != nullptr);
}

ShaderAttribute::ShaderAttribute(Shader* shader, const char* type, const char* attributeName)
    : owner(shader), name(attributeName) {
    owner->registerParameterLocation(type, name, &location);
}

}  // namespace BV
