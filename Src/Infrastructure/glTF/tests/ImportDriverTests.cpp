// Whole imports: the tree's names, file kinds, extras, node transforms, cameras, lights,
// the mixer and the skin, and the refusals (broken links, cycles, files outside the
// model's folder, JSON nested too deep) that leave nothing in the scene; deep node chains
// import on a small stack.

#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Infrastructure/glTF/GltfAnimationImport.h"
#include "Src/Infrastructure/glTF/GltfGeometryImport.h"
#include "Src/Infrastructure/glTF/GltfNodeImport.h"
#include "Src/Infrastructure/glTF/tests/GltfImportTestSupport.h"
#include "Src/Infrastructure/glTF/tests/support/SkinnedModel.h"

using namespace BV::Infrastructure::glTF;
using namespace BV::Infrastructure::glTF::Testing;
using namespace BV::Diorel;
using BV::Infrastructure::ImportResult;

namespace {

// Looks only at direct children and returns the first match, so deeper objects are reached by
// nesting calls. It returns null when nothing matches, and the nested calls dereference the result
// at once.
std::shared_ptr<SceneObject> childNamed(const SceneObject& parent, const std::string& name) {
    for (uint32_t i = 0; i < parent.getChildrenCount(); ++i) {
        if (parent.getChild(i)->getName() == name)
            return parent.getChild(i);
    }
    return nullptr;
}

// The names keep the order of the children, so a comparison checks order as well as presence.
std::vector<std::string> childNames(const SceneObject& parent) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < parent.getChildrenCount(); ++i)
        names.push_back(parent.getChild(i)->getName());
    return names;
}

// Import roots are named "GltfImport_" and a number. The result must have a root, since its name
// is read without a check.
int rootNumber(const ImportResult& result) {
    return std::stoi(result.root->getName().substr(std::string("GltfImport_").size()));
}

// Runs `work` on a thread with a small stack, so that recursion as deep as the input
// shows as a crash whatever the build's frame sizes.
void runOnSmallStack(const std::function<void()>& work) {
    // 2 << 20 is 2 MiB. Spread over 50,000 nested nodes that is about 42 bytes a level, too little
    // for a call frame per node.
    constexpr std::size_t STACK_BYTES = std::size_t(2) << 20;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, STACK_BYTES);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so the work has to travel through the void pointer.
    auto run = [](void* call) -> void* {
        (*static_cast<const std::function<void()>*>(call))();
        return nullptr;
    };
    // The const_cast only satisfies the void* parameter; the thread casts back to const. ASSERT
    // returns from the enclosing function, which is why this helper returns void.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    // Joining before the return keeps the caller's `work` alive for the whole run, and makes what
    // it wrote visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A GLB holding only `json` (no binary chunk).
std::string glbOf(std::string json) {
    // GLB chunks are padded to a multiple of 4 bytes, and the JSON chunk is padded with spaces,
    // which leave its meaning unchanged: 51 bytes become (51 + 3) / 4 * 4 = 52.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    // GLB numbers are little-endian. Shifting out each byte gives that order on any host: 2
    // becomes the bytes 2, 0, 0, 0.
    auto word = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // The total counts the 12-byte file header, the 8-byte chunk header and the padded JSON, so 52
    // bytes of JSON make a file of 72. The chunk's own length counts the JSON alone.
    return "glTF" + word(2) + word(static_cast<uint32_t>(12 + 8 + json.size())) +
           word(static_cast<uint32_t>(json.size())) + "JSON" + json;
}

using ImportDriver = ImportFixture;

