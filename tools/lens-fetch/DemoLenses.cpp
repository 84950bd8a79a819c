#include "tools/lens-fetch/DemoLenses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <tiny_gltf.h>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"

namespace LensFetch {
namespace {

namespace Writer = BV::Diorel::Infrastructure;

namespace DemoModels {
// The models folder's person segmentation (tools/convert-models.sh writes it): its
// configuration, which the lens holds as "config.json", and the two files it names.
constexpr const char* PERSON_FOLDER = "engine/";
constexpr const char* PERSON_CONFIGURATION = "selfie-segmentation.json";
constexpr const char* PERSON_FILES[] = {"selfie.dnn", "selfie-labels.json"};
}  // namespace DemoModels

// The colours the lenses paint, which their looks name too.
namespace DemoPaint {
const glm::vec4 MARKER{1.0f, 0.0f, 1.0f, 1.0f};
const glm::vec4 BACKGROUND{0.0f, 1.0f, 0.0f, 1.0f};
const glm::vec4 CHECKER_DARK{0.9f, 0.1f, 0.5f, 1.0f};
const glm::vec4 CHECKER_LIGHT{1.0f, 0.85f, 0.1f, 1.0f};
const glm::vec4 FACE_MESH{0.0f, 0.9f, 1.0f, 1.0f};
const glm::vec4 NOSE{0.95f, 0.05f, 0.05f, 1.0f};
const glm::vec4 TEXT{1.0f, 0.85f, 0.1f, 1.0f};
}  // namespace DemoPaint

// A paint colour as a look names it: its 8-bit channels, after "~" for a lit surface's.
std::string lookColour(const glm::vec4& colour, bool shaded = false) {
    std::string text = shaded ? "~" : "";
    for (int channel = 0; channel < 3; ++channel)
        text += (channel ? "," : "") + std::to_string(std::lround(colour[channel] * 255.0f));
    return text;
}

// The green screen's model files; none (said in one line) when the models folder lacks
// them, and the lens then shows the camera as it is.
std::map<std::string, std::string> personModelFiles() {
    const std::string folder = BV::Utils::getModelsPath() + DemoModels::PERSON_FOLDER;
    std::vector<std::pair<std::string, std::string>> files = {{DemoModels::PERSON_CONFIGURATION, "config.json"}};
    for (const char* name : DemoModels::PERSON_FILES)
        files.emplace_back(name, name);
    std::map<std::string, std::string> bytes;
    for (const auto& [source, name] : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder + source, error)) {
            BV_LOG_WARNING(
                "Demo lenses: no person segmentation %s%s (tools/fetch-models.sh and "
                "tools/convert-models.sh make it): the green screen shows the camera as it is\n",
                folder.c_str(), source.c_str());
            return {};
        }
        const std::vector<std::uint8_t> content = BV::FileUtils::readFileToVector(folder + source);
        bytes[name].assign(content.begin(), content.end());
    }
    return bytes;
}

// A sphere of radius 1 (an icosahedron divided `levels` times) with its normals, as a
// binary glTF of one mesh whose material has `colour` as its base colour.
void writeSphereGlb(const std::string& path, const glm::vec4& colour, int levels) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> points = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                     {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::uint16_t> triangles = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                            4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                            6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (glm::vec3& p : points)
        p = glm::normalize(p);
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> middles;
        const auto middle = [&](std::uint16_t a, std::uint16_t b) {
            const std::pair<std::uint16_t, std::uint16_t> key(std::min(a, b), std::max(a, b));
            const auto found = middles.find(key);
            if (found != middles.end())
                return found->second;
            points.push_back(glm::normalize(points[a] + points[b]));
            const auto index = static_cast<std::uint16_t>(points.size() - 1);
            middles.emplace(key, index);
            return index;
        };
        std::vector<std::uint16_t> finer;
        for (std::size_t i = 0; i < triangles.size(); i += 3) {
            const std::uint16_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
            const std::uint16_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        triangles = std::move(finer);
    }

    tinygltf::Model model;
    model.asset.version = "2.0";
    tinygltf::Buffer buffer;
    const auto append = [&](const void* data, std::size_t size) {
        const std::size_t offset = buffer.data.size();
        buffer.data.resize(offset + size);
        std::memcpy(buffer.data.data() + offset, data, size);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = size;
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    };
    const std::size_t bytes = points.size() * sizeof(glm::vec3);
    // On a sphere of radius 1 the normals are the positions.
    for (int attribute = 0; attribute < 2; ++attribute) {
        tinygltf::Accessor accessor;
        accessor.bufferView = append(points.data(), bytes);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = TINYGLTF_TYPE_VEC3;
        accessor.count = points.size();
        accessor.minValues = {-1, -1, -1};
        accessor.maxValues = {1, 1, 1};
        model.accessors.push_back(accessor);
    }
    tinygltf::Accessor indices;
    indices.bufferView = append(triangles.data(), triangles.size() * sizeof(std::uint16_t));
    indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    indices.type = TINYGLTF_TYPE_SCALAR;
    indices.count = triangles.size();
    model.accessors.push_back(indices);
    model.buffers.push_back(std::move(buffer));

    tinygltf::Material material;
    material.name = "sphere";
    material.pbrMetallicRoughness.baseColorFactor = {colour.r, colour.g, colour.b, colour.a};
    model.materials.push_back(material);
    tinygltf::Primitive primitive;
    primitive.attributes = {{"POSITION", 0}, {"NORMAL", 1}};
    primitive.indices = 2;
    primitive.material = 0;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.name = "sphere";
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = "Sphere";
    node.mesh = 0;
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes = {0};
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    if (!tinygltf::TinyGLTF().WriteGltfSceneToFile(&model, path, false, true, false, true))
        throw std::runtime_error("cannot write the model " + path);
}

