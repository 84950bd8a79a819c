#pragma once
// The engine's small GL program object for its own drawing (texture and line
// drawers, converters): one GLSL text serves both stages, prefixed with
// generated declarations of the registered uniforms and attributes, compiled
// for a GLSL 1.20 context. Tracks the bound shader of the context and the
// vertex arrays it enabled, so switching programs leaves no stale state.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace glh {
struct vec2;
struct vec3;
struct vec4;
}  // namespace glh

namespace BV {

class Shader {
public:
    struct UniformEntry {
        std::string type;
        std::string arraySize;
        std::int32_t* location = nullptr;
        std::int32_t* textureUnit = nullptr;
        bool guarded = false;
    };
    struct AttributeEntry {
        std::string type;
        std::int32_t* location = nullptr;
    };

    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    virtual ~Shader();

    bool createFromStrings(const std::string& vertex, const std::string& fragment);
    // Throws BV::FilterException when the file (or an include) cannot be opened.
    bool createFromFile(const std::string& path, bool isCoreResource);
    bool createFromFiles(const std::string& vertexPath, const std::string& fragmentPath, bool isCoreResource);
    static std::string fileRead(const std::string& path, bool isCoreResource);
    // Programs linked by this class so far, on any thread: the work a frame should not
    // do once its converters are made.
    static std::uint64_t linkedProgramCount();
    static std::string getIncludeFileSrc(const std::string& line);
    bool rebuild();
    void unload();

    void bind();
    static void unbind();
    static void doUnbind(Shader*& shader);
    void disableAttributes();

    void setUniform(std::int32_t* textureUnit, std::int32_t location, std::uint32_t texture);
    void setAttribute(std::int32_t location, const float* data);
    void setAttribute(std::int32_t location, const glh::vec2* data);
    void setAttribute(std::int32_t location, const glh::vec3* data);
    void setAttribute(std::int32_t location, const glh::vec4* data);
    void enableAttribute(std::int32_t location);

    // Registration of the caller's location variables (they are set to -1).
    void registerParameter(const std::string& type, const std::string& name, std::int32_t* location,
                           std::int32_t* textureUnit, const std::string& arraySize, bool guarded);
    void registerParameterLocation(const std::string& type, const std::string& name, std::int32_t* location);
    void addString(const std::string& line) { strings.push_back(line); }
    void addExtension(const std::string& name) { extensions.insert(name); }

    static std::uint32_t createShaderWithString(const std::string& source, std::uint32_t stage);
    static std::uint32_t createProgramWithShaders(std::uint32_t vertexShader, std::uint32_t fragmentShader);
    static std::uint32_t createProgramWithStrings(const std::string& vertex, const std::string& fragment);
    static void printLog(std::uint32_t object);
    static void bindUniform(std::uint32_t program, const std::string& name, std::int32_t& location);
    static void bindAttribute(std::uint32_t program, const std::string& name, std::int32_t& location);

    std::string injectAttributes(const std::string& source) const;
    std::string injectUniforms(const std::string& source) const;
    static std::string injectPrecisionModifiers(const std::string& source);
    std::string injectStrings(const std::string& source) const;
    std::string injectExtensions(const std::string& source) const;
    static std::string injectVersion(const std::string& source);

    void doMove(Shader& other);

    std::uint32_t getProgram() const { return program; }
    bool getNeedsRebuild() const { return needsRebuild; }
    std::uint16_t getNextTextureUnit() const { return nextTextureUnit; }

protected:
    std::string vertexPath;
    std::string fragmentPath;
    std::string vertexSource;
    std::string fragmentSource;
    std::uint32_t program = 0;
    std::uint16_t nextTextureUnit = 0;
    std::map<std::string, UniformEntry> uniforms;
    std::map<std::string, AttributeEntry> attributes;
    std::vector<std::string> strings;
    std::set<std::string> extensions;
    std::vector<std::uint8_t> enabledAttributes;
    bool needsRebuild = true;

private:
    void deleteProgram();
    static Shader*& currentShaderSlot();
    void setAttributePointer(std::int32_t location, int components, const float* data);
};

// A uniform declared by a draw shader; registers itself with its owner.
struct ShaderUniform {
    ShaderUniform(Shader* owner, const char* type, const char* name, int arraySize = 0,
                  const char* arraySizeSymbol = nullptr);
    Shader* owner;
    const char* name;
    std::int32_t location = -1;
    std::int32_t arraySize = 0;
    const char* arraySizeSymbol = nullptr;
    // -1 until bound: the unit the shader assigns to the sampler while bound.
    std::int32_t textureUnit = -1;
};

struct ShaderAttribute {
    ShaderAttribute(Shader* owner, const char* type, const char* name);
    Shader* owner;
    const char* name;
    std::int32_t location = -1;
};

}  // namespace BV
