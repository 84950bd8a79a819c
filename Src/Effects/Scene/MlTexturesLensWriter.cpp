/*
 * Fills a scene with up to three side by side views of machine learning textures: a segmentation
 * mask, a depth map and a restyled face picture. Models, shaders, the picture and the script are
 * first written as files below the work folder, and the scene's providers then refer to them by
 * paths relative to it. addMlTextures sets up the camera and has each texture built, and addThird
 * gives each its own shader, material and rectangle. The face view also needs a script object,
 * which drives the restyling once the scene is updating.
 */
#include "Src/Effects/Scene/internal/MlTexturesLensWriter.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/internal/WriterViews.h"
#include "Src/Image/ImageFileWriter.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Relative to the work folder. The same constants serve for writing the files and for the paths
// handed to the providers, so both sides stay in step.
constexpr const char* MODEL_FOLDER = "models/segmentation";
constexpr const char* EFFECT_FOLDER = "models/faceEffect";
constexpr const char* FACE_PICTURE = "Textures/face.png";
constexpr const char* FACE_SCRIPT_FILE = "scripts/neuralFace.js";

// Once: the picture in, its faces found, the first restyled; the provider uploads the
// finished picture at its next load.
constexpr const char* FACE_SCRIPT = R"(// @input Asset.Texture face
// @input Asset.Texture restyled
// @input Asset.BinAsset effect
var started = false;
script.createEvent('UpdateEvent').bind(function () {
    if (started)
        return;
    started = true;
    var provider = script.restyled.control;
    provider.setInput(script.face);
    provider.trackFaces(function () {
        provider.registerEffect('effect', script.effect);
        provider.applyEffect(0, 'effect');
        provider.process(function () { print('neural face restyled'); });
    });
});
)";
constexpr int THIRDS = 3;

// One third of the output, from `left` (world units) `width` wide; texture coordinates from
// its bottom left (v = 0 at the bottom, as the engine's run), turned by the texture's
// transform into the texture's own coordinates.
// The red channel divided by `scale` is drawn in gray, or the colour with `colour`.
std::string thirdShader(float left, float width, float scale, bool colour) {
    // Both stages share one source and are told apart by the VERTEX_SHADER and FRAGMENT_SHADER
    // defines. The space after the minus sign matters: `left` can be negative, and two adjoining
    // minus signs would read as a decrement in GLSL. With left = -0.5 and width = 1, x = 0 gives u
    // = 0.5, and y from -1 to 1 gives v from 0 to 1. `scale` is a divisor, so it must not be zero.
    return "#version 120\n"
           "#ifdef VERTEX_SHADER\n"
           "attribute vec4 position;\n"
           "uniform mat4 vl_ModelViewProjectionMatrix;\n"
           "varying vec2 uv;\n"
           "void main() {\n"
           "    uv = vec2((position.x - " +
           NumberText::fixed(left) + ") / " + NumberText::fixed(width) +
           ", position.y * 0.5 + 0.5);\n"
           "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT_SHADER\n"
           "uniform sampler2D mainTexture;\n"
           "uniform mat3 mainTextureTransform;\n"
           "varying vec2 uv;\n"
           "void main() {\n"
           "    vec3 value = texture2D(mainTexture, (mainTextureTransform * vec3(uv, 1.0)).xy).rgb;\n"
           "    gl_FragColor = vec4(clamp(" +
           std::string(colour ? "value" : "vec3(value.r)") + " / " + NumberText::fixed(scale) +
           ", 0.0, 1.0), 1.0);\n"
           "}\n"
           "#endif\n";
}

// Draws `texture` over the third `index` (0 the left one) of the view.
void addThird(Scene& scene, const std::string& name, int index, float aspect, float scale, bool colour,
              const std::shared_ptr<Primitives::Texture>& texture, const std::string& workFolder) {
    // The view spans -aspect to aspect. For an aspect of 1.5 the width is 3 / 3 = 1, and the
    // thirds start at -1.5, -0.5 and 0.5.
    const float width = 2.0f * aspect / THIRDS;
    const float left = -aspect + width * static_cast<float>(index);
    const std::string shaderFile = "shaders/" + name + ".glsl";
    const std::filesystem::path shader = std::filesystem::path(workFolder) / shaderFile;
    std::filesystem::create_directories(shader.parent_path());
    // The temporary stream is closed at the end of this statement, so the whole shader is on disk
    // before createPass names it. The pass gets the relative path, not the one written to here.
    std::ofstream(shader, std::ios::binary) << thirdShader(left, width, scale, colour);

    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(shaderFile, false);
    // The thirds lie side by side and never overlap, so they need no depth test to order them, and
    // they leave the depth buffer as it was.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // The name must match the sampler declared in thirdShader.
    pass->setTexture(PooledString("mainTexture"), texture, Primitives::DataType::Texture2D);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    // The same left edge and width as in the shader text, so u runs from 0 to 1 exactly across
    // this rectangle.
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, viewRectangle(left, left + width)));
    visual->addMaterial(material);
    scene.addSceneObject(name)->addComponent(visual);
}

std::shared_ptr<Primitives::Texture> segmentationTexture(Scene& scene, const SceneLensMlTextures& description,
                                                         const std::string& workFolder) {
    const std::filesystem::path folder = std::filesystem::path(workFolder) / MODEL_FOLDER;
    std::filesystem::create_directories(folder);
    // The names are used as plain file names: only the model folder itself is created, no folders
    // below it. One of them has to be config.json, which the model's provider points at.
    for (const auto& [name, bytes] : description.segmentationModelFiles)
        std::ofstream(folder / name, std::ios::binary) << bytes;
    auto model = std::make_shared<Primitives::SegmentationModel>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(std::string(MODEL_FOLDER) + "/config.json", workFolder + "/",
                                 Serialization::FileLocation::LENS_RELATIVE)));
    auto provider = std::make_shared<Resources::SegmentationTextureProvider>(&scene);
    provider->setModel(model);
    provider->setSelectedMask(description.maskName);
    // The mask of the frame being drawn, not of an earlier one.
    provider->updateOptions([](Resources::SegmentationTextureOptions& options) {
        options.runSystemAsync = false;
        options.opticalFlowEnabled = false;
        options.opticalFlowSkippingEnabled = false;
    });
    auto texture = std::make_shared<Primitives::Texture>(&scene, provider);
    texture->setName("segmentationTexture");
    return texture;
}
// Writes the effect, the picture and the script to disk, then adds a scene object whose script
// connects them. The returned texture has no finished picture yet: the script starts the work at
// its first update event, and the result arrives through callbacks.
std::shared_ptr<Primitives::Texture> neuralFaceTexture(Scene& scene, const SceneLensMlTextures& description,
                                                       const std::string& workFolder) {
    namespace fs = std::filesystem;
    const auto location = Serialization::FileLocation::LENS_RELATIVE;
    fs::create_directories(fs::path(workFolder) / EFFECT_FOLDER);
    for (const auto& [name, bytes] : description.faceEffectFiles)
        std::ofstream(fs::path(workFolder) / EFFECT_FOLDER / name, std::ios::binary) << bytes;
    // The asset points at the folder as a whole, not at a single file in it.
    auto effect = std::make_shared<Primitives::BinAsset>(
        &scene,
        std::make_shared<Resources::BinFileProvider>(&scene, IO::FileInfo(EFFECT_FOLDER, workFolder + "/", location)));

    const glm::ivec2 size = description.facePictureSize;
    // The size is checked for being positive before the casts, since a negative value would wrap
    // to a huge one. Multiplying as size_t keeps large pictures from overflowing int. A 640 x 480
    // picture must have 640 * 480 * 4 = 1228800 bytes.
    if (size.x <= 0 || size.y <= 0 || description.facePicture.size() != std::size_t(size.x) * std::size_t(size.y) * 4)
        throw Exception("The face picture's bytes do not match its size");
    fs::create_directories((fs::path(workFolder) / FACE_PICTURE).parent_path());
    // Points into the description's bytes without copying them. Rows are tightly packed, so 640
    // pixels make a stride of 2560 bytes.
    const ImageFileWriter::Pixels pixels{description.facePicture.data(), size.x, size.y,
                                         static_cast<std::size_t>(size.x) * 4, ImageFileWriter::PixelOrder::RGBA};
    if (!ImageFileWriter::writePng(workFolder + "/" + FACE_PICTURE, pixels, 1))
        throw Exception(std::string("Cannot write the lens picture ") + FACE_PICTURE);
    auto face = std::make_shared<Primitives::Texture>(
        &scene, std::make_shared<Resources::FileTextureProvider>(
                    &scene, IO::FileInfo(FACE_PICTURE, workFolder + "/", location)));

    auto restyled = std::make_shared<Primitives::Texture>(
        &scene, std::make_shared<Resources::NeuralFaceEffectTextureProvider>(&scene));
    restyled->setName("neuralFaceTexture");

    const fs::path scriptFile = fs::path(workFolder) / FACE_SCRIPT_FILE;
    fs::create_directories(scriptFile.parent_path());
    std::ofstream(scriptFile, std::ios::binary) << FACE_SCRIPT;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(FACE_SCRIPT_FILE, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    scene.addSceneObject("NeuralFace")->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    // The inputs are declared in the script's own text, so it is included and parsed before values
    // are set. The names and types below must match the @input lines of FACE_SCRIPT.
    component->parseScripts();
    component->setReferencedObject("face", "Asset.Texture", face);
    // The same texture object goes to the script, which reaches the provider through `control`,
    // and back to the caller, which draws it. That sharing is how the finished picture gets on
    // screen.
    component->setReferencedObject("restyled", "Asset.Texture", restyled);
    component->setReferencedObject("effect", "Asset.BinAsset", effect);
    return restyled;
}
}  // namespace

void addMlTextures(Scene& scene, Components::Camera& camera, const SceneLensMlTextures& description,
                   const std::string& workFolder) {
    // Takes the same aspect as the addThird calls, whose rectangles are laid out from it; with
    // different values they would no longer fill the view evenly.
    makeOrthographicView(camera, description.aspect);

    addThird(scene, "SegmentationView", 0, description.aspect, 1.0f, false,
             segmentationTexture(scene, description, workFolder), workFolder);

    // Normalised values: the texels are centimetres whatever the depth source.
    auto depthProvider = std::make_shared<Resources::DepthTextureProvider>(&scene);
    depthProvider->getDepthProcessingOptions()->forceNormalizeDepth = true;
    auto depth = std::make_shared<Primitives::Texture>(&scene, depthProvider);
    depth->setName("depthTexture");
    // Dividing by the far distance turns centimetres into gray: with 1000 as the far value, a
    // texel of 250 is drawn as 0.25, and anything beyond 1000 is clamped to white.
    addThird(scene, "DepthView", 1, description.aspect, description.farCentimetres, false, depth, workFolder);
    // Without effect files the right third gets no object, and the face picture is neither checked
    // nor written. With them, the argument is evaluated first, so the script's object joins the
    // scene before the view that shows its result.
    if (!description.faceEffectFiles.empty())
        addThird(scene, "NeuralFaceView", 2, description.aspect, 1.0f, true,
                 neuralFaceTexture(scene, description, workFolder), workFolder);
}

}  // namespace BV::Diorel::Infrastructure