// Words in the middle of the output's left half, on a dark band so they read on any picture.
// The lens lists' tile holds the words whole in a cut of the picture: a longer text takes a
// smaller size.
Writer::SceneLensText screenText(const std::string& words, uint32_t size) {
    Writer::SceneLensText text;
    text.text = words;
    text.caption.clear();
    text.size = size;
    text.colour = DemoPaint::TEXT;
    text.outline = true;
    text.background = glm::vec4(0.0f, 0.0f, 0.0f, 0.6f);
    text.aspect = 16.0f / 9.0f;
    return text;
}

Writer::SceneLensDescription describe(const DemoLens& lens, const std::string& workFolder) {
    Writer::SceneLensDescription description;
    if (lens.id == "1001") {
        description.marker = Writer::SceneLensMarker{};
        description.marker->colour = DemoPaint::MARKER;
    } else if (lens.id == "1002") {
        Writer::SceneLensGreenScreen screen;
        screen.background = DemoPaint::BACKGROUND;
        screen.modelFiles = personModelFiles();
        description.greenScreen = screen;
    } else if (lens.id == "1004") {
        Writer::SceneLensFaceMask mask;
        mask.dark = DemoPaint::CHECKER_DARK;
        mask.light = DemoPaint::CHECKER_LIGHT;
        description.faceMask = mask;
    } else if (lens.id == "1005") {
        description.faceMesh = Writer::SceneLensFaceMesh{DemoPaint::FACE_MESH};
    } else if (lens.id == "1006") {
        // The skin smoothing alone, on the skin alone.
        Writer::SceneLensRetouch retouch;
        retouch.flags = 2;
        retouch.skinMask = true;
        description.retouch = retouch;
    } else if (lens.id == "1007") {
        const std::string model = workFolder + "-nose.glb";
        writeSphereGlb(model, DemoPaint::NOSE, 3);
        Writer::SceneLensHeadModel nose;
        nose.gltfFile = model;
        nose.offset = glm::vec3(0.0f, -1.0f, 6.0f);
        nose.scale = glm::vec3(2.5f);
        description.headModel = nose;
    } else if (lens.id == "1008") {
        description.text = screenText("Hello from Quor", 4);
    } else if (lens.id == "1009") {
        // The application's sound is the microphone's as it is (recordings keep it so, and
        // the camera carries none), so a voice effect would change nothing anyone hears: this
        // lens shows its words instead.
        description.text = screenText("Say cheese!", 6);
    }
    return description;
}

}  // namespace

const std::vector<DemoLens>& demoLenses() {
    // The checker mask's look needs both its colours, so the words' yellow alone is not it.
    static const std::vector<DemoLens> lenses = {
        {"1001", "Marker", "Shapes", DemoEffect::Marker, "M:" + lookColour(DemoPaint::MARKER)},
        {"1002", "Green screen", "Colours", DemoEffect::Background, "G:" + lookColour(DemoPaint::BACKGROUND)},
        {"1003", "Camera pass-through", "Colours", DemoEffect::None},
        {"1004", "Checker mask", "Faces", DemoEffect::Face,
         "K:" + lookColour(DemoPaint::CHECKER_DARK) + "/" + lookColour(DemoPaint::CHECKER_LIGHT)},
        {"1005", "Face mesh", "Faces", DemoEffect::Face, "F:" + lookColour(DemoPaint::FACE_MESH)},
        // The skin smoothed keeps its colours.
        {"1006", "Soft skin", "Retouch", DemoEffect::Face},
        {"1007", "Clown nose", "3D objects", DemoEffect::Face, "N:" + lookColour(DemoPaint::NOSE, true)},
        {"1008", "Hello text", "Text", DemoEffect::Text, "T:" + lookColour(DemoPaint::TEXT)},
        {"1009", "Say cheese", "Text", DemoEffect::Text, "T:" + lookColour(DemoPaint::TEXT)},
    };
    return lenses;
}

void writeDemoLens(const DemoLens& lens, const std::string& workFolder, const std::string& archivePath) {
    Writer::writeSceneLensArchive(describe(lens, workFolder), workFolder, archivePath);
    std::filesystem::remove(workFolder + "-nose.glb");
}

}  // namespace LensFetch
