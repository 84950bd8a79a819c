/*
 * Moves a skin sample between the float vectors scripts use, a flat array of eight defaults and a
 * keyed record in the scene file. Setters and getters work on the sample's own data, while
 * fromDefaults, read and write are static and work on a plain SkinSampleData, so they need no
 * script object. The three vertices and three weights are matched by position throughout.
 */
#include "Src/Diorel/Resources/SkinSample.h"

#include <cmath>
#include <limits>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel {

namespace {
// Position i here names indices[i] and weights[i], so reordering either list would swap the
// vertices or weights of saved records.
const char* const VERTEX_KEYS[3] = {"vert0", "vert1", "vert2"};
const char* const WEIGHT_KEYS[3] = {"weight0", "weight1", "weight2"};
constexpr Serialization::Key WIDTH("width");
constexpr Serialization::Key HEIGHT("height");

// Truncates toward zero; a script number beyond the 32-bit range saturates and NaN gives 0
// (converting either directly is undefined). Such an index names no vertex of the model.
std::int32_t toIndex(float value) {
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    // The 32-bit maximum rounds up to 2147483648 as a float, so the test must include equality:
    // that value no longer fits. The next float below, 2147483520, converts normally.
    if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}
}  // namespace

glm::vec3 SkinSample::getSkinSampleIndices() const {
    glm::vec3 out(0.0f);
    // A sample not yet filled has no indices and reads as (0, 0, 0). Floats hold whole numbers
    // exactly only up to 16777216, so a larger index may come back rounded.
    for (std::size_t i = 0; i < 3 && i < data.indices.size(); ++i)
        out[static_cast<glm::length_t>(i)] = static_cast<float>(data.indices[i]);
    return out;
}

void SkinSample::setSkinSampleIndices(const glm::vec3& indices) {
    // Replaces the whole list, so exactly three indices remain whatever was there before. (12.9,
    // 3, -1.5) is stored as 12, 3, -1.
    data.indices = {toIndex(indices.x), toIndex(indices.y), toIndex(indices.z)};
}

glm::vec3 SkinSample::getSkinSampleWeights() const { return {data.weights[0], data.weights[1], data.weights[2]}; }

void SkinSample::setSkinSampleWeights(const glm::vec3& weights) {
    data.weights[0] = weights.x;
    data.weights[1] = weights.y;
    data.weights[2] = weights.z;
}

void SkinSample::setSkinSampleSize(glm::vec2 size) {
    data.width = size.x;
    data.height = size.y;
}

// The layout is three vertices, three weights, width, height: {10, 20, 30, 0.2, 0.3, 0.5, 4, 6}
// gives vertices 10, 20, 30 with weights 0.2, 0.3, 0.5 and a 4 by 6 region. The vertices are cast
// directly, without toIndex, so they must fit 32 bits.
SkinSampleData SkinSample::fromDefaults(const float (&defaults)[8]) {
    SkinSampleData out;
    for (int i = 0; i < 3; ++i) {
        out.indices.push_back(static_cast<std::int32_t>(defaults[i]));
        out.weights[i] = defaults[3 + i];
    }
    out.width = defaults[6];
    out.height = defaults[7];
    return out;
}

SkinSampleData SkinSample::read(Serialization::IDeserializationContext& context, const char* key,
                                const float (&defaults)[8]) {
    SkinSampleData out;
    context.begin(Serialization::Key(key));
    // Indices are kept unsigned in the record. An index of -1 is written as 4294967295 and turns
    // back into -1 here. A default vertex must not be negative, since it is cast straight from
    // float to unsigned.
    for (int i = 0; i < 3; ++i)
        out.indices.push_back(static_cast<std::int32_t>(
            context.readUInt32(Serialization::Key(VERTEX_KEYS[i]), static_cast<std::uint32_t>(defaults[i]))));
    for (int i = 0; i < 3; ++i)
        out.weights[i] = context.readFloat(Serialization::Key(WEIGHT_KEYS[i]), defaults[3 + i]);
    out.width = context.readFloat(WIDTH, defaults[6]);
    out.height = context.readFloat(HEIGHT, defaults[7]);
    context.end();
    return out;
}

void SkinSample::write(Serialization::ISerializationContext& context, const char* key, const SkinSampleData& data) {
    context.begin(Serialization::Key(key));
    // The record gets three vertices in any case: a shorter list is padded with 0 and entries past
    // the third are left out.
    for (std::size_t i = 0; i < 3; ++i)
        context.writeUInt32(Serialization::Key(VERTEX_KEYS[i]),
                            static_cast<std::uint32_t>(i < data.indices.size() ? data.indices[i] : 0));
    for (int i = 0; i < 3; ++i)
        context.writeFloat(Serialization::Key(WEIGHT_KEYS[i]), data.weights[i]);
    context.writeFloat(WIDTH, data.width);
    context.writeFloat(HEIGHT, data.height);
    context.end();
}

void SkinSample::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    constexpr Infrastructure::Visibility CLASS_LEVEL = 50;
    binder.beginClass<SkinSample, ScriptObject>("SkinSample", CLASS_LEVEL);
    // The getters return vectors by value, so a script's change reaches the sample only through
    // the setter.
    binder.addProperty(
        "indices", [](SkinSample& self) { return self.getSkinSampleIndices(); },
        [](SkinSample& self, glm::vec3 value) { self.setSkinSampleIndices(value); }, INTERNAL);
    binder.addProperty(
        "weights", [](SkinSample& self) { return self.getSkinSampleWeights(); },
        [](SkinSample& self, glm::vec3 value) { self.setSkinSampleWeights(value); }, INTERNAL);
    binder.addProperty(
        "size", [](SkinSample& self) { return self.getSkinSampleSize(); },
        [](SkinSample& self, glm::vec2 value) { self.setSkinSampleSize(value); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel
