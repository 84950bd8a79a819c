#include "Src/Effects/Scene/internal/GreenScreenLensWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/internal/WriterViews.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* SHADER_FILE = "shaders/greenScreen.glsl";
// The rectangle reaches this many view widths to each side, so it covers any output shape;
// its texture coordinates come from where it lands on the output.
constexpr float COVER = 4.0f;
constexpr const char* BACKGROUND_PICTURE = "Textures/background";
constexpr const char* MODEL_FOLDER = "models/person";

// The background where the mask is low, transparent over the person: blended over the
// camera picture the render target shows. Texture coordinates run from the output's bottom
// left (v = 0 at the bottom, as the engine's do), turned by each texture's transform into
// its own coordinates. The background is the
// colour, or with `picture` the "backgroundTexture". The view is orthographic, so the
// turned coordinates are affine across the rectangle: made per vertex, the software
// rasterizer's fragments only interpolate them (per fragment they were most of its work).
std::string shader(const glm::vec4& colour, bool picture) {
    const std::string constant = "vec4(" + NumberText::fixed(colour.r) + ", " + NumberText::fixed(colour.g) + ", " +
                                 NumberText::fixed(colour.b) + ", " + NumberText::fixed(colour.a) + ")";
    const std::string background = picture ? "texture2D(backgroundTexture, backgroundUv)" : constant;
    const std::string varyings =
        std::string("varying vec2 maskUv;\n") + (picture ? "varying vec2 backgroundUv;\n" : "");
    return std::string(
               "#version 120\n"
               "#ifdef VERTEX_SHADER\n"
               "attribute vec4 position;\n"
               "uniform mat4 vl_ModelViewProjectionMatrix;\n"
               "uniform mat3 mainTextureTransform;\n") +
           (picture ? "uniform mat3 backgroundTextureTransform;\n" : "") + varyings +
           "void main() {\n"
           "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
           "    vec2 ndc = gl_Position.xy / gl_Position.w;\n"
           "    vec3 uv = vec3(ndc.x * 0.5 + 0.5, ndc.y * 0.5 + 0.5, 1.0);\n"
           "    maskUv = (mainTextureTransform * uv).xy;\n" +
           (picture ? "    backgroundUv = (backgroundTextureTransform * uv).xy;\n" : "") +
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT_SHADER\n"
           "uniform sampler2D mainTexture;\n" +
           (picture ? "uniform sampler2D backgroundTexture;\n" : "") + varyings +
           "void main() {\n"
           // A soft score well below one is still the person (the face keeps the camera).
           "    float person = smoothstep(0.02, 0.2, texture2D(mainTexture, maskUv).r);\n"
           "    vec4 background = " +
           background +
           ";\n"
           "    gl_FragColor = vec4(background.rgb, background.a * (1.0 - clamp(person, 0.0, 1.0)));\n"
           "}\n"
           "#endif\n";
}

// The picture copied into the lens, as a texture of its file.
std::shared_ptr<Primitives::Texture> backgroundTexture(Scene& scene, const std::string& picture,
                                                       const std::string& workFolder) {
    namespace fs = std::filesystem;
    const std::string name = std::string(BACKGROUND_PICTURE) + fs::path(picture).extension().string();
    const fs::path copy = fs::path(workFolder) / name;
    fs::create_directories(copy.parent_path());
    std::error_code error;
    if (!fs::copy_file(picture, copy, fs::copy_options::overwrite_existing, error))
        throw Exception("Cannot copy the background picture " + picture + ": " + error.message());
    auto texture = std::make_shared<Primitives::Texture>(
        &scene, std::make_shared<Resources::FileTextureProvider>(
                    &scene, IO::FileInfo(name, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));
    texture->setName("background");
    return texture;
}

// The lens's own segmentation model: its files written into the lens; none without files.
std::shared_ptr<Primitives::SegmentationModel> personModel(Scene& scene, const SceneLensGreenScreen& description,
                                                           const std::string& workFolder) {
    if (description.modelFiles.empty())
        return nullptr;
    const std::filesystem::path folder = std::filesystem::path(workFolder) / MODEL_FOLDER;
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : description.modelFiles)
        std::ofstream(folder / name, std::ios::binary) << bytes;
    return std::make_shared<Primitives::SegmentationModel>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(std::string(MODEL_FOLDER) + "/config.json", workFolder + "/",
                                 Serialization::FileLocation::LENS_RELATIVE)));
}

// The mask is named through the provider's scene record: no model runs while the lens is
// written, so the checked setter would refuse any name.
void nameMask(Scene& scene, Resources::SegmentationTextureProvider& provider, const std::string& mask) {
    Serialization::BinarySerializer record;
    record.writeString("selectedMask", mask);
    std::vector<char> bytes;
    record.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    provider.read(&reader);
}
}  // namespace

void addGreenScreen(Scene& scene, Components::Camera& camera, const SceneLensGreenScreen& description,
                    const std::string& workFolder) {
    makeOrthographicView(camera, description.aspect);
    const std::filesystem::path file = std::filesystem::path(workFolder) / SHADER_FILE;
    std::filesystem::create_directories(file.parent_path());
    const bool picture = !description.backgroundPicture.empty();
    std::ofstream(file, std::ios::binary) << shader(description.background, picture);

    // The network runs off the frame path (it takes most of a camera frame on its own); between
    // its runs the last mask follows the picture by optical flow, so the mask stays on the
    // person at camera rate. The person channel is a soft score, feathered at its border and
    // uploaded as it is (no GPU filter pass); the shader hardens it.
    auto provider = std::make_shared<Resources::SegmentationTextureProvider>(&scene);
    nameMask(scene, *provider, description.maskName);
    if (auto model = personModel(scene, description, workFolder))
        provider->setModel(model);
    const bool beside = description.networkBesideFrames;
    provider->updateOptions([beside](Resources::SegmentationTextureOptions& options) {
        options.runSystemAsync = beside;
        options.opticalFlowEnabled = beside;
        options.opticalFlowSkippingEnabled = beside;
        options.featheringEnabled = true;
    });
    auto mask = std::make_shared<Primitives::Texture>(&scene, provider);
    mask->setName("personMask");

    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(SHADER_FILE, false);
    pass->setBlendMode(Primitives::BlendMode::Normal);
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    pass->setTexture(PooledString("mainTexture"), mask, Primitives::DataType::Texture2D);
    if (picture)
        pass->setTexture(PooledString("backgroundTexture"),
                         backgroundTexture(scene, description.backgroundPicture, workFolder),
                         Primitives::DataType::Texture2D);
    const float half = COVER * std::max(description.aspect, 1.0f);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, viewRectangle(-half, half)));
    visual->addMaterial(material);
    scene.addSceneObject("GreenScreen")->addComponent(visual);
}

}  // namespace BV::Diorel::Infrastructure
