/*
 * Fills a lens scene with a face stretch, liquify areas, flat images and particles, as far as the
 * description has data for them. addPictureWarps sets up the camera and then calls a helper for
 * each larger kind. Shader, picture and particle data are saved below the work folder, and the
 * scene refers to them by their names relative to it. Objects with a centre share one plane in
 * front of an orthographic camera, so their size on screen does not depend on depth, and fixed
 * render orders settle how the kinds are layered.
 */
#include "Src/Effects/Scene/internal/PictureWarpsLensWriter.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Primitives/ParticlesProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Image/ImageFileWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace BV::Diorel::Infrastructure {
namespace {

// The camera stands at z = 10 and content at 10 - 5 = 5, well inside the near and far limits set
// in addPictureWarps.
constexpr float CAMERA_DISTANCE = 10.0f;
constexpr float CONTENT_DEPTH = 5.0f;  // in front of the camera
constexpr const char* PARTICLE_FILE = "fx/particles.ptc";
constexpr const char* IMAGE_FILE = "Textures/image.png";
constexpr const char* IMAGE_SHADER_FILE = "shaders/image.glsl";
// In texels. The picture is a single flat colour, so a tiny square is enough however large the
// images are; it takes 4 * 4 * 4 = 64 bytes.
constexpr int IMAGE_SIDE = 4;
// The image's picture through its first texture coordinates.
constexpr const char* IMAGE_SHADER =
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
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(mainTexture, uv); }\n"
    "#endif\n";

// The warps come before the images and particles, so these are not bent by them. Depth testing is
// off for the images, which leaves their place to these numbers.
enum RenderOrder : std::int32_t { FACE_STRETCH = 1, LIQUIFY = 2, IMAGES = 3, PARTICLES = 4 };

// Names the particle file inside the lens as the scene's file provider reads it back; the
// writer needs no particles of its own.
class ParticleFileReference final : public Resources::ParticlesProvider {
public:
    ParticleFileReference(Scene* scene, std::string fileName)
        : ParticlesProvider(scene), fileName_(std::move(fileName)) {}
    // Names the provider that reads the file back, not this class. The same string is written as
    // the type, so changing it changes what a reader of the scene creates.
    std::string_view getTypeName() const override { return "Provider.FileParticlesProvider"; }
    void write(Serialization::ISerializationContext* context) override {
        context->writeString("type", getTypeName());
        context->writeString("filename", fileName_);
    }
    // Nothing is held here, so there is nothing to clear, visit or load. The status stays Idle and
    // acquireInternal gives null: this object serves for writing and cannot supply particles.
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void load(Resources::LoadHint) override {}
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Idle; }
    Primitives::Particles* acquireInternal() override { return nullptr; }

private:
    std::string fileName_;
};

// The centre is in view units and the depth is the shared content plane. The returned reference
// relies on the scene keeping the object after the local handle is gone.
SceneObject& addObjectAt(Scene& scene, const std::string& name, glm::vec2 centre) {
    auto object = scene.addSceneObject(name);
    object->getTransform()->setLocalPosition(glm::vec3(centre, CAMERA_DISTANCE - CONTENT_DEPTH));
    return *object;
}

// Unlike the other kinds this object gets no position, because its points refer to face vertices
// and not to a place in the view. The points are converted to the engine's own type and registered
// as one feature under the description's name.
void addFaceStretch(Scene& scene, const SceneLensPictureWarps& description) {
    auto stretch = std::make_shared<Components::FaceStretchVisual>(BV::uid());
    scene.addSceneObject("FaceStretch")->addComponent(stretch);
    stretch->setRenderOrder(RenderOrder::FACE_STRETCH);
    std::vector<StretchPoint> points;
    for (const SceneLensStretchPoint& point : description.stretchPoints)
        points.push_back(StretchPoint{point.vertex, point.weight, point.shift});
    stretch->addOrReplaceFeature(description.featureName, points, description.featureWeight);
}

