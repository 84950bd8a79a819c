/*
 * Turns a flat pass's parameters and defines into self-contained values and back again. Assigning
 * copies names and raw value bytes out of the live maps; binding builds new maps from them and
 * points a flat pass there. A value travels as a kind number plus sixteen 32-bit words, so the
 * type table and the switches for writing and reading must agree on every kind.
 */
#include "Src/Diorel/Rendering/internal/FlatReplay.h"

#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatScene.h"

#include <cstring>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::DataType;
using Primitives::Parameter;

// Kind number and the parameter type it stands for, index = kind.
constexpr DataType KIND_TYPES[] = {DataType::None,    DataType::Bool,   DataType::Int32, DataType::Float,
                                   DataType::Vec2f,   DataType::Vec3f,  DataType::Vec4f, DataType::Matrix2,
                                   DataType::Matrix3, DataType::Matrix4};

// Copies the value's bytes to the front and leaves the other words alone, so the caller zeroes
// them first. The largest type, a 4x4 float matrix, fills all 64 bytes exactly.
template <typename T>
void store(std::array<std::uint32_t, 16>& words, const T& value) {
    static_assert(sizeof(T) <= sizeof(words));
    std::memcpy(words.data(), &value, sizeof(T));
}

// The reverse of store: T must be the type the words were written with, since nothing here checks
// it.
template <typename T>
T load(const std::array<std::uint32_t, 16>& words) {
    T value{};
    std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
    return value;
}
}  // namespace

void FlatCameraReplay::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }

void FlatUseRenderingReplay::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }
// The reference is not recorded: assigning stores the "no uid" value, and binding yields a null
// pointer.
void FlatUseRenderingReplay::assign(const FlatUseRendering&, ReplayResourceRegistry&) { uid = NO_REPLAY_UID; }
void FlatUseRenderingReplay::bindResources(ReplayResourceLoader&, FlatUseRendering& out) const {
    out.useRendering = nullptr;
}

void FlatPassReplay::ParamValue::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }
void FlatPassReplay::Param::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }
void FlatPassReplay::Define::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }

// Registers the nested records as well, so one call covers the whole pass.
void FlatPassReplay::registerSchema(ReplayReflect& reflect) {
    kReplayPrimitiveType = 0;
    ParamValue::registerSchema(reflect);
    Param::registerSchema(reflect);
    Define::registerSchema(reflect);
}

// Zeroing first leaves no bytes of an earlier, larger value behind. A vec3 of (1, 2, 3) gives kind
// 5, with the three floats in words 0 to 2 and zeros in the other thirteen.
void FlatPassReplay::ParamValue::assign(const Parameter& parameter) {
    words = {};
    switch (parameter.getType()) {
        case DataType::Bool: {
            kind = 1;
            const std::uint8_t byte = parameter.getValue<bool>() ? 1 : 0;
            std::memcpy(words.data(), &byte, 1);
            return;
        }
        case DataType::Int32:
            kind = 2;
            store(words, parameter.getValue<std::int32_t>());
            return;
        case DataType::Float:
            kind = 3;
            store(words, parameter.getValue<float>());
            return;
        case DataType::Vec2f:
            kind = 4;
            store(words, parameter.getValue<glm::vec2>());
            return;
        case DataType::Vec3f:
            kind = 5;
            store(words, parameter.getValue<glm::vec3>());
            return;
        case DataType::Vec4f:
            kind = 6;
            store(words, parameter.getValue<glm::vec4>());
            return;
        case DataType::Matrix2:
            kind = 7;
            store(words, parameter.getValue<glm::mat2>());
            return;
        case DataType::Matrix3:
            kind = 8;
            store(words, parameter.getValue<glm::mat3>());
            return;
        case DataType::Matrix4:
            kind = 9;
            store(words, parameter.getValue<glm::mat4>());
            return;
        // A type without a kind is kept as kind 0 with zero words, which makeParameter turns into
        // a null parameter.
        default: kind = 0; return;
    }
}

std::shared_ptr<Parameter> FlatPassReplay::ParamValue::makeParameter(const PooledString& name) const {
    // Checked before the kind is used as an index: the table has ten entries, so kinds 1 to 9
    // pass, while 0 or 12 gives null.
    if (kind == 0 || kind >= std::size(KIND_TYPES))
        return nullptr;
    auto parameter = std::make_shared<Parameter>(name, KIND_TYPES[kind]);
    parameter->resetValue();
    switch (kind) {
        case 1: {
            // Read as a number and compared with zero, so any nonzero byte counts as true.
            std::uint8_t byte = 0;
            std::memcpy(&byte, words.data(), 1);
            parameter->setValue(byte != 0);
            break;
        }
        case 2: parameter->setValue(load<std::int32_t>(words)); break;
        case 3: parameter->setValue(load<float>(words)); break;
        case 4: parameter->setValue(load<glm::vec2>(words)); break;
        case 5: parameter->setValue(load<glm::vec3>(words)); break;
        case 6: parameter->setValue(load<glm::vec4>(words)); break;
        case 7: parameter->setValue(load<glm::mat2>(words)); break;
        case 8: parameter->setValue(load<glm::mat3>(words)); break;
        case 9: parameter->setValue(load<glm::mat4>(words)); break;
        default: break;
    }
    return parameter;
}

void FlatPassReplay::Param::assign(std::string&& parameterName, const Parameter& parameter) {
    name = std::move(parameterName);
    value.assign(parameter);
}

// The lists are resized rather than rebuilt, so one record can be assigned repeatedly. A pass
// without a map or define set gives an empty list.
void FlatPassReplay::assign(const FlatPass& pass, const Primitives::Pass*, ReplayResourceRegistry&) {
    params.resize(pass.parameters ? pass.parameters->size() : 0);
    std::size_t i = 0;
    if (pass.parameters)
        for (const auto& [name, parameter] : *pass.parameters) {
            Param& param = params[i++];
            if (parameter) {
                param.assign(std::string(name.view()), *parameter);
            } else {
                param.name = std::string(name.view());
                // Resizing keeps old elements, so a null parameter must reset the value an earlier
                // assign may have left in this place.
                param.value = ParamValue{};
            }
        }
    defines.resize(pass.defines ? pass.defines->size() : 0);
    i = 0;
    if (pass.defines)
        for (const PooledString& define : *pass.defines)
            defines[i++].name = std::string(define.view());
}

// The pass ends up pointing at containers held by this record, so the record must outlive the
// pass's use of them. Binding again refills the same containers, which also changes what a
// previously bound pass sees. Other fields of the pass are not touched.
void FlatPassReplay::bindResources(ReplayResourceLoader&, FlatPass& pass) const {
    boundParameters.clear();
    for (const Param& param : params) {
        const PooledString name(param.name);
        // The first of two equal names wins. A null parameter is still entered under its name, and
        // FlatPass::setParameter leaves such an entry alone.
        boundParameters.try_emplace(name, param.value.makeParameter(name));
    }
    pass.parameters = &boundParameters;
    boundDefines.clear();
    for (const Define& define : defines)
        boundDefines.insert(PooledString(define.name));
    pass.defines = &boundDefines;
}

}  // namespace BV::Diorel::Rendering