TEST_F(ImportDriver, NamesRootsAndScenesAndReadsFilesByKind) {
    GltfBuilder b;
    b.addScene({b.addNode("a")});
    b.addScene({b.addNode("b")}, "Main");
    b.addScene({b.addNode("c")});
    const ImportResult first = import(b);
    ASSERT_TRUE(first.root);
    const auto scenes = childNamed(*first.root, "Scenes");
    ASSERT_TRUE(scenes);
    // Unnamed scenes are numbered among themselves and not by their place in the document: the
    // third scene is "Scene1" because the named one in the middle uses no number.
    EXPECT_EQ(childNames(*scenes), (std::vector<std::string>{"Scene0", "Main", "Scene1"}));
    EXPECT_EQ(childNames(*childNamed(*scenes, "Scene0")), std::vector<std::string>{"a"});

    // Refused files use no number; a GLB is read as binary whatever its name.
    BV::Testing::LogCapture log;
    // An empty path is refused with a log line and an empty result, not with an exception.
    EXPECT_FALSE(importer.importFromFile("", base, {}).root);
    EXPECT_EQ(log.count("Cannot import file at empty path"), 1u);
    // The content is a valid document copied under an upper-case extension, so the extension is
    // the only reason for the refusal.
    std::filesystem::copy_file(write(b), folder.file("upper.GLTF"));
    EXPECT_FALSE(importer.importFromFile(folder.file("upper.GLTF"), base, {}).root);
    EXPECT_EQ(log.count("Cannot parse file : Unsupported file format"), 1u);
    std::filesystem::copy_file(write(b, true), folder.file("binary.gltf"));
    const ImportResult binary = importer.importFromFile(folder.file("binary.gltf"), base, {});
    ASSERT_TRUE(binary.root);
    // Two imports were refused in between, so a difference of exactly 1 shows that neither took a
    // number.
    EXPECT_EQ(rootNumber(binary), rootNumber(first) + 1);
}

TEST_F(ImportDriver, TopLevelExtrasOverrideTheImportersEntries) {
    GltfBuilder b;
    b.addScene({b.addNode("n")});
    tinygltf::Value::Object extras;
    // A string stands where the importer would put an array, so the check below can tell which
    // side won.
    extras["meshes"] = tinygltf::Value(std::string("mine"));
    extras["note"] = tinygltf::Value(std::string("kept"));
    b.model.extras = tinygltf::Value(extras);
    const auto json = nlohmann::json::parse(import(b).extras);
    EXPECT_EQ(json["meshes"], "mine");
    EXPECT_EQ(json["note"], "kept");
    // A key the document's extras don't mention keeps the importer's value, here an empty array
    // because the model has no materials.
    EXPECT_EQ(json["materials"], nlohmann::json::array());
}

TEST_F(ImportDriver, TheImportersAddTheirEntriesToTheTablesExtras) {
    GltfImportTables tables;
    // The extras must start as an empty object and not as JSON null.
    EXPECT_EQ(tables.extras, nlohmann::json::object());
    // This entry is set before the importers run, and it survives only if they add to the object
    // instead of replacing it.
    tables.extras["note"] = "kept";
    GltfBuilder b;
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = b.addVec3(triangleCorners());
    b.addScene({b.addNode("n", b.addMesh(primitive))});
    GltfImportContext context;
    context.scene = scene.get();
    // The built document goes into the context directly, so no file is written or parsed in this
    // test.
    context.model = b.model;
    tables.meshes = GeometryImport::importGeometry(context, tables.extras);
    tables.textures = TexturesImport::importTextures(context, "", nullptr, tables.extras);
    // Materials take the texture table as input, so the textures have to be imported first.
    tables.materials = MaterialsImport::importMaterials(context, base, tables.textures, tables.extras);
    tables.animations = AnimationImport::importAnimations(context, tables.extras);
    // The mesh has no extras and still gets an empty object, so entries stay in step with mesh
    // numbers. The kinds the model lacks get empty arrays.
    EXPECT_EQ(tables.extras,
              nlohmann::json::parse(R"({"note":"kept","meshes":[{}],"textures":[],"materials":[],"animations":[]})"));
}

TEST_F(ImportDriver, NodesTakeTransformsCamerasAndLights) {
    GltfBuilder b;
    const int trs = b.addNode("trs");
    // The literal indices follow the order of the addNode calls, so a node inserted earlier would
    // shift them.
    b.model.nodes[0].translation = {1, 2, 3};
    b.model.nodes[0].rotation = {0, 0, 1};  // three values: ignored
    const int matrix = b.addNode("matrix");
    // This node carries both a translation and a matrix. The expected position (4, 5, 6) shows
    // that the matrix wins.
    b.model.nodes[1].translation = {9, 9, 9};
    // glTF matrices are stored column by column, so the translation is in elements 12 to 14.
    b.model.nodes[1].matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    tinygltf::Camera ortho;
    ortho.type = "orthographic";
    // The engine's size comes from ymag, 1, and its aspect from xmag / ymag, 2 / 1 = 2.
    ortho.orthographic.xmag = 2;
    ortho.orthographic.ymag = 1;
    ortho.orthographic.znear = 0.1;
    ortho.orthographic.zfar = 50;
    tinygltf::Camera persp;
    persp.type = "perspective";
    persp.perspective.yfov = 0.8;
    persp.perspective.aspectRatio = 1.5;
    persp.perspective.znear = 0.5;
    persp.perspective.zfar = 100;
    b.model.cameras = {ortho, persp};
    const int orthoNode = b.addNode("ortho");
    b.model.nodes[2].camera = 0;
    const int perspNode = b.addNode("persp");
    b.model.nodes[3].camera = 1;
    tinygltf::Light point;
    point.type = "point";
    point.color = {1, 0.5, 0.25};
    tinygltf::Light spot;
    spot.type = "spot";
    b.model.lights = {point, spot};
    // Attaches a light by its number through a node extension. The extension's name is a parameter
    // so that the same light can be tried under two names.
    auto lightNode = [&](const char* name, const char* key, int light) {
        const int node = b.addNode(name);
        tinygltf::Value::Object ext;
        ext["light"] = tinygltf::Value(light);
        b.model.nodes[static_cast<std::size_t>(node)].extensions[key] = tinygltf::Value(ext);
        return node;
    };
    const int lit = lightNode("lit", "KHR_lights_cmn", 0);
    const int spotted = lightNode("spotted", "KHR_lights_cmn", 1);
    const int punctual = lightNode("punctual", "KHR_lights_punctual", 0);
    b.addScene({trs, matrix, orthoNode, perspNode, lit, spotted, punctual});
    // The document declares the punctual extension as used, and still no light is expected from it
    // on the node.
    b.model.extensionsUsed = {"KHR_lights_punctual"};

    BV::Testing::LogCapture log;
    const ImportResult result = import(b);
    ASSERT_TRUE(result.root);
    const auto sceneObject = childNamed(*childNamed(*result.root, "Scenes"), "Scene0");
    auto node = [&](const char* name) { return childNamed(*sceneObject, name); };
    EXPECT_EQ(node("trs")->getTransform()->getLocalPosition(), glm::vec3(1, 2, 3));
    // glm's constructor takes w first, so this is the identity, the result when the three-value
    // rotation is ignored.
    EXPECT_EQ(node("trs")->getTransform()->getLocalRotation(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(node("matrix")->getTransform()->getLocalPosition(), glm::vec3(4, 5, 6));

    auto camera = [&](const char* name) {
        // The cast gives null for a missing component or one of another type, which the assertion
        // on the orthographic camera turns into a clean stop.
        return std::dynamic_pointer_cast<Components::Camera>(node(name)->getComponent("Component.Camera"));
    };
    ASSERT_TRUE(camera("ortho"));
    EXPECT_EQ(camera("ortho")->getCameraType(), Components::CameraType::Orthographic);
    EXPECT_FLOAT_EQ(camera("ortho")->getSize(), 1.0f);
    EXPECT_FLOAT_EQ(camera("ortho")->getAspect(), 2.0f);
    EXPECT_EQ(camera("persp")->getCameraType(), Components::CameraType::Perspective);
    EXPECT_FLOAT_EQ(camera("persp")->getFov(), 0.8f);
    EXPECT_FLOAT_EQ(camera("persp")->getFar(), 100.0f);
    EXPECT_EQ(camera("persp")->getClearColor(), glm::vec4(0.0f));

    // A destroyed component counts as no light, so the check holds whether the importer never adds
    // one or adds it and then destroys it.
    auto light = [&](const char* name) {
        auto component = node(name)->getComponent("Component.LightSource");
        return component && !component->isDestroyed() ? std::dynamic_pointer_cast<Components::LightSource>(component)
                                                      : nullptr;
    };
    ASSERT_TRUE(light("lit"));
    EXPECT_EQ(light("lit")->lightType, Components::LightType::Point);
    EXPECT_EQ(light("lit")->getColor(), glm::vec3(1, 0.5f, 0.25f));
    // An unsupported light type costs only the light: the node is still there, the import succeeds
    // and one warning is logged.
    EXPECT_FALSE(light("spotted"));
    EXPECT_EQ(log.count("Unsupported light source type spot"), 1u);
    EXPECT_FALSE(light("punctual"));
}

TEST_F(ImportDriver, SkinnedAnimatedModelGetsMixerSkinAndListedAssets) {
    GltfBuilder b;
    addSkinnedModel(b);
    // The model goes through the GLB form here and through the text form further down, so both
    // paths carry skin data.
    const ImportResult result = import(b, true);
    ASSERT_TRUE(result.root);
    const auto sceneObject = childNamed(*childNamed(*result.root, "Scenes"), "Main");
    ASSERT_TRUE(sceneObject);

    // The mixer and the skin sit on the scene object, not on the import root or on the animated
    // nodes.
    auto mixer =
        std::dynamic_pointer_cast<Components::AnimationMixer>(sceneObject->getComponent("Component.AnimationMixer"));
    ASSERT_TRUE(mixer);
    EXPECT_TRUE(mixer->getAutoPlay());
    EXPECT_EQ(mixer->getVersion(), Components::AnimationMixer::MixBehaviorVersion::FBX);
    ASSERT_EQ(mixer->getLayers().size(), 1u);
    EXPECT_EQ(mixer->getLayers()[0]->getName(), "wave");
    EXPECT_EQ(mixer->getLayers()[0]->getWeight(), 1.0f);

    auto skin = std::dynamic_pointer_cast<Components::Skin>(sceneObject->getComponent("Component.Skin"));
    ASSERT_TRUE(skin);
    // The skin refers to its bones weakly, hence the lock. The bone must be the very object in the
    // tree, below "Root", and not a copy with the same name.
    EXPECT_EQ(skin->bones.at("Tip").lock(), childNamed(*childNamed(*sceneObject, "Root"), "Tip"));
    const auto skinned = childNamed(*sceneObject, "Skinned");
    auto visual =
        std::dynamic_pointer_cast<Components::RenderMeshVisual>(skinned->getComponent("Component.RenderMeshVisual"));
    ASSERT_TRUE(visual);
    // The mesh's visual must share the scene object's skin, so this compares pointers.
    EXPECT_EQ(visual->getSkin(), skin);
    const auto mesh = visual->getRenderMesh()->getOrLoadMesh();
    ASSERT_EQ(mesh->bones.size(), 2u);
    EXPECT_EQ(mesh->bones[0].name, "Root");
    EXPECT_EQ(mesh->bones[1].name, "Tip");
    // glm indexes by column and then row, so [3][0] is the x translation: the inverse bind moves
    // the tip back by 1.
    EXPECT_EQ(mesh->bones[1].invBindMatrix[3][0], -1.0f);
    EXPECT_EQ(mesh->renderGroups.size(), 1u);
    EXPECT_TRUE(skinned->getComponent("Component.BlendShapes"));

    ASSERT_EQ(result.meshes.size(), 1u);
    EXPECT_EQ(result.meshes[0].first, "strip");
    ASSERT_EQ(result.animationLayers.size(), 1u);
    // The entry holds the animated object's name with a trailing underscore, then the name of the
    // animation.
    EXPECT_EQ(std::get<0>(result.animationLayers[0]), "Tip_");
    EXPECT_EQ(std::get<1>(result.animationLayers[0]), "wave");

    // Without inverse binds every bone is the identity.
    GltfBuilder plain;
    addSkinnedModel(plain, {2, false});
    const ImportResult identity = import(plain);
    ASSERT_FALSE(identity.meshes.empty());
    EXPECT_EQ(identity.meshes[0].second->getOrLoadMesh()->bones[1].invBindMatrix, glm::mat4(1.0f));
}

TEST_F(ImportDriver, BrokenDocumentsAreRefusedAndLeaveNothing) {
    struct Case {
        const char* name;
        // Each function damages one thing in a fresh copy of the skinned model, which imports when
        // left alone.
        std::function<void(GltfBuilder&)> breakIt;
        std::string error;
    };
    const std::vector<Case> cases{
        {"joint outside the scene",
         [](GltfBuilder& b) {
             // The new node is neither a scene root nor a child, so no object is made for it. The
             // model's own nodes take 0 to 2, which makes this one the index 3 in the message.
             b.addNode("Outside");
             b.model.skins[0].joints[1] = static_cast<int>(b.model.nodes.size() - 1);
         },
         "Skinned node : Skinned. Cannot find bone object with index : 3"},
        {"cycle", [](GltfBuilder& b) { b.model.nodes[0].children = {1}; }, "Node 1 is its own ancestor"},
        {"short inverse binds",
         [](GltfBuilder& b) {
             // One matrix is left for two joints, so reading on for the second would go past the
             // accessor.
             b.model.accessors[static_cast<std::size_t>(b.model.skins[0].inverseBindMatrices)].count = 1;
         },
         "Skin inverse bind matrices do not cover its joints"},
        {"mesh index", [](GltfBuilder& b) { b.model.nodes[2].mesh = 5; }, "Node mesh index 5 does not exist"},
        {"camera index", [](GltfBuilder& b) { b.model.nodes[1].camera = 9; }, "camera index 9"},
        {"scene root index", [](GltfBuilder& b) { b.model.scenes[0].nodes.push_back(40); }, "40"},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        addSkinnedModel(b);
        c.breakIt(b);
        const std::string error = importFailure(b);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // The refusal may come after the root was created, so the importer has to destroy what it
        // built before the exception leaves it.
        EXPECT_EQ(liveImports(), 0u) << c.name;
    }
}

TEST_F(ImportDriver, FilesOutsideTheModelsFolderAreNotRead) {
    GltfBuilder b;
    b.addScene({b.addNode("n")});
    // A buffer and an image by URI: one beside the model, one above it, one absolute.
    const std::string secret = folder.write("secret.bin", std::string(16, 'x'));
    // The model gets a folder of its own, so that "../secret.bin" names a file that really exists
    // just above it.
    std::filesystem::create_directories(folder.file("model"));
    // Both files hold 16 bytes, the length the JSON states, so only their place can decide whether
    // they are accepted.
    folder.write("model/data.bin", std::string(16, 'y'));
    // The JSON is written by hand to control the URI exactly; the document has a single empty
    // scene because only the buffer matters.
    auto json = [&](const std::string& uri) {
        return R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + uri +
               R"(","byteLength":16}],"scenes":[{"nodes":[]}]})";
    };
    BV::Testing::LogCapture log;
    // The last URI starts inside the model's folder and then climbs out: from model, sub/../..
    // ends one level up. A check for a leading ".." alone would let it through.
    for (const auto& [uri, accepted] : {std::pair<std::string, bool>{"data.bin", true},
                                        {"../secret.bin", false},
                                        {secret, false},
                                        {"sub/../../secret.bin", false}}) {
        const std::string path = folder.write("model/m.gltf", json(uri));
        EXPECT_EQ(static_cast<bool>(importer.importFromFile(path, base, {}).root), accepted) << uri;
    }
    // One line for each of the three refused URIs, and none for the accepted one.
    EXPECT_EQ(log.count("Cannot parse file"), 3u);
}

// Appended rather than "n" + text: GCC 12 warns falsely (-Wrestrict) on the latter when inlined.
std::string nodeName(int i) {
    std::string name = "n";
    name += std::to_string(i);
    return name;
}

TEST_F(ImportDriver, ANodeChainFiftyThousandDeepImportsOnASmallStack) {
    constexpr int DEPTH = 50000;
    GltfBuilder b;
    // Each node has the next one as its only child and the last has none, so node 0 is the single
    // root of a chain as long as DEPTH. The -1 gives the node no mesh.
    for (int i = 0; i < DEPTH; ++i)
        b.addNode(nodeName(i), -1, i + 1 < DEPTH ? std::vector<int>{i + 1} : std::vector<int>{});
    b.addScene({0});
    // The file is written on the normal stack, so only the import itself runs on the small one.
    const std::string path = write(b);
    ImportResult result;
    // The result is declared outside the lambda, so it outlives the thread and can be examined
    // here.
    runOnSmallStack([&] { result = importer.importFromFile(path, base, {}); });
    ASSERT_TRUE(result.root);
    auto at = childNamed(*childNamed(*result.root, "Scenes"), "Scene0");
    ASSERT_TRUE(at);
    int depth = 0;
    // The walk is a loop, since a recursive check would itself go 50,000 calls deep. It ends at
    // the last node, which has no children.
    while (at->getChildrenCount() == 1) {
        at = at->getChild(0);
        ++depth;
    }
    // The walk starts at the scene object, so the first step reaches n0 and counts 1, and n49999
    // makes it 50,000.
    EXPECT_EQ(depth, DEPTH);
    EXPECT_EQ(at->getName(), nodeName(DEPTH - 1));
}

TEST_F(ImportDriver, JsonNestedPastTheLimitIsRefusedBeforeParsing) {
    constexpr std::size_t DEEP = 20000;
    // The document's outer object is a level of its own around the extras, which counts towards
    // the limit.
    auto document = [](const std::string& extras) {
        return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[]}],"extras":)" + extras + "}";
    };
    const std::string nested = std::string(DEEP, '[') + std::string(DEEP, ']');
    // 511 arrays inside the document's object make exactly 512 levels, the deepest accepted. The
    // next string adds one array for 513, the first depth refused.
    const std::string limit = std::string(511, '[') + std::string(511, ']');
    const std::string pastLimit = "[" + limit + "]";
    struct Case {
        const char* name;
        std::string json;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"extras 20000 arrays deep", document(nested), false},
        {"one past the limit", document(pastLimit), false},
        {"at the limit", document(limit), true},
        // Brackets inside strings, escaped quotes too, are text.
        {"brackets in a string", document("\"\\\"" + nested + "\""), true},
    };
    for (const Case& c : cases) {
        // Text and binary files both have to pass through the depth check, so each case runs in
        // both forms with the same verdict.
        for (const bool glb : {false, true}) {
            const std::string path = folder.write(glb ? "deep.glb" : "deep.gltf", glb ? glbOf(c.json) : c.json);
            BV::Testing::LogCapture log;
            bool imported = false;
            // The temporary result is also destroyed on the small stack, and only whether it had a
            // root is kept.
            runOnSmallStack([&] { imported = static_cast<bool>(importer.importFromFile(path, base, {}).root); });
            EXPECT_EQ(imported, c.accepted) << c.name << (glb ? " (GLB)" : "");
            // The log line proves that the depth check made the refusal, and not the parser or a
            // missing file.
            EXPECT_EQ(log.count("JSON nested deeper than 512 levels refused"), c.accepted ? 0u : 1u)
                << c.name << (glb ? " (GLB)" : "");
        }
    }
}

