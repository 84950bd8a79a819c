/*
 * Adds a neural network to a lens scene being written, together with the camera view and the mesh
 * that show its output. Model and shader are saved below the work folder before the objects that
 * name them are made. One texture, named neuralOutput, joins the two halves: the network's output
 * is set to it and the material's pass samples it. With followFace the network reads a face crop
 * and its result sits in a box under the camera; otherwise it reads the whole camera picture and
 * the result covers the view.
 */
#include "Src/Effects/Scene/internal/NeuralLensWriter.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Features/NN/Components/RectangleSetter.h"
#include "Src/Diorel/Features/NN/Components/MLComponent.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/NNModel.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/internal/WriterViews.h"

#include <filesystem>
#include <fstream>

namespace BV::Diorel::Infrastructure {
namespace {

constexpr const char* MODEL_FILE = "models/neural/model.dnn";
constexpr const char* SHADER_FILE = "shaders/neuralOutput.glsl";
using WriterViewConstants::CAMERA_DISTANCE;

// The rectangle spans the camera's view; texture coordinates follow from its corners, v = 0
// at the bottom as the engine's run, turned by the texture's transform.
std::string outputShader(float aspect) {
    // Dividing x by the aspect brings the half width to 0.5: with aspect 0.5, x = -0.5 gives u = 0
    // and x = 0.5 gives u = 1, while y from -1 to 1 gives v from 0 to 1. The aspect becomes text
    // in the source, so the mesh must be built from the same value.
    return "#version 120\n"
           "#ifdef VERTEX_SHADER\n"
           "attribute vec4 position;\n"
           "uniform mat4 vl_ModelViewProjectionMatrix;\n"
           "varying vec2 uv;\n"
           "void main() {\n"
           "    uv = vec2(position.x * 0.5 / " +
           NumberText::fixed(aspect) +
           " + 0.5, position.y * 0.5 + 0.5);\n"
           "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT_SHADER\n"
           "uniform sampler2D mainTexture;\n"
           "uniform mat3 mainTextureTransform;\n"
           "varying vec2 uv;\n"
           "void main() { gl_FragColor = texture2D(mainTexture, (mainTextureTransform * vec3(uv, 1.0)).xy); }\n"
           "#endif\n";
}

}  // namespace

void addNeuralModel(Scene& scene, Components::Camera& camera, const SceneLensNeuralModel& description,
                    const std::string& workFolder) {
    namespace NN = Features::NN;
    // Non-camera chain entities take part in the frame only when cameras choose their targets.
    scene.getSceneConfig()->renderTargetStrategy = SceneConfig::RenderTargetStrategy::RenderTargetInCamera;

    const std::filesystem::path folder(workFolder);
    std::filesystem::create_directories((folder / MODEL_FILE).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the model is complete
    // on disk before the asset naming it is made. Binary mode keeps the bytes unchanged on every
    // platform.
    std::ofstream(folder / MODEL_FILE, std::ios::binary) << description.modelBytes;
    auto model = std::make_shared<NN::Primitives::MLAsset>(&scene, std::string(MODEL_FILE));
    // The lookups by name further down need at least one input and one output, so an empty network
    // stops the writing here.
    if (model->getInputs().empty() || model->getOutputs().empty())
        throw Exception("The neural lens's network has no inputs or outputs");

    auto component = std::make_shared<NN::Components::MLComponent>();
    scene.addSceneObject("NeuralModel")->addComponent(component);
    component->setModel(model);
    component->setAutoBuild(true);
    component->setAutoRun(true);
    // Before the camera, so its picture shows this frame's output.
    component->setRenderOrder(camera.getRenderOrder() - 1);

    // The network is taken from the component after its model is set. The textures and the shape
    // go on the input and output found here by name.
    const auto& network = component->getNNModel();
    const auto& input = network->getInput(description.inputName);
    // The camera's texture provider is made by the context's factory, so without a current context
    // there is no picture to feed the network.
    auto* context = DiorelContext::current();
    if (!context)
        throw Exception("Writing a neural lens needs the engine's context");
    std::shared_ptr<Resources::TextureProvider> cameraPicture(
        context->getFactory().create<Resources::TextureProvider>("Provider.CameraTextureProvider", &scene, BV::uid()));
    auto cameraTexture = std::make_shared<Diorel::Primitives::Texture>(&scene, cameraPicture);
    // Stays null unless the face is followed. It is declared outside the branch because the
    // rectangle setter at the end needs the same texture.
    std::shared_ptr<Diorel::Primitives::Texture> faceTexture;
    if (description.followFace) {
        auto face = std::make_shared<NN::Providers::FaceCropTextureProvider>(&scene);
        face->setInputTexture(cameraTexture);
        faceTexture = std::make_shared<Diorel::Primitives::Texture>(&scene, face);
        input->setTexture(faceTexture);
    } else {
        input->setTexture(cameraTexture);
    }
    auto shown = std::make_shared<Diorel::Primitives::Texture>(&scene);
    shown->setName("neuralOutput");
    // An element count of zero means the output has no shape yet, and it then takes all three
    // numbers of the input's shape. An output that already has one keeps it.
    const auto& output = network->getOutput(description.outputName);
    // The file declares output names only; the output keeps the input's size.
    if (output->elementCount() == 0)
        output->setShape(input->getShapeVec3());
    output->setOutputMode(NN::Primitives::OutputMode::Texture);
    output->setTexture(shown);

    makeOrthographicView(camera, description.aspect);

    // The face box's rectangle spans -1..1 before its screen transform stretches it.
    const float shownAspect = description.followFace ? 1.0f : description.aspect;
    // Shader and mesh both take shownAspect; changing it for one of them alone would crop or
    // squeeze the picture.
    std::filesystem::create_directories((folder / SHADER_FILE).parent_path());
    std::ofstream(folder / SHADER_FILE, std::ios::binary) << outputShader(shownAspect);
    auto material = std::make_shared<Diorel::Primitives::Material>(&scene);
    Diorel::Primitives::Pass* pass = material->createPass(SHADER_FILE, false);
    // With depth testing and writing off, the picture is not hidden by depth left from other
    // drawing and leaves none behind.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    pass->setTexture(PooledString("mainTexture"), shown, Diorel::Primitives::DataType::Texture2D);
    auto visual = std::make_shared<Diorel::Components::RenderMeshVisual>();
    visual->setRenderMesh(
        std::make_shared<Diorel::Primitives::RenderMesh>(&scene, viewRectangle(-shownAspect, shownAspect)));
    visual->addMaterial(material);
    if (!description.followFace) {
        scene.addSceneObject("NeuralOutput")->addComponent(visual);
        return;
    }
    auto box = scene.addSceneObject("FaceBox");
    // As a child of the camera the box moves with it, and its position is in camera space:
    // negative z lies in front, here at half the camera's distance.
    box->setParent(camera.getSceneObjectRef().get(), false);
    auto screen = std::make_shared<Diorel::Components::ScreenTransform>();
    box->addComponent(screen);
    screen->setPosition(glm::vec3(0.0f, 0.0f, -CAMERA_DISTANCE / 2.0f));
    box->addComponent(visual);
    visual->setStretchMode(Diorel::Components::StretchMode::Stretch);
    auto setter = std::make_shared<NN::Components::RectangleSetter>();
    box->addComponent(setter);
    // This is the very crop texture the network reads, so the box and the network's input refer to
    // the same face region.
    setter->setTexture(faceTexture);
}

}  // namespace BV::Diorel::Infrastructure
