/*
 * Ties a uniform's stored variant alternative to its kind: construction resets the value by kind,
 * typed access compares the requested kind with the stored one, and a visitor receives the held
 * value by reference.
 */
#include "Src/Diorel/Primitives/Pass/Parameter.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Primitives {

const TextureRef kNullTextureRef;
const TextureParameterRef kNullTextureParameterRef;

bool isTextureDataType(DataType type) {
    auto code = static_cast<uint16_t>(type);
    return code == 13 || (code >= 25 && code <= 30);
}

Parameter::Parameter(PooledString name, DataType type) : name_(std::move(name)), type_(type) { resetValue(); }

void Parameter::resetValue() {
    // The case picks the variant's active alternative, not just its value. The constructors rely
    // on that, since setValue writes through std::get, which throws when another alternative is
    // active.
    switch (type_) {
        case DataType::Bool: value_ = false; return;
        case DataType::Int32: value_ = int32_t{0}; return;
        case DataType::Float: value_ = 0.0f; return;
        case DataType::Vec2f: value_ = glm::vec2(1.0f); return;
        case DataType::Vec3f: value_ = glm::vec3(1.0f); return;
        case DataType::Vec4f: value_ = glm::vec4(1.0f); return;
        case DataType::Matrix2: value_ = glm::mat2(1.0f); return;
        case DataType::Matrix3: value_ = glm::mat3(1.0f); return;
        case DataType::Matrix4: value_ = glm::mat4(1.0f); return;
        default:
            // The seven texture kinds share the one TextureRef alternative, so only type_ tells
            // them apart.
            if (!isTextureDataType(type_))
                throw Exception("unknown uniform type");
            value_ = TextureRef();
    }
}

void Parameter::checkType(DataType requested) const {
    if (requested != type_)
        throw Exception("invalid value type");
}

void Parameter::visit(IParameterVisitor& visitor) {
    std::visit([&](auto& value) { visitor.visit(value); }, value_);
}

}  // namespace BV::Diorel::Primitives