// The parser takes a binary chunk whose data runs up to its own header's 8 bytes past the
// file (and copies them): such a file is refused before it parses; one that fits imports.
TEST_F(ImportDriver, ABinaryChunkRunningPastTheFileIsRefusedBeforeParsing) {
    const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[]}]})";
    auto word = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // The GLB with a binary chunk that says it holds `stated` bytes and holds `held`.
    auto withBinary = [&](uint32_t stated, std::size_t held) {
        // The JSON is 51 bytes, padded to 52, so this part is 72 bytes long and its header states
        // a total that doesn't yet count the binary chunk.
        std::string glb = glbOf(json);
        // The chunk type is "BIN" and a zero byte. The zero is added separately because a string
        // literal turned into std::string ends at its first zero.
        glb += word(stated) + "BIN" + std::string(1, '\0') + std::string(held, '\x5a');
        const std::string total = word(static_cast<uint32_t>(glb.size()));
        // Bytes 8 to 11 of the header hold the file's total length. Writing the true size there
        // leaves the chunk's own length as the only false number in the file.
        glb.replace(8, 4, total);
        return glb;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // The binary data starts at byte 80 and the file ends at 96, so a stated 20 ends at 100 and a
    // stated 24 at 104. In the last case a 32-bit sum would wrap, 80 + 0xFFFFFFF0 giving 64, which
    // looks as if it fits, so the end has to be worked out in a wider type.
    const std::vector<Case> cases{
        {"the chunk fits", withBinary(16, 16), true},
        {"4 bytes past the end", withBinary(20, 16), false},
        {"8 bytes past the end", withBinary(24, 16), false},
        {"a length far past the end", withBinary(0xFFFFFFF0u, 16), false},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write("chunks.glb", c.bytes);
        BV::Testing::LogCapture log;
        const bool imported = static_cast<bool>(importer.importFromFile(path, base, {}).root);
        EXPECT_EQ(imported, c.accepted) << c.name;
        // The specific message matters: a refusal by the parser itself would also give no root,
        // but not this line.
        EXPECT_EQ(log.count("GLB binary chunk running past the end of the file refused"), c.accepted ? 0u : 1u)
            << c.name;
    }
}

}  // namespace
