/*
 * Builds a view that shows the scene's depth as shades of grey. It sets the camera to an
 * orthographic view, writes a shader into the work folder and adds a rectangle whose material
 * samples a depth texture through that shader. The aspect ties the parts together: the camera, the
 * rectangle and the shader's texture coordinates have to use the same value.
 */
#include "Src/Effects/Scene/internal/DepthLensWriter.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/internal/WriterViews.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Relative to the work folder; the material pass names the shader by this same path.
constexpr const char* SHADER_FILE = "shaders/depthView.glsl";

// The rectangle spans the camera's view, texture coordinates from its bottom left (v = 0 at
// the bottom, as the engine's run); the texture's transform turns them into the depth
// texture's own coordinates.
std::string depthShader(float aspect, float farCentimetres) {
    // Aspect and far distance are written into the text as constants and divided by, so neither
    // may be zero. With aspect 0.5, x runs from -0.5 to 0.5 and uv.x from 0 to 1. With a far
    // distance of 200, a depth of 50 gives grey 0.25, and 200 or more gives white.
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
           "void main() {\n"
           "    float depth = texture2D(mainTexture, (mainTextureTransform * vec3(uv, 1.0)).xy).r;\n"
           "    gl_FragColor = vec4(vec3(clamp(depth / " +
           NumberText::fixed(farCentimetres) +
           ", 0.0, 1.0)), 1.0);\n"
           "}\n"
           "#endif\n";
}

}  // namespace

void addDepthView(Scene& scene, Components::Camera& camera, const SceneLensDepthView& description,
                  const std::string& workFolder) {
    makeOrthographicView(camera, description.aspect);

    const std::filesystem::path shader = std::filesystem::path(workFolder) / SHADER_FILE;
    // An output stream does not create missing folders.
    std::filesystem::create_directories(shader.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the pass below refers to the file.
    std::ofstream(shader, std::ios::binary) << depthShader(description.aspect, description.farCentimetres);

    // Normalised values: the texels are centimetres whatever the depth source.
    auto provider = std::make_shared<Resources::DepthTextureProvider>(&scene);
    provider->getDepthProcessingOptions()->forceNormalizeDepth = true;
    auto depth = std::make_shared<Primitives::Texture>(&scene, provider);
    depth->setName("depthTexture");

    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(SHADER_FILE, false);
    // The rectangle is drawn whatever the depth buffer holds, and leaves that buffer as it was.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // The name has to match the sampler declared in the shader text.
    pass->setTexture(PooledString("mainTexture"), depth, Primitives::DataType::Texture2D);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    visual->setRenderMesh(
        std::make_shared<Primitives::RenderMesh>(&scene, viewRectangle(-description.aspect, description.aspect)));
    visual->addMaterial(material);
    scene.addSceneObject("DepthView")->addComponent(visual);
}

}  // namespace BV::Diorel::Infrastructure
