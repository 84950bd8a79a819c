#include "Src/Effects/Scene/LensArchiveWriter.h"

#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/RenderTargetProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Serialization/BinarySerializer.h"
#include "lns/LZCompressor.h"

#include <filesystem>

namespace BV::Diorel::Infrastructure {

void writeSceneLensArchive(const SceneLensDescription& description, const std::string& workFolder,
                           const std::string& archivePath) {
    LensContextSettings settings;
    settings.lensId = "lens-writer";
    settings.rootPath = workFolder;
    Scene scene(LensContext::create(settings));
    scene.setLensLifecycleMode(LensLifecycleMode::Fixed);
    if (description.hasRenderOutput) {
        auto provider = std::make_shared<Resources::RenderTargetProvider>(&scene);
        provider->setOutputResolution(Resources::RenderTargetProvider::OutputResolution::Camera);
        if (description.clearColor) {
            provider->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::CustomColor);
            provider->setClearColor(*description.clearColor);
        } else {
            provider->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        }
        auto output = std::make_shared<Primitives::Texture>(&scene, provider);
        output->setName("renderTarget");
        scene.setRenderOutput(output);
    }
    scene.addSceneObject("root");
    std::filesystem::create_directories(workFolder);
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    writer.writeToFile(workFolder + "/scene.scn");
    LNSCompressorConfig config;
    LNS::LZCompressor(config).compress(workFolder, archivePath);
}

}  // namespace BV::Diorel::Infrastructure
