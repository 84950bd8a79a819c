/*
 * Writes a scene that shows a photo as a textured mesh and lets the camera orbit it to bring out
 * the depth. The scene is saved with neither the mesh nor the real picture; two scripts complete
 * it when it runs. The photo script requests a capture and puts the first layer's image and mesh
 * on the visual, while the orbit script waits for the same layers before moving the camera. The
 * scripts reach components by type name and inputs by name, so those strings must match what
 * addQuor3D sets up.
 */
#include "Src/Effects/Scene/internal/Quor3DLensWriter.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Capture/Quor3D.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Image/ImageFileWriter.h"

namespace BV::Diorel::Infrastructure {

namespace {
// These names are relative to the work folder and serve twice: to save each file and to refer to
// it from the scene.
constexpr const char* SHADER_FILE = "shaders/photo.glsl";
constexpr const char* PHOTO_SCRIPT_FILE = "Scripts/photo.js";
constexpr const char* ORBIT_SCRIPT_FILE = "Scripts/photoOrbit.js";
constexpr const char* PLACEHOLDER_FILE = "Textures/placeholder.png";
// The layers reach 1000 units (the far limit of the normalised depth).
constexpr float CAMERA_NEAR = 1.0f;
constexpr float CAMERA_FAR = 2000.0f;

// The layer's picture on its mesh, read through the texture's own transform.
constexpr const char* PHOTO_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = texture0;\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D mainTexture;\n"
    "uniform mat3 mainTextureTransform;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(texture2D(mainTexture, (mainTextureTransform * vec3(uv, 1.0)).xy).rgb, 1.0);\n"
    "}\n"
    "#endif\n";

// The visual has no mesh until the first layer exists, so nothing of the photo shows before.
constexpr const char* PHOTO_SCRIPT = R"(var object = script.getSceneObject();
var photo = object.getComponent('Component.Quor3D');
var visual = object.getComponent('Component.RenderMeshVisual');
var shown = false;
photo.requestCapture();
script.createEvent('UpdateEvent').bind(function () {
    if (shown)
        return;
    var layers = photo.getLayers();
    if (layers.length == 0)
        return;
    visual.mainPass.mainTexture = layers[0].getImage();
    visual.mesh = layers[0].getMesh();
    shown = true;
});
)";

// A pure turn moves near and far alike; orbiting the pivot shows the depth.
constexpr const char* ORBIT_SCRIPT = R"(// @input Component.Quor3D photo
// @input float degreesPerFrame
var transform = script.getSceneObject().getTransform();
var frames = -1;
script.createEvent('UpdateEvent').bind(function () {
    if (frames < 0 && script.photo.getLayers().length == 0)
        return;
    frames++;
    var angle = frames * script.degreesPerFrame * Math.PI / 180.0;
    var pivot = script.photo.getPivotDistance();
    transform.setLocalPosition(new vec3(pivot * Math.sin(angle), 0.0, pivot * Math.cos(angle) - pivot));
    transform.setLocalRotation(quat.angleAxis(angle, new vec3(0.0, 1.0, 0.0)));
});
)";

// One opaque black texel, shown by nothing: the visual has no mesh until the picture replaces it.
std::shared_ptr<Primitives::Texture> placeholderPicture(Scene& scene, const std::string& workFolder) {
    const unsigned char rgba[4] = {0, 0, 0, 255};
    // This folder must stay the one in PLACEHOLDER_FILE, or the picture below would have no folder
    // to be written to.
    std::filesystem::create_directories(std::filesystem::path(workFolder) / "Textures");
    const ImageFileWriter::Pixels pixels{rgba, 1, 1, 4, ImageFileWriter::PixelOrder::RGBA};
    if (!ImageFileWriter::writePng(workFolder + "/" + PLACEHOLDER_FILE, pixels, 1))
        throw Exception("Cannot write the lens picture " + std::string(PLACEHOLDER_FILE));
    // The work folder lets the picture be found while writing, and the location kind marks its
    // name as relative to the lens.
    return std::make_shared<Primitives::Texture>(
        &scene,
        std::make_shared<Resources::FileTextureProvider>(
            &scene, IO::FileInfo(PLACEHOLDER_FILE, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));
}

// Saves the source, attaches a script component to the holder and returns it, so that the caller
// can bind the script's inputs.
std::shared_ptr<Components::ScriptComponent> addScript(Scene& scene, SceneObject& holder, const std::string& workFolder,
                                                       const std::string& fileName, const char* source) {
    const std::filesystem::path file = std::filesystem::path(workFolder) / fileName;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes the file here, before the provider is pointed at it.
    std::ofstream(file, std::ios::binary) << source;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(fileName, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    holder.addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    // Parsing comes after the include because the inputs are declared in the source's @input
    // lines. The orbit script's references are looked up as soon as this function returns.
    component->parseScripts();
    return component;
}
}  // namespace

void addQuor3D(Scene& scene, Components::Camera& camera, const SceneLensQuor3D& description,
               const std::string& workFolder) {
    // No device property is used, so the field of view and aspect set next come from the
    // description.
    camera.setDevicePropertyUsage(Components::DeviceProperty::None);
    camera.setFov(description.verticalFov);
    camera.setAspect(description.aspect);
    camera.setNear(CAMERA_NEAR);
    camera.setFar(CAMERA_FAR);
    SceneObject& cameraObject = *camera.getSceneObjectRef();
    // The orbit script sets the local position outright and begins with angle 0, which is the
    // origin, so starting here avoids a jump when it begins.
    cameraObject.getTransform()->setLocalPosition(glm::vec3(0.0f));

    const std::filesystem::path shader = std::filesystem::path(workFolder) / SHADER_FILE;
    std::filesystem::create_directories(shader.parent_path());
    std::ofstream(shader, std::ios::binary) << PHOTO_SHADER;
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(SHADER_FILE, false);
    // The orbit can bring the camera round to the back of the mesh, which would vanish if only
    // front faces were drawn.
    pass->setTwoSided(true);
    // Scripts can only assign a texture the pass already has.
    pass->setTexture(PooledString("mainTexture"), placeholderPicture(scene, workFolder),
                     Primitives::DataType::Texture2D);

    // The photo script looks for the Quor3D component and the mesh visual on its own object, so
    // both are added here, ahead of the script.
    auto photo = scene.addSceneObject("Photo");
    auto component = std::make_shared<Components::Quor3D>();
    photo->addComponent(component);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    visual->addMaterial(material);
    photo->addComponent(visual);
    addScript(scene, *photo, workFolder, PHOTO_SCRIPT_FILE, PHOTO_SCRIPT);

    // The script counts from the first update that has layers, with that frame as 0. With a pivot
    // distance of 100 and 1 degree per frame, frame 90 puts the camera at (100, 0, -100) turned by
    // 90 degrees, so it still faces the pivot at (0, 0, -100).
    auto orbit = addScript(scene, cameraObject, workFolder, ORBIT_SCRIPT_FILE, ORBIT_SCRIPT);
    // The name and type must match the script's first @input line; a false result means the input
    // was not bound.
    if (!orbit->setReferencedObject("photo", std::string(Components::Quor3D::typeNameString), component))
        throw Exception("The orbit script declares no photo input");
    // at() throws if the script declares no such input. The reference is held weakly, so it is
    // locked before use, and the speed is set only if the value is a float.
    if (auto degrees =
            std::dynamic_pointer_cast<FloatValue>(orbit->getReferences().at("degreesPerFrame").object.lock()))
        degrees->setValue(description.orbitDegreesPerFrame);
}

}  // namespace BV::Diorel::Infrastructure
