// Writes the scene fuzzers' seeds with the scene writer and the readers' own forms:
// diorel_make_seeds <Src/Diorel/fuzz>. Scene records: one scene file per type the factory
// can make (a component attached to the scene's object), with the type's record under
// "object"; model and marker assets over each provider kind; atlas descriptions with the
// atlas fuzzer's leading format byte; script input declarations.

#include "Src/Common/Base/ProgramStartUp.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Physics/CollisionShapes.h"
#include "Src/Diorel/Physics/ConstraintComponent.h"
#include "Src/Diorel/Physics/Constraints.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"

using namespace BV::Diorel;
namespace fs = std::filesystem;

namespace {

bool save(const fs::path& path, const std::string& bytes) {
    // The folder error is dropped on purpose of the return value: only the outcome of the write is
    // reported. The size is passed along, so zero bytes inside a seed are kept.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    return BV::FileUtils::writeToFile(path.string(), bytes.data(), bytes.size());
}

// The scene file of `scene` with `object`'s record under "object".
std::string sceneWith(Scene& scene, Serialization::ISerializable& object) {
    // The scene is written first and "object" is opened after it, so the record sits beside the
    // scene's own values at the top level. The scene is written as it stands at this call, so
    // callers finish changing it beforehand.
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    writer.begin("object");
    object.write(&writer);
    writer.end();
    std::string bytes;
    writer.close(bytes);
    return bytes;
}

// The root is the same folder that lensFile gives its files; change the two together.
std::shared_ptr<LensContext> makeLens() {
    LensContextSettings settings;
    settings.rootPath = "/fuzz-lens";
    settings.visibility = 0;
    return LensContext::create(settings);
}

BV::IO::FileInfo lensFile(const std::string& name) {
    return BV::IO::FileInfo(name, "/fuzz-lens/", Serialization::FileLocation::LENS_RELATIVE);
}

// Returns how many files were saved, which main turns into the exit status. A type that throws is
// reported and passed over, so the remaining types still get their seeds.
int writeSceneTypes(const fs::path& folder, const std::shared_ptr<LensContext>& lens) {
    const auto& factory = DiorelContext::current()->getFactory();
    int written = 0;
    for (const std::string_view typeName : Serialization::registeredTypeNames()) {
        if (!factory.hasActivator(typeName, INT_MIN))
            continue;
        const std::string name(typeName);
        try {
            // A fresh scene for each type keeps one type's objects out of the next type's file.
            Scene scene(lens);
            auto holder = scene.addSceneObject("holder");
            // Bodies and joints are read into the scene's physics world.
            if (name == Components::Physics::RigidComponent::typeNameString ||
                name == Components::Physics::ConstraintComponent::typeNameString)
                scene.createPhysicsWorld();
            std::shared_ptr<Serialization::ISerializable> object;
            auto* created = factory.create<Serialization::ISerializable>(name, &scene, BV::uid());
            // The factory hands back a raw pointer that this shared_ptr takes over. Building it
            // from the SerializableWithUID pointer matters: the constructor looks at the static
            // type for an enable_shared_from_this base, and ISerializable would hide one declared
            // further down.
            if (auto* withUid = dynamic_cast<Serialization::SerializableWithUID*>(created))
                object = std::shared_ptr<Serialization::SerializableWithUID>(withUid);
            else
                object.reset(created);
            // The shape factory belongs to the physics world, so the world has to be created
            // before this point. The same holds for the constraint below.
            if (auto rigid = std::dynamic_pointer_cast<Components::Physics::RigidComponent>(object))
                rigid->setShape(scene.getPhysicsWorld()->getShapeFactory().create("CompoundShape"));
            if (auto joint = std::dynamic_pointer_cast<Components::Physics::ConstraintComponent>(object))
                joint->setConstraint(scene.getPhysicsWorld()->getConstraintFactory().create("FixedConstraint"));
            // Attach before sceneWith runs, or the scene part of the file would lack the
            // component.
            if (auto component = std::dynamic_pointer_cast<Component>(object))
                holder->addComponent(component);
            if (save(folder / (name + ".scn"), sceneWith(scene, *object)))
                ++written;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: no seed (%s)\n", name.c_str(), error.what());
        }
    }
    return written;
}

// Two files for each name, one per provider kind: "Asset.BinAsset" gives Asset.BinAsset.scn and
// Asset.BinAsset-device.scn. Save results are not counted here.
void writeModels(const fs::path& folder, const std::shared_ptr<LensContext>& lens) {
    const auto& factory = DiorelContext::current()->getFactory();
    for (const char* name : {"Asset.BinAsset", "Asset.DepthExtractionModel", "Asset.FacialExpressionModel",
                             "Asset.SegmentationModel", "Asset.SkeletonModel", "Asset.HairSimulationColliderAsset"}) {
        for (bool device : {false, true}) {
            Scene scene(lens);
            std::shared_ptr<Primitives::BinAsset> asset(factory.create<Primitives::BinAsset>(name, &scene, BV::uid()));
            if (device)
                asset->setProvider(std::make_shared<Resources::DeviceDependentBinFileProvider>(&scene, "model-id"));
            else
                asset->setProvider(std::make_shared<Resources::BinFileProvider>(&scene, lensFile("models/m.bin")));
            save(folder / (std::string(name) + (device ? "-device.scn" : ".scn")), sceneWith(scene, *asset));
        }
    }
}

void writeMarkers(const fs::path& folder, const std::shared_ptr<LensContext>& lens) {
    Scene scene(lens);
    auto file = std::make_shared<Resources::FileBasedMarkerProvider>(&scene, lensFile("markers/m.marker"));
    file->setExtendedTrackingMode(BV::Tracking::NFT::ExtendedTrackingMode::Gyro);
    file->setExtendedTrackingFilterWeights({0.5, 0.25}, {0.75});
    auto location = std::make_shared<Resources::LocationMarkerProvider>(&scene, "location-1");
    location->setActiveChunks({"a", "b"});
    const std::vector<std::pair<const char*, std::shared_ptr<Resources::MarkerProvider>>> kinds = {
        {"file", file},
        {"location", location},
        {"code", std::make_shared<Resources::QuorcodeMarkerProvider>(&scene)},
        {"none", nullptr}};
    // The "none" entry has a null provider, so one seed holds a marker asset without any.
    for (const auto& [name, provider] : kinds) {
        // The asset can live on the stack because sceneWith only borrows it by reference while
        // writing.
        Primitives::MarkerAsset asset(&scene, BV::uid(), provider);
        asset.setMarkerHeight(2.0f);
        save(folder / (std::string(name) + ".scn"), sceneWith(scene, asset));
    }
}

// The atlas fuzzer's first byte: odd for a packed atlas, even for a grid.
void writeAtlases(const fs::path& folder) {
    std::string frames;
    // Four frames, two per image: i = 3 gives name "f3", texture 3 / 2 = 1 and x = 96. The comma
    // goes before every frame but the first, which keeps the JSON list valid.
    for (int i = 0; i < 4; ++i)
        frames += std::string(i ? "," : "") + R"({"name": "f)" + std::to_string(i) +
                  R"(", "rotated": false, "texture": )" + std::to_string(i / 2) + R"(, "samplingRect": {"x": )" +
                  std::to_string(32 * i) + R"(, "y": 0, "width": 32, "height": 32}, "sourceSize": {"width": 32,
                  "height": 32}, "clipping": {"left": 0, "top": 0, "right": 32, "bottom": 32}})";
    // "walk" lists frame 1 after 2 and 3, so it shares that frame with "idle", runs out of order
    // and uses both images.
    save(folder / "atlas.lensanim",
         "\x01" + std::string(R"({"images": ["a.png", "b.png"], "frames": [)") + frames +
             R"(], "animations": {"idle": {"frames": [0, 1]}, "walk": {"frames": [2, 3, 1]}}})");
    // The format byte stays a literal of its own: a hex escape takes in every hex digit after it,
    // so "\x02frames" would start with the single character 0x2f. Two rows, two columns and two
    // files make 8 cells for 6 frames, and the blank line and the padding around b.png exercise
    // the trimming of lines.
    save(folder / "grid.t3d",
         "\x02" + std::string("frames = 6;\n\nrows = 2;\ncolumns = 2;\nfiles = 2;\na.png\n  b.png \t\n"));
    // Here the cells match the frames exactly: 1 * 3 * 1 = 3.
    save(folder / "grid-one-row.t3d",
         "\x02" + std::string("frames = 3;\nrows = 1;\ncolumns = 3;\nfiles = 1;\na.png\n"));
}

