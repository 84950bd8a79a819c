#include "Src/Effects/Scene/LensArchiveWriter.h"

#include "Src/Diorel/Components/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Components/Camera.h"
#include "Src/Diorel/Components/SpriteVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Transform.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/RenderTargetProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Serialization/BinarySerializer.h"
#include "lns/LZCompressor.h"

#include <filesystem>
#include <fstream>

namespace BV::Diorel::Infrastructure {

namespace {
void addSprite(Scene& scene, Components::Camera& camera, const SceneLensSprite& sprite, const std::string& workFolder) {
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(20.0f);
    camera.getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
    const std::filesystem::path shader = std::filesystem::path(workFolder) / sprite.shaderFile;
    std::filesystem::create_directories(shader.parent_path());
    std::ofstream(shader, std::ios::binary) << sprite.shaderSource;

    auto object = scene.addSceneObject(sprite.objectName);
    object->getTransform()->setLocalScale(sprite.scale);
    auto visual = std::make_shared<Components::SpriteVisual>();
    object->addComponent(visual);
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(sprite.shaderFile, false);
    pass->setBlendMode(Primitives::BlendMode::Normal);
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    visual->addMaterial(material);
}
}  // namespace

void writeSceneLensArchive(const SceneLensDescription& description, const std::string& workFolder,
                           const std::string& archivePath) {
    LensContextSettings settings;
    settings.lensId = "lens-writer";
    settings.rootPath = workFolder;
    Scene scene(LensContext::create(settings));
    scene.setLensLifecycleMode(description.legacyLifecycle ? LensLifecycleMode::Legacy : LensLifecycleMode::Fixed);
    scene.addSceneObject("root");
    if (description.hasRenderOutput) {
        using Option = Resources::RenderTargetProvider::ClearColorOption;
        auto provider = std::make_shared<Resources::RenderTargetProvider>(&scene);
        provider->setOutputResolution(Resources::RenderTargetProvider::OutputResolution::Camera);
        provider->setClearColorOption(description.clearColor ? Option::CustomColor : Option::Background);
        if (description.clearColor)
            provider->setClearColor(*description.clearColor);
        auto output = std::make_shared<Primitives::Texture>(&scene, provider);
        output->setName("renderTarget");
        scene.setRenderOutput(output);

        // The camera that draws the scene into the render target.
        auto camera = std::make_shared<Components::Camera>();
        camera->setName("Camera");
        scene.addSceneObject("Camera")->addComponent(camera);
        camera->setRenderTarget(output);
        camera->setClearColorOption(description.clearColor ? Components::ClearColorOption::CustomColor
                                                           : Components::ClearColorOption::Background);
        if (description.clearColor)
            camera->setClearColor(*description.clearColor);
        provider->setCamera(camera);
        std::filesystem::create_directories(workFolder);
        if (description.sprite)
            addSprite(scene, *camera, *description.sprite, workFolder);
    }
    std::filesystem::create_directories(workFolder);
    for (std::size_t i = 0; i < description.scripts.size(); ++i) {
        const SceneLensScript& script = description.scripts[i];
        const std::filesystem::path file = std::filesystem::path(workFolder) / script.fileName;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << script.source;
        auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
        provider->setFileInfo(IO::FileInfo(script.fileName, workFolder + "/"));
        auto asset = std::make_shared<Primitives::ScriptAsset>(&scene, provider);
        auto holder = scene.addSceneObject("script" + std::to_string(i));
        auto component = std::make_shared<Components::ScriptComponent>();
        holder->addComponent(component);
        component->addInclude(asset);
        // The declarations make the inputs; the scene file then carries the given values.
        component->parseScripts();
        for (const auto& [name, value] : script.numberInputs) {
            auto found = component->getReferences().find(name);
            if (found == component->getReferences().end())
                continue;
            if (auto number = std::dynamic_pointer_cast<FloatValue>(found->second.object.lock()))
                number->setValue(value);
        }
    }
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    writer.writeToFile(workFolder + "/scene.scn");
    LNSCompressorConfig config;
    LNS::LZCompressor(config).compress(workFolder, archivePath);
}

}  // namespace BV::Diorel::Infrastructure
