#pragma once
// A skinned, animated model for tests and benchmarks: a strip of `quads` quads along +x
// (1 unit wide, 0.5 high, facing +z) on two joints, "Root" and "Tip" (Tip at x = 1 below
// Root); each vertex follows Root below x = 1 and Tip from there on. Animation "wave"
// moves Tip from (1, 0, 0) up to (1, 1, 0) over one second, linearly. One double-sided
// material, "stripMaterial".

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Src/Infrastructure/glTF/tests/support/GltfTestWriter.h"

namespace BV::Infrastructure::glTF::Testing {

struct SkinnedModelSpec {
    int quads = 2;
    bool inverseBindMatrices = true;
};

inline void addSkinnedModel(GltfBuilder& b, const SkinnedModelSpec& spec = {}) {
    std::vector<glm::vec3> positions;
    std::vector<uint8_t> joints;
    std::vector<float> weights;
    const float width = 2.0f / static_cast<float>(spec.quads);
    for (int q = 0; q <= spec.quads; ++q) {
        const float x = static_cast<float>(q) * width;
        for (float y : {0.0f, 0.5f}) {
            positions.push_back({x, y, 0.0f});
            joints.insert(joints.end(), {static_cast<uint8_t>(x < 1.0f ? 0 : 1), 0, 0, 0});
            weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    std::vector<uint32_t> indices;
    for (uint32_t q = 0; q < static_cast<uint32_t>(spec.quads); ++q) {
        const uint32_t a = 2 * q;
        indices.insert(indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = b.addVec3(positions);
    primitive.attributes["JOINTS_0"] = b.addData(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4);
    primitive.attributes["WEIGHTS_0"] = b.addFloats(weights, TINYGLTF_TYPE_VEC4, 4);
    primitive.indices = b.addData(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 1);
    tinygltf::Material material;
    material.name = "stripMaterial";
    material.doubleSided = true;
    b.model.materials.push_back(material);
    primitive.material = static_cast<int>(b.model.materials.size() - 1);
    const int mesh = b.addMesh(primitive, "strip");

    const int tip = b.addNode("Tip");
    b.model.nodes[static_cast<std::size_t>(tip)].translation = {1.0, 0.0, 0.0};
    const int root = b.addNode("Root", -1, {tip});
    const int skinned = b.addNode("Skinned", mesh);
    b.model.nodes[static_cast<std::size_t>(skinned)].skin = 0;
    tinygltf::Skin skin;
    skin.joints = {root, tip};
    if (spec.inverseBindMatrices) {
        // Root at the origin, Tip at x = 1: the inverse binds undo those.
        std::vector<float> matrices(32, 0.0f);
        for (int m = 0; m < 2; ++m) {
            for (int d = 0; d < 4; ++d)
                matrices[static_cast<std::size_t>(16 * m + 5 * d)] = 1.0f;
        }
        matrices[16 + 12] = -1.0f;
        skin.inverseBindMatrices = b.addFloats(matrices, TINYGLTF_TYPE_MAT4, 16);
    }
    b.model.skins.push_back(skin);

    tinygltf::Animation animation;
    animation.name = "wave";
    tinygltf::AnimationSampler sampler;
    sampler.input = b.addScalars({0.0f, 1.0f});
    sampler.output = b.addFloats({1, 0, 0, 1, 1, 0}, TINYGLTF_TYPE_VEC3, 3);
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = 0;
    channel.target_node = tip;
    channel.target_path = "translation";
    animation.channels.push_back(channel);
    b.model.animations.push_back(animation);
    b.addScene({root, skinned}, "Main");
}

}  // namespace BV::Infrastructure::glTF::Testing
