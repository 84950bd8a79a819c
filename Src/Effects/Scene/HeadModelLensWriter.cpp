/*
 * Puts an imported glTF model on a tracked head and shades it with a small built-in lit shader.
 * The shader file is written first, then a material over it is made and handed to the importer,
 * and last the imported root is hung under a chain of objects: camera, head, holder, model.
 */
#include "Src/Effects/Scene/internal/HeadModelLensWriter.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* SHADER_FILE = "shaders/lit.glsl";
// The base colour lit from over the viewer's right shoulder, with some ambient light, so
// the model's shape shows without lights in the scene.
constexpr const char* LIT_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 normal;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform mat4 vl_ModelMatrix;\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    worldNormal = mat3(vl_ModelMatrix) * normal;\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    float diffuse = max(dot(normalize(worldNormal), normalize(vec3(0.4, 0.6, 1.0))), 0.0);\n"
    "    gl_FragColor = vec4(baseColor.rgb * (0.3 + 0.7 * diffuse), baseColor.a);\n"
    "}\n"
    "#endif\n";
}  // namespace

// Adds the model to the scene, or throws when the import yields no root. By then the shader file
// and the head objects exist already, so a caller that catches the exception holds a half-built
// scene.
void addHeadModel(Scene& scene, Components::Camera& camera, const SceneLensHeadModel& description,
                  const std::string& workFolder) {
    namespace fs = std::filesystem;
    const fs::path shader = fs::path(workFolder) / SHADER_FILE;
    fs::create_directories(shader.parent_path());
    std::ofstream(shader, std::ios::binary) << LIT_SHADER;
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(SHADER_FILE, false);
    // The camera's target has no depth: the closed model's back faces are culled instead.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // With a white base colour the shader gives plain grey shading: 0.3 where the surface faces
    // away from the light, up to 1.0 where it faces it.
    pass->setVec4Parameter(PooledString("baseColor"), glm::vec4(1.0f));

    auto head = scene.addSceneObject("ModelHead");
    head->setParent(camera.getOwner(), false);
    auto component = std::make_shared<Components::Head>(BV::uid());
    head->addComponent(component);
    component->setAttachmentPointTypeStr(description.attachment);
    // The holder carries the offset and scale, which leaves the imported root's own transform
    // untouched and keeps both separate from the head's tracked pose.
    auto holder = scene.addSceneObject("Model");
    holder->setParent(head.get(), false);
    holder->getTransform()->setLocalPosition(description.offset);
    holder->getTransform()->setLocalScale(description.scale);

    // Imported now, the model is stored in the scene file as meshes and materials.
    const ::BV::Infrastructure::ImportResult imported =
        ::BV::Infrastructure::glTF::GltfImporter(&scene).importFromFile(description.gltfFile, material, {});
    // The root is checked before it is used below; the message names the glTF file so that a wrong
    // path can be told from the text.
    if (!imported.root)
        throw Exception("Cannot import the glTF model " + description.gltfFile);
    imported.root->setParent(holder.get(), false);
}

}  // namespace BV::Diorel::Infrastructure
