#pragma once
// The typed inputs of a pass: value uniforms (Parameter) and texture inputs
// (TextureParameter), with a visitor that reaches a value without knowing its kind.

#include <cstdint>
#include <map>
#include <memory>
#include <variant>

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Core/Serialization/DataType.h"

namespace BV::Diorel::Primitives {

class Texture;
using TextureRef = std::shared_ptr<Texture>;

// Reads or writes a parameter's value in place; whatever it leaves in the reference
// is the value afterwards.
class IParameterVisitor {
public:
    virtual void visit(float& value) = 0;
    virtual void visit(int32_t& value) = 0;
    virtual void visit(bool& value) = 0;
    virtual void visit(glm::vec2& value) = 0;
    virtual void visit(glm::vec3& value) = 0;
    virtual void visit(glm::vec4& value) = 0;
    virtual void visit(glm::mat2& value) = 0;
    virtual void visit(glm::mat3& value) = 0;
    virtual void visit(glm::mat4& value) = 0;
    virtual void visit(TextureRef&) {}
    virtual ~IParameterVisitor() = default;
};

// True for the codes of texture kinds: 13 and 25 to 30.
bool isTextureDataType(DataType type);

// One named uniform of a fixed kind. The kind is set at construction; typed access with
// another type throws "invalid value type".
class Parameter {
public:
    using Value = std::variant<bool, int32_t, float, glm::vec2, glm::vec3, glm::vec4, glm::mat2, glm::mat3, glm::mat4,
                               TextureRef>;

    template <typename T>
    Parameter(PooledString name, const T& value) : name_(std::move(name)), type_(dataTypeOf<T>()) {
        resetValue();
        setValue(value);
    }
    // A parameter of the given kind holding its default; "unknown uniform type" for other codes.
    Parameter(PooledString name, DataType type);
    Parameter(const Parameter& other) = default;
    // Assignable: a converted copy is written back in one step (script writes, frame copies).
    Parameter& operator=(const Parameter&) = default;
    virtual ~Parameter() = default;

    // A new mat3 (kind 10) or vec4 (kind 9) parameter holding the value.
    static std::shared_ptr<Parameter> createMat3(const PooledString& name, const glm::mat3& value) {
        return std::make_shared<Parameter>(name, value);
    }
    static std::shared_ptr<Parameter> createVec4(const PooledString& name, const glm::vec4& value) {
        return std::make_shared<Parameter>(name, value);
    }

    // The kind's default: false, 0, 0.0, all-ones vectors, identity matrices, no texture.
    void resetValue();

    template <typename T>
    const T& getValue() const {
        checkType(dataTypeOf<T>());
        return std::get<T>(value_);
    }
    template <typename T>
    void setValue(const T& value) {
        checkType(dataTypeOf<T>());
        std::get<T>(value_) = value;
    }

    const PooledString& getName() const { return name_; }
    DataType getType() const { return type_; }
    void visit(IParameterVisitor& visitor);

    template <typename T>
    static constexpr DataType dataTypeOf();

private:
    void checkType(DataType requested) const;

    PooledString name_;
    DataType type_;
    Value value_;
};

template <typename T>
constexpr DataType Parameter::dataTypeOf() {
    if constexpr (std::is_same_v<T, bool>)
        return DataType::Bool;
    else if constexpr (std::is_same_v<T, int32_t>)
        return DataType::Int32;
    else if constexpr (std::is_same_v<T, float>)
        return DataType::Float;
    else if constexpr (std::is_same_v<T, glm::vec2>)
        return DataType::Vec2f;
    else if constexpr (std::is_same_v<T, glm::vec3>)
        return DataType::Vec3f;
    else if constexpr (std::is_same_v<T, glm::vec4>)
        return DataType::Vec4f;
    else if constexpr (std::is_same_v<T, glm::mat2>)
        return DataType::Matrix2;
    else if constexpr (std::is_same_v<T, glm::mat3>)
        return DataType::Matrix3;
    else if constexpr (std::is_same_v<T, glm::mat4>)
        return DataType::Matrix4;
    else if constexpr (std::is_same_v<T, TextureRef>)
        return DataType::Texture2D;
    else
        static_assert(sizeof(T) == 0, "not a parameter value type");
}

// One named texture input: the texture (may be null), its sampler and the texture kind
// the uniform expects (13 or 25 to 30).
class TextureParameter : public Object {
public:
    TextureParameter(PooledString name, TextureRef texture, const Sampler& sampler, DataType textureType)
        : name(std::move(name)), texture(std::move(texture)), sampler(sampler), textureType(textureType) {}
    TextureParameter(PooledString name, DataType textureType)
        : TextureParameter(std::move(name), nullptr, Sampler::TrilinearRepeat(), textureType) {}

    PooledString name;
    TextureRef texture;
    Sampler sampler;
    DataType textureType;
};

using ParameterRef = std::shared_ptr<Parameter>;
using TextureParameterRef = std::shared_ptr<TextureParameter>;

// A pass's parameter maps and define set (Pass::ParameterMap and the others), named here
// for code that points into them without needing the pass.
using PassParameterMap = std::map<PooledString, ParameterRef, PooledString::PtrComparator>;
using PassTextureParameterMap = std::map<PooledString, TextureParameterRef, PooledString::PtrComparator>;
using PassDefineSet = PooledStringSet;

// What a lookup that finds nothing returns by reference.
extern const TextureRef kNullTextureRef;
extern const TextureParameterRef kNullTextureParameterRef;

}  // namespace BV::Diorel::Primitives