// Saves one shader and one picture, then adds an object for each rectangle; all of them share the
// texture and material made here. It is called only when there are images, so a lens without them
// gets neither file.
void addImages(Scene& scene, const SceneLensPictureWarps& description, const std::string& workFolder) {
    namespace fs = std::filesystem;
    fs::create_directories((fs::path(workFolder) / IMAGE_SHADER_FILE).parent_path());
    std::ofstream(fs::path(workFolder) / IMAGE_SHADER_FILE, std::ios::binary) << IMAGE_SHADER;
    std::vector<unsigned char> rgba(IMAGE_SIDE * IMAGE_SIDE * 4);
    // The index modulo 4 picks the channel, so the four colour values repeat for each texel.
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.2 is clamped to 1
    // and gives 255.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] =
            static_cast<unsigned char>(std::clamp(description.imageColour[int(i % 4)], 0.0f, 1.0f) * 255.0f + 0.5f);
    fs::create_directories((fs::path(workFolder) / IMAGE_FILE).parent_path());
    // This only points into rgba, which must live until the picture is written. A row is 4 * 4 =
    // 16 bytes with no padding.
    const ImageFileWriter::Pixels pixels{rgba.data(), IMAGE_SIDE, IMAGE_SIDE, IMAGE_SIDE * 4,
                                         ImageFileWriter::PixelOrder::RGBA};
    if (!ImageFileWriter::writePng(workFolder + "/" + IMAGE_FILE, pixels, 1))
        throw Exception(std::string("Cannot write the lens picture ") + IMAGE_FILE);
    auto texture = std::make_shared<Primitives::Texture>(
        &scene, std::make_shared<Resources::FileTextureProvider>(
                    &scene, IO::FileInfo(IMAGE_FILE, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));
    // One material for every image, so that the renderer may batch them.
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(IMAGE_SHADER_FILE, false);
    // Without blending an image replaces what lies under it, whatever its alpha.
    pass->setBlendMode(Primitives::BlendMode::Disabled);
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    pass->setTexture(PooledString("mainTexture"), texture, Primitives::DataType::Texture2D);
    for (std::size_t i = 0; i < description.images.size(); ++i) {
        const SceneLensImageRect& rect = description.images[i];
        auto image = std::make_shared<Components::Image>();
        // The index keeps the object names apart: Image0, Image1 and so on.
        addObjectAt(scene, "Image" + std::to_string(i), rect.centre).addComponent(image);
        image->setSize(rect.size);
        // The square picture fills the whole rectangle, whatever its proportions.
        image->setStretchMode(Components::StretchMode::Stretch);
        image->setRenderOrder(RenderOrder::IMAGES);
        image->addMaterial(material);
    }
}

void addParticles(Scene& scene, const SceneLensPictureWarps& description, const std::string& workFolder) {
    namespace fs = std::filesystem;
    fs::create_directories((fs::path(workFolder) / PARTICLE_FILE).parent_path());
    // The bytes are written with an explicit length, so zeros among them do not end the output.
    // The temporary stream closes the file with this statement.
    std::ofstream(fs::path(workFolder) / PARTICLE_FILE, std::ios::binary)
        .write(reinterpret_cast<const char*>(description.particleFile.data()),
               static_cast<std::streamsize>(description.particleFile.size()));
    auto particles = std::make_shared<Components::ParticlesVisual>();
    SceneObject& object = addObjectAt(scene, "Particles", description.particlesCentre);
    // One factor for all three axes, so the particles keep their proportions.
    object.getTransform()->setLocalScale(glm::vec3(description.particlesScale));
    object.addComponent(particles);
    // The asset gets a provider that merely names the file just saved; no particles are loaded
    // while writing.
    particles->setParticles(std::make_shared<Primitives::ParticlesAsset>(
        &scene, BV::uid(), std::make_shared<ParticleFileReference>(&scene, PARTICLE_FILE)));
    particles->setEmitter(description.emitter);
    particles->setRenderOrder(RenderOrder::PARTICLES);
    particles->playingState = Components::ParticlesVisual::PlayingState::Started;
}

}  // namespace

void addPictureWarps(Scene& scene, Components::Camera& camera, const SceneLensPictureWarps& description,
                     const std::string& workFolder) {
    camera.setCameraType(Components::CameraType::Orthographic);
    // The view is two units high and centred on the origin, so a centre with y = 1 lies on its top
    // edge.
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    // Particles mirrored in depth would lie beyond it.
    camera.setFar(CAMERA_DISTANCE + 2.0f);
    // With near at 0.5 and far at 12 the camera sees from z = 9.5 down to z = -2.
    camera.getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, CAMERA_DISTANCE));
    if (!description.stretchPoints.empty())
        addFaceStretch(scene, description);
    // Each point becomes an object with a visual of its own, since radius and intensity are set
    // per visual. All share one render order.
    for (std::size_t i = 0; i < description.liquifyPoints.size(); ++i) {
        const SceneLensLiquifyPoint& point = description.liquifyPoints[i];
        auto liquify = std::make_shared<Components::LiquifyVisual>();
        addObjectAt(scene, "Liquify" + std::to_string(i), point.centre).addComponent(liquify);
        liquify->setRenderOrder(RenderOrder::LIQUIFY);
        liquify->setRadius(point.radius);
        liquify->setIntensity(point.intensity);
    }
    if (!description.images.empty())
        addImages(scene, description, workFolder);
    if (!description.particleFile.empty())
        addParticles(scene, description, workFolder);
}

}  // namespace BV::Diorel::Infrastructure
