#pragma once
// A linked GL program of the render back end, owned and shared by its users:
// the program is deleted when the last holder lets go. Its active attributes
// and uniforms are read from the driver once, keyed by interned name.
//
// Uniform writes check the value against the active uniform (type and array
// length) before anything reaches GL: values come from lens data, and a
// mismatched write is refused (logged, no GL call) instead of raising a GL error.
//
// The program and its records are objects of the render context that was current when
// they were made; the program binds through that context's state cache.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>

namespace BV::Diorel::Rendering {

// Engine data-type codes of shader parameters (those of material parameters).
namespace ShaderDataType {
constexpr std::uint16_t Unknown = 0;
constexpr std::uint16_t Bool = 1;
constexpr std::uint16_t Int = 2;
constexpr std::uint16_t Float = 3;
constexpr std::uint16_t Vec2 = 7;
constexpr std::uint16_t Vec3 = 8;
constexpr std::uint16_t Vec4 = 9;
constexpr std::uint16_t Mat3 = 10;
constexpr std::uint16_t Mat4 = 11;
constexpr std::uint16_t Texture2D = 13;
constexpr std::uint16_t Byte = 18;
constexpr std::uint16_t UnsignedByte = 19;
constexpr std::uint16_t Short = 20;
constexpr std::uint16_t UnsignedShort = 21;
constexpr std::uint16_t Mat2 = 22;
constexpr std::uint16_t TextureRectangle = 25;
constexpr std::uint16_t Texture2DArray = 26;
constexpr std::uint16_t Texture3D = 27;
constexpr std::uint16_t TextureCubemap = 28;
constexpr std::uint16_t Texture2DUInt = 29;
constexpr std::uint16_t Texture2DInt = 30;
constexpr bool isTexture(std::uint16_t type) {
    return type == Texture2D || (type >= TextureRectangle && type <= Texture2DInt);
}
}  // namespace ShaderDataType

class ShaderParameter {
public:
    explicit ShaderParameter(std::uint16_t dataType) : type(dataType) {}
    ShaderParameter(const ShaderParameter&) = delete;
    ShaderParameter& operator=(const ShaderParameter&) = delete;
    std::uint16_t type;
};

class GLShaderAttribute : public ShaderParameter, private GLObject {
public:
    GLShaderAttribute(std::uint16_t dataType, std::int32_t attributeLocation)
        : ShaderParameter(dataType), location(attributeLocation) {}
    std::int32_t location;
};

class GLShaderUniform : public ShaderParameter, private GLObject {
public:
    struct InvalidType {
        bool operator==(const InvalidType&) const { return true; }
    };
    struct ArrayType {
        bool operator==(const ArrayType&) const { return true; }
    };
    using Value = std::variant<InvalidType, ArrayType, bool, std::int32_t, std::uint32_t, float, glm::vec2, glm::vec3,
                               glm::vec4, glm::mat2, glm::mat3, glm::mat4>;

    GLShaderUniform(std::uint16_t dataType, std::int32_t elements, std::int32_t uniformLocation, bool arrayBase)
        : ShaderParameter(dataType),
          value(arrayBase ? Value(ArrayType{}) : Value(InvalidType{})),
          arraySize(elements),
          location(uniformLocation) {}

    // Cached writes: issued only when the value differs from the last one
    // written (NaN never equals). False when refused: wrong type, an array
    // base, or no location.
    bool set(bool v);
    bool set(std::int32_t v);  // int and sampler uniforms
    bool set(float v);
    bool set(const glm::vec2& v);
    bool set(const glm::vec3& v);
    bool set(const glm::vec4& v);
    bool set(const glm::mat2& v);
    bool set(const glm::mat3& v);
    bool set(const glm::mat4& v);

    // Uncached writes of `count` elements from this uniform on; the count must
    // fit the elements the program declares.
    bool upload(const std::int32_t* values, std::int32_t count);
    bool upload(const float* values, std::int32_t count);
    bool upload(const glm::vec3* values, std::int32_t count);
    bool upload(const glm::vec4* values, std::int32_t count);
    bool upload(const glm::mat3* values, std::int32_t count);
    bool upload(const glm::mat4* values, std::int32_t count);
    // Sends the value again whatever the cache holds, and records it.
    bool force(std::int32_t v);
    bool force(const glm::vec4& v);

    bool isArrayBase() const { return std::holds_alternative<ArrayType>(value); }
    const Value& cachedValue() const { return value; }

    Value value;
    std::int32_t arraySize;
    std::int32_t location;

private:
    bool accepts(std::uint16_t wanted, std::int32_t count) const;
};

using PooledNameHash = PooledString::Hasher;

class GLShader : public GLObject {
public:
    using Uniforms = std::unordered_map<PooledString, GLShaderUniform, PooledString::Hasher>;
    using Attributes = std::unordered_map<PooledString, GLShaderAttribute, PooledString::Hasher>;
    static constexpr int MAX_TEXTURE_BINDINGS = 16;

    // Takes ownership of the linked program, makes it current through the
    // render context's state cache and reads its active attributes and uniforms.
    // Throws for an unknown data type or too many samplers.
    explicit GLShader(std::uint32_t program);
    ~GLShader() override;

    void bind();
    std::uint32_t getProgram() const { return program_; }

    GLShaderUniform* tryGetUniform(const PooledString& name);
    GLShaderUniform& getUniform(const PooledString& name);
    bool hasUniform(const PooledString& name) const { return uniforms_.count(name) != 0; }
    GLShaderAttribute* tryGetAttribute(const PooledString& name);
    GLShaderAttribute& getAttribute(const PooledString& name);
    bool hasAttribute(const PooledString& name) const { return attributes_.count(name) != 0; }
    const Uniforms& uniforms() const { return uniforms_; }
    const Attributes& attributes() const { return attributes_; }

    // Locations by name (-1 when absent).
    int attributeLocation(const std::string& name) const;
    int uniformLocation(const std::string& name) const;

    void logUniforms() const;
    void logAttributes() const;
    std::uint32_t ramUsage() const;
    void validateProgramState() const {}

    static std::uint16_t getDataType(std::uint32_t glType);
    static const char* dataTypeName(std::uint16_t type);
    // Throws when `highestBinding` + 1 samplers exceed the engine's or the device's limit.
    static void checkTextureBindingLimit(const GLRenderContext& context, int highestBinding);

private:
    void inspectAttributes();
    void inspectUniforms();

    std::uint32_t program_;
    // The render context's engine context holds it; a program may outlive both.
    std::weak_ptr<GLRenderContext> liveContext_;
    Attributes attributes_;
    Uniforms uniforms_;
};

}  // namespace BV::Diorel::Rendering
