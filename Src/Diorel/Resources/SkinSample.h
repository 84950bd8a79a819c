#pragma once
// One skin-sample region of the faceless texture: a point of the face model as the
// weighted sum of three of its vertices, and the region's size. Scripts change the
// samples the provider owns; it reads them afresh every frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

namespace Serialization {
class IDeserializationContext;
class ISerializationContext;
}  // namespace Serialization

struct SkinSampleData {
    // Three once filled; not checked against a model here.
    std::vector<std::int32_t> indices;
    float weights[3] = {0.0f, 0.0f, 0.0f};
    float width = 0.0f;
    float height = 0.0f;
};

class SkinSample final : public ScriptObject {
public:
    static constexpr const char* typeNameString = "SkinSample";

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ScriptObject::isOfType(name);
    }
    // Scripts keep a sample alive after its provider is gone.
    bool shouldUseWeakPtr() const override { return false; }

    glm::vec3 getSkinSampleIndices() const;
    // Each component truncated toward zero.
    void setSkinSampleIndices(const glm::vec3& indices);
    glm::vec3 getSkinSampleWeights() const;
    void setSkinSampleWeights(const glm::vec3& weights);
    glm::vec2 getSkinSampleSize() const { return {data.width, data.height}; }
    void setSkinSampleSize(glm::vec2 size);

    // The record "vert0".."vert2", "weight0".."weight2", "width", "height" under `key`;
    // reading takes each missing value from `defaults` (the same eight, in that order).
    static SkinSampleData read(Serialization::IDeserializationContext& context, const char* key,
                               const float (&defaults)[8]);
    static void write(Serialization::ISerializationContext& context, const char* key, const SkinSampleData& data);
    static SkinSampleData fromDefaults(const float (&defaults)[8]);

    static void bindScript(Scripting::Binder& binder);

    SkinSampleData data;
};

}  // namespace BV::Diorel