void writeScriptInputs(const fs::path& folder) {
    // Single values with varied spacing and trailers: a @ui note, a label object, a plain comment,
    // and a mat3 with no default. After C++ unescaping the string default reads "a \"b\"", so the
    // script text itself holds escaped quotes.
    save(folder / "values.js",
         "//@input float speed = 2.5\n//@input int count = 3 //@ui {\"x\":1}\n//@input bool on = true\n"
         "// @input vec3 v = {1, 2, 3} {\"label\":\"V\"}\n//@input string s = \"a \\\"b\\\"\"  // note\n"
         "//@input quat q = {0, 0, 0, 1}\n//@input mat3 m\n//@output float level\nvar x = 1;\n");
    // Lists of plain values, nested braces for the vec2 points, and a texture list without a
    // default.
    save(folder / "arrays.js",
         "//@input int[] ids = {1,2}\n//@input float[] fs = {0.5, 2}\n//@input bool[] bs = {true, false}\n"
         "//@input string[] names = {\"a\", \"b\"}\n//@input vec2[] points = {{1, 2}, {3, 4}}\n"
         "//@input Asset.Texture[] textures\n");
    // Inputs with no default value, set between a group_start and its group_end; the function
    // input carries its own parameter list.
    save(folder / "references.js",
         "//@ui {\"widget\":\"group_start\", \"label\":\"G\"}\n//@input Component.Camera cam {\"hint\":1}\n"
         "//@input SceneObject target\n//@input execution run\n//@input function f(float a, vec3 b) handler\n"
         "//@ui {\"widget\":\"group_end\"}\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything else, ahead of the lens and the factory use below.
    BV::StartUp::initialiseProgram();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Src/Diorel/fuzz folder>\n", argv[0]);
        return 2;
    }
    BVSetLogLevel(0);
    const fs::path root = argv[1];
    // One lens is shared by the three writers that build scenes; the atlas and script writers
    // produce plain text and need none.
    auto lens = makeLens();
    const int types = writeSceneTypes(root / "scene-types-corpus", lens);
    writeModels(root / "model-corpus", lens);
    writeMarkers(root / "marker-corpus", lens);
    writeAtlases(root / "atlas-corpus");
    writeScriptInputs(root / "script-inputs-corpus");
    std::fprintf(stderr, "%d scene type seeds\n", types);
    // Status 2 is wrong usage, 1 means that no scene type was saved, and 0 needs at least one. The
    // other writers do not affect it.
    return types > 0 ? 0 : 1;
}
