/*
 * Assembles a tinygltf model in memory, piece by piece, and saves it. Each add method appends to
 * the model and returns an index that later calls take, so documents grow from the bottom up:
 * bytes and views, then accessors or images, then meshes, nodes and scenes. All binary data shares
 * buffer 0, which addView alone fills. Materials, skins and animations have no add method; callers
 * put them into the public model directly. Writing works on a copy, so a builder can be extended
 * and written again.
 */
#pragma once
// Builds small glTF documents for tests and writes them as ".gltf" (buffers as data URIs)
// or GLB files with tinygltf's writer. Images are PNGs from the image fixtures, stored in
// buffer views.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <tiny_gltf.h>

#include "Src/Image/IO/tests/support/ImageFixtures.h"

namespace BV::Infrastructure::glTF::Testing {

// Elements are only ever appended, so an index stays valid for the builder's life. Code that edits
// the public model must keep this up and must leave buffer 0 in place.
class GltfBuilder {
public:
    GltfBuilder() {
        // The glTF format requires a version in the asset block.
        model.asset.version = "2.0";
        // addView uses buffers[0] without a check, so the buffer has to exist from the start.
        model.buffers.emplace_back();
    }

    // Appends bytes to buffer 0 on a 4-byte boundary and returns the new view.
    int addView(const void* data, std::size_t size, int stride = 0) {
        auto& bytes = model.buffers[0].data;
        // Padding must come before byteOffset is taken: with 5 bytes stored, three zeros are added
        // and the view starts at 8. The padding belongs to no view.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = bytes.size();
        view.byteLength = size;
        view.byteStride = static_cast<std::size_t>(stride);
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + size);
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    }

    // The count is in elements, not in components or bytes, and nothing checks it against the size
    // of the view.
    int addAccessor(int view, int componentType, int type, std::size_t count, std::size_t byteOffset = 0,
                    bool normalized = false) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        accessor.byteOffset = byteOffset;
        accessor.normalized = normalized;
        model.accessors.push_back(accessor);
        return static_cast<int>(model.accessors.size() - 1);
    }

    // Tightly packed values of T, `components` per element.
    template <typename T>
    int addData(const std::vector<T>& values, int componentType, int type, std::size_t components,
                bool normalized = false) {
        // The size of values should be a multiple of components: 40 joint bytes at 4 per vertex
        // give a count of 10. A remainder would be stored in the view but left out of the count.
        const int view = addView(values.data(), values.size() * sizeof(T));
        return addAccessor(view, componentType, type, values.size() / components, 0, normalized);
    }

    int addFloats(const std::vector<float>& values, int type, std::size_t components) {
        return addData(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type, components);
    }

    // glTF requires minimum and maximum on POSITION accessors, hence bounds by default. An empty
    // list gets none, as there is no first value to start from.
    int addVec3(const std::vector<glm::vec3>& values, bool withBounds = true) {
        std::vector<float> flat;
        for (const auto& v : values)
            flat.insert(flat.end(), {v.x, v.y, v.z});
        const int index = addFloats(flat, TINYGLTF_TYPE_VEC3, 3);
        if (withBounds && !values.empty()) {
            glm::vec3 lo = values[0];
            glm::vec3 hi = values[0];
            // Taken per component, so the bounds need not be a vertex: the corners of
            // triangleCorners give (0, 0, 0) and (1, 1, 0).
            for (const auto& v : values) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
            // The accessor is already stored in the model, so the bounds are set there through its
            // index.
            model.accessors[static_cast<std::size_t>(index)].minValues = {lo.x, lo.y, lo.z};
            model.accessors[static_cast<std::size_t>(index)].maxValues = {hi.x, hi.y, hi.z};
        }
        return index;
    }

    int addScalars(const std::vector<float>& values) { return addFloats(values, TINYGLTF_TYPE_SCALAR, 1); }

    // A mesh of one primitive; returns the mesh index.
    int addMesh(const tinygltf::Primitive& primitive, const std::string& name = "mesh") {
        tinygltf::Mesh mesh;
        mesh.name = name;
        mesh.primitives.push_back(primitive);
        model.meshes.push_back(mesh);
        return static_cast<int>(model.meshes.size() - 1);
    }

    // A mesh of -1 means none. Children are given by index, so they are normally added before
    // their parent, as addSkinnedModel does with Tip and Root.
    int addNode(const std::string& name, int mesh = -1, std::vector<int> children = {}) {
        tinygltf::Node node;
        node.name = name;
        node.mesh = mesh;
        node.children = std::move(children);
        model.nodes.push_back(node);
        return static_cast<int>(model.nodes.size() - 1);
    }

    // Does not touch the model's default scene.
    int addScene(std::vector<int> nodes, const std::string& name = "") {
        tinygltf::Scene scene;
        scene.name = name;
        scene.nodes = std::move(nodes);
        model.scenes.push_back(scene);
        return static_cast<int>(model.scenes.size() - 1);
    }

    // A PNG of `components` channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) in a buffer view.
    int addPngImage(int width, int height, int components, const std::string& name = "") {
        // Indexed by components, which must be 1 to 4; entry 0 is filler and there is no range
        // check.
        static constexpr int COLOR_TYPES[] = {0, 0, 4, 2, 6};
        const auto png =
            ImageIO::Testing::makePng(ImageIO::Testing::pngSpec(width, height, COLOR_TYPES[components], 8));
        tinygltf::Image image;
        image.name = name;
        // glTF requires a MIME type when an image sits in a buffer view, since there is no file
        // name to tell the format by.
        image.mimeType = "image/png";
        image.bufferView = addView(png.data(), png.size());
        model.images.push_back(image);
        return static_cast<int>(model.images.size() - 1);
    }

    int addTexture(int source, int sampler = -1) {
        tinygltf::Texture texture;
        texture.source = source;
        texture.sampler = sampler;
        model.textures.push_back(texture);
        return static_cast<int>(model.textures.size() - 1);
    }

    bool writeGltf(const std::string& path) const { return write(path, false); }
    bool writeGlb(const std::string& path) const { return write(path, true); }

    tinygltf::Model model;

private:
    bool write(const std::string& path, bool binary) const {
        tinygltf::TinyGLTF writer;
        // An empty buffer cannot be written (or read back): a document without data has none.
        tinygltf::Model out = model;
        // Only the copy loses its buffer, so addView still finds buffer 0 after a write.
        if (out.buffers.size() == 1 && out.buffers[0].data.empty())
            out.buffers.clear();
        // The flags, in order: images not embedded by the writer, buffers embedded, indented JSON
        // for text files only, and GLB container if binary.
        return writer.WriteGltfSceneToFile(&out, path, false, true, !binary, binary);
    }
};

// Three corners in the plane z = 0.
inline std::vector<glm::vec3> triangleCorners() { return {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}; }

}  // namespace BV::Infrastructure::glTF::Testing
