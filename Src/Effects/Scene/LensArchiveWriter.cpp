/*
 * Turns a lens description into a packed lens: a scene is built in memory, the files it refers to
 * are written to a work folder, the scene is serialised next to them and the folder is compressed
 * into the archive. Each optional part of the description has a function that adds its objects to
 * the scene and writes the shaders, pictures, models or scripts they name. Parts that draw share
 * one camera, and several of them set its projection, so the last one called decides it. Files are
 * named relative to the work folder. Everything must be on disk before the compressor runs at the
 * very end.
 */
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/internal/HairLensWriter.h"
#include "Src/Effects/Scene/internal/HeadModelLensWriter.h"
#include "Src/Effects/Scene/internal/NeuralLensWriter.h"
#include "Src/Effects/Scene/internal/DepthLensWriter.h"
#include "Src/Effects/Scene/internal/GreenScreenLensWriter.h"
#include "Src/Effects/Scene/internal/MlTexturesLensWriter.h"
#include "Src/Effects/Scene/internal/PictureWarpsLensWriter.h"
#include "Src/Effects/Scene/internal/Quor3DLensWriter.h"
#include "Src/Effects/Scene/internal/SkinMaskCoords.h"

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Components/Tracking/ObjectTracking.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"
#include "Src/Diorel/Components/Tracking/ObjectDetector.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Text/Components/Label.h"
#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/ObjectPrefab.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "lns/LZCompressor.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace BV::Diorel::Infrastructure {
namespace {

// Used both as the place to write the file and as the shader name given to createPass, so writer
// and material have to keep to this one constant.
constexpr const char* FLAT_SHADER_FILE = "shaders/flat.glsl";
// Positions through the model-view-projection matrix, "baseColor" as the colour. A
// screen-space mesh (a post effect's quad) holds device coordinates and is drawn as it is.
constexpr const char* FLAT_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() {\n"
    "#ifdef vl_ScreenSpace\n"
    "    gl_Position = position;\n"
    "#else\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";
// The same program for the Metal back end (GLSL 4.50, stages by VERTEX_SHADER /
// FRAGMENT_SHADER, the other defines as function constants); the back end reads the
// lens's ".metal" variant of a shader file.
constexpr const char* FLAT_SHADER_METAL_FILE = "shaders/flat.metal";
// The last vertex line moves depth from OpenGL's clip range of -w to w into Metal's range of 0 to
// w: z = -w becomes 0, z = 0 becomes w / 2 and z = w stays w. The screen-space switch is a
// specialisation constant here, where the GLSL 1.20 text uses a preprocessor define.
constexpr const char* FLAT_SHADER_METAL =
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "layout(constant_id = 0) const bool vl_ScreenSpace = false;\n"
    "void main() {\n"
    "    gl_Position = vl_ScreenSpace ? vec4(position, 1.0) : vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 baseColor; };\n"
    "void main() { fragColor = baseColor; }\n"
    "#endif\n";

// Writes both variants of the flat shader, replacing what is there. Both lie in the same folder,
// so creating the parent of the first is enough for the second. Calling it again only writes the
// same bytes once more.
void writeFlatShaders(const std::string& workFolder) {
    const std::filesystem::path folder = std::filesystem::path(workFolder);
    std::filesystem::create_directories((folder / FLAT_SHADER_FILE).parent_path());
    std::ofstream(folder / FLAT_SHADER_FILE, std::ios::binary) << FLAT_SHADER;
    std::ofstream(folder / FLAT_SHADER_METAL_FILE, std::ios::binary) << FLAT_SHADER_METAL;
}

// A fan as a list of triangles, which every back end draws (Metal draws no fans).
std::shared_ptr<Primitives::Mesh> asTriangleList(std::shared_ptr<Primitives::Mesh> mesh) {
    // Meshes that are no fan, and fans drawn through an index list, pass through unchanged; only a
    // fan given by its bare vertex order is rewritten.
    if (mesh->topology != Primitives::Topology::TriangleFan || !mesh->indices.empty())
        return mesh;
    const std::size_t size = mesh->layout.getVertexSize();
    // The vertex buffer is raw bytes, so the count comes from the layout's vertex size. A layout
    // of size zero gives no vertices rather than a division by zero.
    const std::size_t count = size ? mesh->vertices.size() / size : 0;
    std::vector<std::uint8_t> list;
    // A fan of four vertices becomes the triangles 0 1 2 and 0 2 3, six vertices in all. Writing i
    // + 1 < count instead of i < count - 1 matters: the count is unsigned, and for an empty mesh
    // the subtraction would wrap to a huge number. Fewer than three vertices give an empty list.
    for (std::size_t i = 1; i + 1 < count; ++i)
        for (std::size_t v : {std::size_t(0), i, i + 1})
            list.insert(list.end(), mesh->vertices.begin() + static_cast<std::ptrdiff_t>(v * size),
                        mesh->vertices.begin() + static_cast<std::ptrdiff_t>((v + 1) * size));
    // The caller's mesh itself is changed, and the pointer returned is the one passed in. Vertices
    // and topology have to change together, or the new list would be read as a fan.
    mesh->vertices = std::move(list);
    mesh->topology = Primitives::Topology::Triangles;
    return mesh;
}

// The camera of a marker sees the plane z = 0 orthographically, two units high: y runs
// from 1 at the top of the output to -1 at its bottom, x from -aspect to aspect.
constexpr float MARKER_CAMERA_DISTANCE = 10.0f;

// A mesh visual on `object` drawing the mesh in one flat colour, through the lens's own shader file.
std::shared_ptr<Components::RenderMeshVisual> addFlatVisual(Scene& scene, SceneObject& object,
                                                            std::shared_ptr<Primitives::Mesh> mesh,
                                                            const glm::vec4& colour, const std::string& workFolder) {
    // The shader files are shared by all flat visuals of a lens, so the first one writes them and
    // later ones find them. Only the GLSL file is looked for, as the Metal one is written along
    // with it.
    if (!std::filesystem::exists(std::filesystem::path(workFolder) / FLAT_SHADER_FILE))
        writeFlatShaders(workFolder);
    // The mesh arrives by value and is moved on, so from here the converted one is the only one
    // used.
    mesh = asTriangleList(std::move(mesh));
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(FLAT_SHADER_FILE, false);
    // Without a depth test flat shapes cover each other in drawing order; a caller that needs a
    // certain order sets it on the returned visual, as addScreenLayout does.
    pass->setDepthTest(false);
    pass->setVec4Parameter(PooledString("baseColor"), colour);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    object.addComponent(visual);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, std::move(mesh)));
    visual->addMaterial(material);
    return visual;
}

// Gives the object a rectangle centred on its origin. The size is the full width and height: a
// size of 2 by 1 spans x from -1 to 1 and y from -0.5 to 0.5.
void addQuad(Scene& scene, SceneObject& object, const SceneLensQuad& quad, const std::string& workFolder) {
    const float x = quad.size.x / 2.0f, y = quad.size.y / 2.0f;
    addFlatVisual(scene, object, Primitives::Mesh::createRectangle(-x, -y, x, y), quad.color, workFolder);
    // This replaces the local position the object had and puts it five units down the negative z
    // axis. A caller that wants another place has to set it after this call.
    object.getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, -5.0f));
}

// Builds a chain of camera, tracked head and quad. The quad has an object of its own because the
// head object's transform belongs to the tracking.
void addHead(Scene& scene, Components::Camera& camera, const SceneLensHead& head, const std::string& workFolder) {
    auto object = scene.addSceneObject("Head");
    object->setParent(camera.getOwner(), false);
    auto component = std::make_shared<Components::Head>(BV::uid());
    object->addComponent(component);
    component->setAttachmentPointTypeStr(head.attachment);
    auto quad = scene.addSceneObject("HeadQuad");
    quad->setParent(object.get(), false);
    addQuad(scene, *quad, head.quad, workFolder);
    // Takes back the z = -5 that addQuad has just set, so that the quad lies right on the
    // attachment point. It has to come after addQuad.
    quad->getTransform()->setLocalPosition(glm::vec3(0.0f));
}

// Draws the tracked face's mesh in one flat colour. The material is set up as in addFlatVisual,
// which can't be used here: that one takes a finished mesh, while this mesh comes from a provider.
void addFaceMesh(Scene& scene, Components::Camera& camera, const SceneLensFaceMesh& faceMesh,
                 const std::string& workFolder) {
    auto head = scene.addSceneObject("FaceMeshHead");
    head->setParent(camera.getOwner(), false);
    auto component = std::make_shared<Components::Head>(BV::uid());
    head->addComponent(component);
    component->setAttachmentPointTypeStr("CandideCenter");
    auto object = scene.addSceneObject("FaceMesh");
    object->setParent(head.get(), false);
    // The face mesh may be the first part to use the flat shader, so the files are written here
    // too when they are missing.
    if (!std::filesystem::exists(std::filesystem::path(workFolder) / FLAT_SHADER_FILE))
        writeFlatShaders(workFolder);
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(FLAT_SHADER_FILE, false);
    pass->setDepthTest(false);
    pass->setVec4Parameter(PooledString("baseColor"), faceMesh.colour);
    auto visual = std::make_shared<Components::RenderMeshVisual>();
    object->addComponent(visual);
    auto provider = std::make_shared<Resources::FaceRenderObjectProvider>(&scene, false);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene, provider));
    visual->addMaterial(material);
}

// The sprite's object and its one pass.
std::pair<std::shared_ptr<SceneObject>, Primitives::Pass*> addSprite(Scene& scene, Components::Camera& camera,
                                                                     const SceneLensSprite& sprite,
                                                                     const std::string& workFolder) {
    // The camera stands at z = 10 and looks down at the plane z = 0, two units high. With near 0.5
    // and far 20 it sees depths from 9.5 down to -10. Any projection set on the camera earlier is
    // replaced.
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(20.0f);
    camera.getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
    // The sprite brings its own shader text and file name; the same name goes to createPass below,
    // so the two cannot drift apart.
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
    // The pass is handed back without a texture. A caller whose shader samples one has to set it,
    // as addVideoRecording does.
    return {object, pass};
}

// The label's quad: its texture as it is, premultiplied over the picture. A screen-space
// mesh (a face mask's) holds device coordinates and is drawn as it is.
constexpr const char* LABEL_SHADER_FILE = "shaders/label.glsl";
// The mesh needs a "texture0" attribute besides its positions, and the pass a "mainTexture"; the
// flat shader needs neither.
constexpr const char* LABEL_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = texture0;\n"
    "#ifdef vl_ScreenSpace\n"
    "    gl_Position = position;\n"
    "#else\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D mainTexture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(mainTexture, uv); }\n"
    "#endif\n";
// The same program for the Metal back end.
constexpr const char* LABEL_SHADER_METAL_FILE = "shaders/label.metal";
// Depth is remapped for Metal as in the flat shader. Texture and sampler are separate bindings
// here and are joined in the fragment stage, where the GLSL 1.20 text has a single sampler2D.
constexpr const char* LABEL_SHADER_METAL =
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec2 texture0;\n"
    "layout(location = 0) out vec2 uv;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "layout(constant_id = 0) const bool vl_ScreenSpace = false;\n"
    "void main() {\n"
    "    uv = texture0;\n"
    "    gl_Position = vl_ScreenSpace ? vec4(position, 1.0) : vl_ModelViewProjectionMatrix * vec4(position, 1.0);\n"
    "    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(binding = 16) uniform texture2D mainTexture;\n"
    "layout(binding = 32) uniform sampler mainTextureSmplr;\n"
    "void main() { fragColor = texture(sampler2D(mainTexture, mainTextureSmplr), uv); }\n"
    "#endif\n";

// Writes both variants of the label shader without looking whether they exist, so several parts of
// one lens can call it in any order and end with the same files.
void writeLabelShaders(const std::string& workFolder) {
    const std::filesystem::path folder = std::filesystem::path(workFolder);
    std::filesystem::create_directories((folder / LABEL_SHADER_FILE).parent_path());
    std::ofstream(folder / LABEL_SHADER_FILE, std::ios::binary) << LABEL_SHADER;
    std::ofstream(folder / LABEL_SHADER_METAL_FILE, std::ios::binary) << LABEL_SHADER_METAL;
}

// Records a number of updates, then shows the recording in place of the camera picture. With
// frames = 3 the first update starts the recorder and the fourth, where the count reaches 3 + 1,
// stops it. The count goes on rising, so the stop is reached once. The success callback reads the
// count when it runs, so the printed update may be later than the one that asked for the stop. The
// components are looked up by type on the script's own object, so recorder and sprite have to sit
// there too.
constexpr const char* RECORDING_SCRIPT = R"(// @input float frames
var object = script.getSceneObject();
var recorder = object.getComponent('Component.VideoRecorderComponent');
var screen = object.getComponent('Component.SpriteVisual');
var updates = 0;
script.createEvent('UpdateEvent').bind(function () {
    if (updates == 0)
        recorder.startRecording();
    updates++;
    if (updates != script.frames + 1)
        return;
    recorder.stopRecording(function (video) {
        print('recorded ' + video.getWidth() + 'x' + video.getHeight() + ' at update ' + updates);
        screen.mainPass.mainTexture = video;
        video.control.play(-1);
    }, function () { print('recording failed'); });
});
)";

// A picture file of the lens from RGBA bytes, as a texture of the scene.
std::shared_ptr<Primitives::Texture> addPicture(Scene& scene, const std::string& workFolder, const std::string& name,
                                                const std::vector<unsigned char>& rgba, int width, int height) {
    // The bytes must be tightly packed rows of RGBA, width * height * 4 in all, as the row stride
    // passed on is width * 4. The name may contain folders; they are made here.
    std::filesystem::create_directories((std::filesystem::path(workFolder) / name).parent_path());
    const ImageFileWriter::Pixels pixels{rgba.data(), width, height, static_cast<std::size_t>(width) * 4,
                                         ImageFileWriter::PixelOrder::RGBA};
    // The picture is written at once and the texture only refers to its file, so the caller's
    // buffer is not needed after this function returns. A failed write throws, as the texture
    // would name a missing file.
    if (!ImageFileWriter::writePng(workFolder + "/" + name, pixels, 1))
        throw Exception("Cannot write the lens picture " + name);
    auto provider = std::make_shared<Resources::FileTextureProvider>(
        &scene, IO::FileInfo(name, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE));
    return std::make_shared<Primitives::Texture>(&scene, provider);
}

// The skin mask's ramp on each coordinate's way from a feature (0) to the skin (1): no
// smoothing up to SKIN_MASK_NONE, so a band along the outline and the features stays as it is,
// then rising smoothly to full at SKIN_MASK_FULL.
constexpr float SKIN_MASK_NONE = 0.3f;
constexpr float SKIN_MASK_FULL = 0.65f;
// The mask picture is a square of this many texels; at four bytes each it takes 64 * 64 * 4 =
// 16384 bytes.
constexpr int SKIN_MASK_SIDE = 64;

// A smoothstep between the two limits: 0.3 and less give 0, 0.475 lies halfway and gives 0.5, and
// 0.65 and more give 1. The slope is zero at both ends, so the mask shows no edge where the ramp
// starts or stops.
float skinRamp(float coordinate) {
    const float t = std::clamp((coordinate - SKIN_MASK_NONE) / (SKIN_MASK_FULL - SKIN_MASK_NONE), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// How far v lies from the features towards the skin, 0 on a feature, 1 on the skin.
float towardsSkin(float v) { return 1.0f - std::abs(v - SKIN_V) / std::max(SKIN_V, 1.0f - SKIN_V); }

// Adds a retouch visual with two generated pictures: a mask that says where it works and a lookup
// table for the colours. The mask is either one even colour or, with skinMask, a ramp painted in
// the coordinates that skinMaskCoords gives the mesh.
void addRetouch(Scene& scene, const SceneLensRetouch& retouch, const std::string& workFolder) {
    // An even mask holds the same value everywhere, so 4 by 4 texels are enough; the ramp needs
    // the finer picture.
    const int maskWidth = retouch.skinMask ? SKIN_MASK_SIDE : 4, maskHeight = retouch.skinMask ? SKIN_MASK_SIDE : 4;
    std::vector<unsigned char> mask(std::size_t(maskWidth) * std::size_t(maskHeight) * 4);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // The loop runs over bytes, not texels: i % 4 is the channel and i / 4 the texel. Clamping
        // keeps the conversion to a byte in range for colours outside 0 to 1.
        float value = std::clamp(retouch.maskColour[int(i % 4)], 0.0f, 1.0f);
        if (retouch.skinMask) {
            // At texel centres; the picture's first row is the mesh's v = 0.
            const std::size_t texel = i / 4;
            // For texel 70 of a row length of 64 the column is 6 and the row 1, so u = 6.5 / 64 =
            // 0.102 and v = 1.5 / 64 = 0.023.
            const float u = (float(texel % std::size_t(maskWidth)) + 0.5f) / float(maskWidth);
            const float v = (float(texel / std::size_t(maskWidth)) + 0.5f) / float(maskHeight);
            // Only the red channel carries the mask, the others are zero. The ramps are
            // multiplied, so a texel counts fully only when both coordinates are far from a
            // feature; either one near zero switches it off.
            value = i % 4 == 0 ? skinRamp(u) * skinRamp(towardsSkin(v)) : 0.0f;
        }
        // Adding a half rounds to the nearest byte instead of cutting off: 0.5 gives 128 and 1.0
        // gives 255.
        mask[i] = static_cast<unsigned char>(value * 255.0f + 0.5f);
    }
    // A strip of 256 by 1 texels that maps each level to itself plus the lift, with full alpha.
    // With a lift of 20, level 0 becomes 20 and level 250 stops at 255; a negative lift stops at 0
    // in the same way.
    std::vector<unsigned char> lookup(256 * 4);
    for (int level = 0; level < 256; ++level)
        for (int c = 0; c < 4; ++c)
            lookup[std::size_t(level) * 4 + c] =
                static_cast<unsigned char>(c == 3 ? 255 : std::clamp(level + retouch.lookupLift, 0, 255));
    auto visual = std::make_shared<Components::RetouchVisual>();
    scene.addSceneObject("Retouch")->addComponent(visual);
    // The description holds the flags as a plain number; the bits pass through unchecked and have
    // to be those of RetouchFlags.
    visual->setShaderFlags(static_cast<Components::RetouchFlags>(retouch.flags));
    visual->setSoftSkinIntensity(retouch.softSkinIntensity);
    // Newer lenses leave the radius at its default (setting it is deprecated).
    if (retouch.softSkinRadius != visual->getSoftSkinRadius())
        visual->setSoftSkinRadius(retouch.softSkinRadius);
    visual->setEyeWhiteningIntensity(retouch.eyeWhiteningIntensity);
    visual->setSharpenEyeIntensity(retouch.sharpenEyeIntensity);
    visual->setTeethWhiteningIntensity(retouch.teethWhiteningIntensity);
    visual->setMaskTexture(addPicture(scene, workFolder, "Textures/retouch_mask.png", mask, maskWidth, maskHeight));
    // The ramp only makes sense on a mesh whose mask coordinates measure the way from the
    // features, so the provider's own coordinates are replaced. An even mask looks the same under
    // any coordinates and keeps the defaults. The provider is initialised before it is fetched.
    if (retouch.skinMask) {
        visual->initProvider();
        visual->getProvider()->maskCoords = skinMaskCoords();
    }
    visual->setLookupTexture(addPicture(scene, workFolder, "Textures/retouch_lookup.png", lookup, 256, 1));
}

// Lays a checker of two colours over the face, drawn through the label shader. The picture is
// generated here, one square of cells by cells, each cellPixels wide.
void addFaceMask(Scene& scene, const SceneLensFaceMask& mask, const std::string& workFolder) {
    namespace fs = std::filesystem;
    // Both numbers are checked before use: cellPixels divides below, and either one at zero would
    // leave an empty picture.
    if (mask.cells <= 0 || mask.cellPixels <= 0)
        throw Exception("A face mask's checker needs a positive size");
    // Eight cells of 16 pixels give a side of 128 and a buffer of 128 * 128 * 4 = 65536 bytes. The
    // size is widened to size_t before it is multiplied further.
    const int side = mask.cells * mask.cellPixels;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Integer division finds the cell, and the parity of column plus row picks the colour.
            // With 16 pixels a cell, (20, 5) lies in column 1, row 0 and is light; (20, 20) lies
            // in column 1, row 1 and is dark, as is the corner (0, 0).
            const glm::vec4& colour = ((x / mask.cellPixels + y / mask.cellPixels) % 2) ? mask.light : mask.dark;
            for (int c = 0; c < 4; ++c)
                rgba[(static_cast<std::size_t>(y) * side + x) * 4 + c] =
                    static_cast<unsigned char>(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    // The label's shader: the picture as it is, through the matrices of the visual's space.
    writeLabelShaders(workFolder);

    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(LABEL_SHADER_FILE, false);
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // The name has to match the sampler in the label shader, which shows this texture unchanged.
    pass->setTexture(PooledString("mainTexture"),
                     addPicture(scene, workFolder, "Textures/checker.png", rgba, side, side),
                     Primitives::DataType::Texture2D);
    auto visual = std::make_shared<Components::FaceMaskVisual>();
    scene.addSceneObject("FaceMask")->addComponent(visual);
    visual->addMaterial(material);
}

// Builds one object that shows the camera picture, records it and runs the recording script.
// Sprite, recorder and script component share the object because the script finds the first two
// through it.
void addVideoRecording(Scene& scene, Components::Camera& camera, const SceneLensVideoRecording& recording,
                       const std::string& workFolder) {
    // The sprite description is made up here so that addSprite can set up camera, object and pass;
    // fields not set keep their defaults.
    SceneLensSprite sprite;
    sprite.objectName = "VideoRecorder";
    sprite.shaderFile = LABEL_SHADER_FILE;
    sprite.shaderSource = LABEL_SHADER;
    const auto [object, pass] = addSprite(scene, camera, sprite, workFolder);
    // addSprite wrote only the GLSL file. This writes the same text again and adds the Metal
    // variant beside it.
    writeLabelShaders(workFolder);
    // The camera texture provider is made by its type name through the engine's factory, which is
    // reached only through the current context, so a thread without one cannot write this part.
    auto* context = DiorelContext::current();
    if (!context)
        throw Exception("Writing a recording lens needs the engine's context");
    std::shared_ptr<Resources::TextureProvider> cameraPicture(
        context->getFactory().create<Resources::TextureProvider>("Provider.CameraTextureProvider", &scene, BV::uid()));
    auto cameraTexture = std::make_shared<Primitives::Texture>(&scene, cameraPicture);
    // The same texture is shown by the sprite and, below, recorded. Later the script swaps the
    // sprite's texture for the recording; the recorder's source stays the camera.
    pass->setTexture(PooledString("mainTexture"), cameraTexture, Primitives::DataType::Texture2D);
    auto recorder = std::make_shared<Components::VideoRecorderComponent>();
    object->addComponent(recorder);
    recorder->setSourceTexture(cameraTexture);
    recorder->setTextureScale(recording.textureScale);

    const std::string scriptName = "Scripts/recording.js";
    std::filesystem::create_directories(std::filesystem::path(workFolder) / "Scripts");
    std::ofstream(std::filesystem::path(workFolder) / scriptName, std::ios::binary) << RECORDING_SCRIPT;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(scriptName, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    object->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    // Parsing reads the script's "@input" lines and makes the references from them, so it has to
    // come before an input is looked up. The script file must already be on disk.
    component->parseScripts();
    // at() throws if the script declares no "frames", so this name and the declaration have to be
    // changed together. The reference is held weakly; lock and cast give a null pointer unless it
    // is a live number.
    if (auto number = std::dynamic_pointer_cast<FloatValue>(component->getReferences().at("frames").object.lock()))
        number->setValue(static_cast<float>(recording.frames));
}

// Prints the camera's pose and the screen position of the placed point on each update. The
// optional reset runs on the first update only, before that update's pose is read. The numeric
// input "reset" serves as a yes or no: above zero means that resetX and resetY hold a point to
// use.
constexpr const char* DEVICE_TRACKING_SCRIPT = R"(// @input float placedX
// @input float placedY
// @input float placedZ
// @input float reset
// @input float resetX
// @input float resetY
var object = script.getSceneObject();
var camera = object.getComponent('Component.Camera');
var tracking = object.getComponent('Component.DeviceTracking');
var first = true;
script.createEvent('UpdateEvent').bind(function () {
    if (first && script.reset > 0)
        tracking.resetTracking(new vec2(script.resetX, script.resetY));
    first = false;
    var q = object.getTransform().getWorldRotation();
    var p = object.getTransform().getWorldPosition();
    var s = camera.worldSpaceToScreenSpace(new vec3(script.placedX, script.placedY, script.placedZ));
    print('device rotation ' + q.w + ' ' + q.x + ' ' + q.y + ' ' + q.z + ' position ' + p.x + ' ' + p.y + ' ' + p.z +
          ' placed ' + s.x + ' ' + s.y);
});
)";

// Makes the scene's camera follow the device and puts a coloured square into the world to be seen
// by it. Tracking and script are added to the camera's own object, since the script looks for both
// camera and tracking there.
void addDeviceTracking(Scene& scene, Components::Camera& camera, const SceneLensDeviceTracking& description,
                       const std::string& workFolder) {
    using Mode = Components::DeviceTracking::DeviceTrackingMode;
    SceneObject& cameraObject = *camera.getSceneObjectRef();
    // The starting rotation is given as Euler angles in degrees; they become radians first, then a
    // quaternion.
    cameraObject.getTransform()->setLocalRotation(glm::quat(glm::radians(description.startEulerDegrees)));
    auto tracking = std::make_shared<Components::DeviceTracking>();
    cameraObject.addComponent(tracking);
    tracking->requestDeviceTrackingMode(static_cast<Mode>(description.mode));

    // The square lies in the floor plane: the rectangle's xy plane turned onto xz.
    auto placed = scene.addSceneObject("Placed");
    // The side is the full length, while the rectangle takes corners: a side of 3 runs from -1.5
    // to 1.5.
    const float half = description.placedSide / 2.0f;
    addFlatVisual(scene, *placed, Primitives::Mesh::createRectangle(-half, -half, half, half), description.placedColour,
                  workFolder);
    placed->getTransform()->setLocalPosition(description.placedAt);
    // A turn of -90 degrees about x sends the rectangle's +z normal to +y, so it faces upward, and
    // sends its +y edge to -z.
    placed->getTransform()->setLocalRotation(glm::angleAxis(glm::radians(-90.0f), glm::vec3(1.0f, 0.0f, 0.0f)));

    const std::string scriptName = "Scripts/deviceTracking.js";
    std::filesystem::create_directories(std::filesystem::path(workFolder) / "Scripts");
    std::ofstream(std::filesystem::path(workFolder) / scriptName, std::ios::binary) << DEVICE_TRACKING_SCRIPT;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(scriptName, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    cameraObject.addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    component->parseScripts();
    // Without a reset point the coordinates are zero, but (0, 0) can also be a real point. The
    // separate "reset" number tells the two cases apart.
    const glm::vec2 reset = description.resetPoint.value_or(glm::vec2(0.0f));
    const std::pair<const char*, float> inputs[] = {
        {"placedX", description.placedAt.x},
        {"placedY", description.placedAt.y},
        {"placedZ", description.placedAt.z},
        {"reset", description.resetPoint ? 1.0f : 0.0f},
        {"resetX", reset.x},
        {"resetY", reset.y},
    };
    // Each name has to be declared as an input in the script above, as at() throws for one that is
    // not. References that hold no number are passed over.
    for (const auto& [name, value] : inputs)
        if (auto number = std::dynamic_pointer_cast<FloatValue>(component->getReferences().at(name).object.lock()))
            number->setValue(value);
}

constexpr const char* TEXT_FONT_FILE = "fonts/DejaVuSans.ttf";
// The font is taken from the machine that writes the lens and copied into it, so the lens does not
// rely on the font being installed where it runs.
constexpr const char* TEXT_FONT_SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Shows the same font through two routes: a Text component left of the middle and, if there is a
// caption, a Label drawn by a material of its own on the right. The camera is set to an
// orthographic view from -aspect to aspect across and -1 to 1 up.
void addText(Scene& scene, Components::Camera& camera, const SceneLensText& text, const std::string& workFolder) {
    namespace fs = std::filesystem;
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setAspect(text.aspect);
    camera.setNear(0.5f);
    camera.setFar(20.0f);
    camera.getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
    const fs::path font = fs::path(workFolder) / TEXT_FONT_FILE;
    fs::create_directories(font.parent_path());
    // Called without an error code, so a font that is missing or cannot be copied ends the writing
    // with a filesystem exception. An older copy in the work folder is replaced.
    fs::copy_file(TEXT_FONT_SOURCE, font, fs::copy_options::overwrite_existing);
    auto asset = std::make_shared<Primitives::Font>(&scene, BV::uid());
    asset->setProvider(std::make_shared<Resources::BinFileProvider>(
        &scene, IO::FileInfo(TEXT_FONT_FILE, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));

    auto object = scene.addSceneObject("Text");
    // The middle of the left half: with an aspect of 0.5 the view runs from -0.5 to 0.5 and the
    // text is placed at x = -0.25. The caption goes to the mirrored place.
    object->getTransform()->setLocalPosition(glm::vec3(-text.aspect * 0.5f, 0.0f, 0.0f));
    auto component = std::make_shared<Components::Text>();
    object->addComponent(component);
    component->setFont(asset);
    component->setText(text.text);
    component->setSize(text.size);
    component->getTextFill()->setColor(text.colour);
    component->getDropshadowSettings()->setEnabled(text.shadow);
    component->getOutlineSettings()->setEnabled(text.outline);
    // The background is optional in the description; without one its settings keep their defaults
    // instead of being switched off.
    if (text.background) {
        component->getBackgroundSettings()->setEnabled(true);
        component->getBackgroundSettings()->getFill()->setColor(*text.background);
    }

    // The rest is only for the caption. Leaving here also saves the label shaders, which nothing
    // above needs.
    if (text.caption.empty())
        return;
    writeLabelShaders(workFolder);
    Resources::TextProvider::TextInfo info;
    info.text = text.caption;
    // Text and caption share the one font asset, so the lens carries a single font file.
    info.font = asset;
    auto provider = std::make_shared<Resources::TextProvider>(&scene, info);
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(LABEL_SHADER_FILE, false);
    // The label shader passes the texture's colour on unchanged, and this blend mode takes that
    // colour as already multiplied by its alpha. A plain alpha blend would multiply twice and
    // darken the glyphs' soft edges.
    pass->setBlendMode(Primitives::BlendMode::PremultipliedAlpha);
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    pass->setTexture(PooledString("mainTexture"), std::make_shared<Primitives::Texture>(&scene, provider),
                     Primitives::DataType::Texture2D);
    auto caption = scene.addSceneObject("Caption");
    caption->getTransform()->setLocalPosition(glm::vec3(text.aspect * 0.5f, 0.0f, 0.0f));
    auto label = std::make_shared<Components::Label>();
    caption->addComponent(label);
    label->addMaterial(material);
}

// Draws a square at a given place of the output. The centre comes in fractions of the output from
// its top left corner, and the camera is set so that these map directly to world units.
void addMarker(Scene& scene, Components::Camera& camera, const SceneLensMarker& marker, const std::string& workFolder) {
    camera.getSceneObjectRef()->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, MARKER_CAMERA_DISTANCE));
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setAspect(marker.aspect);
    camera.setNear(0.5f);
    // Far is twice the camera's distance, which puts the plane z = 0 halfway into the visible
    // depth.
    camera.setFar(2.0f * MARKER_CAMERA_DISTANCE);
    const float half = marker.side;  // the side is 2 * side world units
    // The centre (0, 0) maps to (-aspect, 1) and (0.5, 0.5) to the origin. With an aspect of 0.5,
    // (0.25, 0.75) gives x = -0.25 and y = -0.5; y is turned over because the fractions count
    // downward.
    const float x = (marker.centre.x * 2.0f - 1.0f) * marker.aspect;
    const float y = 1.0f - marker.centre.y * 2.0f;
    addFlatVisual(scene, *scene.addSceneObject("Marker"),
                  Primitives::Mesh::createRectangle(x - half, y - half, x + half, y + half), marker.colour, workFolder);
}

// Adds a post effect with any number of grey pictures bound to its pass. It names the flat shader
// but does not write it, so the caller has to call writeFlatShaders for this work folder.
void addPostEffect(Scene& scene, const SceneLensPostEffect& effect, const std::string& workFolder) {
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(FLAT_SHADER_FILE, false);
    // Transparent black: the flat shader writes this colour as it is.
    pass->setVec4Parameter(PooledString("baseColor"), glm::vec4(0.0f));
    for (std::size_t i = 0; i < effect.textureSizes.size(); ++i) {
        const glm::ivec2 size = effect.textureSizes[i];
        // The index keeps the pictures of one effect apart and also numbers the binding: the
        // second picture of "Blur" is "Textures/Blur1.png", set as "texture1".
        const std::string name = "Textures/" + effect.objectName + std::to_string(i) + ".png";
        std::filesystem::create_directories(std::filesystem::path(workFolder) / "Textures");
        // One byte per pixel, filled with a middle grey, so the row stride below is just the
        // width, not four times it as for RGBA.
        std::vector<unsigned char> grey(static_cast<std::size_t>(size.x) * size.y, 0x80);
        const ImageFileWriter::Pixels pixels{grey.data(), size.x, size.y, static_cast<std::size_t>(size.x),
                                             ImageFileWriter::PixelOrder::Gray};
        if (!ImageFileWriter::writePng(workFolder + "/" + name, pixels, 1))
            throw Exception("Cannot write the lens picture " + name);
        auto provider = std::make_shared<Resources::FileTextureProvider>(
            &scene, IO::FileInfo(name, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE));
        pass->setTexture(PooledString("texture" + std::to_string(i)),
                         std::make_shared<Primitives::Texture>(&scene, provider), Primitives::DataType::Texture2D);
    }
    auto visual = std::make_shared<Components::PostEffectVisual>();
    scene.addSceneObject(effect.objectName)->addComponent(visual);
    visual->addMaterial(material);
}

// Makes a track of the given type from time and value pairs. The value type U is named by the
// caller because it cannot be deduced from a braced list; it has to fit what the track's
// setTimeValues takes.
template <typename Track, typename U>
std::shared_ptr<Track> keyFramed(Scene& scene, std::vector<Tweens::TimeValue<U>> keys) {
    auto track = std::make_shared<Track>(&scene, BV::uid());
    track->setTimeValues(keys);
    return track;
}

// Builds a small tree, root with arm with hand, where one mixer on the root plays the layers of
// the animations below it. Both arm and hand have a layer called "move", while "blink" exists only
// on the arm; the mixer's clips are told apart by these names.
void addAnimation(Scene& scene) {
    using Primitives::AnimationMixerLayer;
    constexpr float MOVE = SceneLensAnimation::MOVE_SECONDS;
    constexpr float BLINK = SceneLensAnimation::BLINK_SECONDS;
    auto root = scene.addSceneObject("AnimatedRoot");
    auto mixer = std::make_shared<Components::AnimationMixer>();
    root->addComponent(mixer);
    auto arm = scene.addSceneObject("Arm");
    arm->setParent(root.get(), false);
    auto hand = scene.addSceneObject("Hand");
    hand->setParent(arm.get(), false);

    auto armAnimation = std::make_shared<Components::Animation>();
    arm->addComponent(armAnimation);
    auto move = armAnimation->addAnimationLayer(&scene, "move");
    // The arm slides from the origin to x = 2 while it turns by 90 degrees about z; both tracks
    // end at MOVE, so they finish together.
    move->setAnimationPos(
        keyFramed<Primitives::Vec3AnimationTrackKeyFramed, glm::vec3>(scene, {{0, glm::vec3(0)}, {MOVE, {2, 0, 0}}}));
    // The quaternion's first argument is w, so (1, 0, 0, 0) is no rotation.
    move->setAnimationRot(keyFramed<Primitives::QuaternionAnimationTrackKeyFramed, glm::quat>(
        scene, {{0, glm::quat(1, 0, 0, 0)}, {MOVE, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1))}}));
    auto blink = armAnimation->addAnimationLayer(&scene, "blink");
    // The values step without blending: visible from 0, hidden from half of BLINK on. The last key
    // repeats the 0 only to stretch the layer to its full length.
    blink->setAnimationVisibility(keyFramed<Primitives::IntStepNoLerpAnimationTrackKeyFramed, int32_t>(
        scene, {{0, 1}, {BLINK / 2, 0}, {BLINK, 0}}));

    // The hand gets a blend shape component besides its animation, since the track below drives a
    // shape named "smile" from 0 to 1.
    hand->addComponent(std::make_shared<Components::BlendShapes>());
    auto handAnimation = std::make_shared<Components::Animation>();
    hand->addComponent(handAnimation);
    handAnimation->addAnimationLayer(&scene, "move")
        ->setBlendShapeAnimation(
            "smile", keyFramed<Primitives::FloatAnimationTrackKeyFramed, float>(scene, {{0, 0.0f}, {MOVE, 1.0f}}));

    // The clips as collection makes them, then set as the lens wants them.
    for (const auto& clip : mixer->getLayers()) {
        // The loop works on the clips the mixer has by now, so layers have to be added above it;
        // one added later would keep its default weight.
        clip->setWeight(1.0f);
        if (clip->getName() == "blink") {
            // Only the blink is told to swing back and forth, for two cycles; the move clip keeps
            // its default behaviour at the end.
            clip->setPostInfinity(AnimationMixerLayer::PostInfinity::Oscillate);
            clip->setNumCycles(2);
        }
    }
    mixer->setAutoPlay(true);
}

// Translates parameter names into the numeric keys of the audio chain and stores them as one
// effect asset. Nothing is added to the scene until every name has been found.
void addAudioEffect(Scene& scene, const SceneLensAudioEffect& description) {
    std::unordered_map<int32_t, float> values;
    const auto& keys = AudioChain::AudioChainMain::strToIntKeyMap();
    for (const auto& [name, value] : description.parameters) {
        // A name the audio chain does not know is an error rather than skipped, so a misspelt
        // parameter cannot yield a lens that quietly lacks it.
        auto found = keys.find(name);
        if (found == keys.end())
            throw Exception("Unknown audio effect parameter " + name);
        values[found->second] = value;
    }
    auto asset = Primitives::AudioEffectAsset::withValues(&scene, values);
    auto component = std::make_shared<Components::AudioEffectComponent>();
    scene.addSceneObject("AudioEffect")->addComponent(component);
    component->setAudioEffectAsset(asset);
}

// An inline script is only ever filled from its scene record.
void setInlineScript(Scene& scene, Resources::TextScriptProvider& provider, const std::string& source) {
    // The provider is filled by writing a record of the kind a scene file holds and letting the
    // provider read it back. The field names are the link between the two sides: they have to be
    // those that the provider's read looks for. Anything the provider held under them before is
    // replaced.
    Serialization::BinarySerializer record;
    record.writeBool("value", false);
    record.writeString("scriptText", source);
    record.writeInt32("scriptType", static_cast<int32_t>(ScriptType::JavaScript));
    std::vector<char> bytes;
    // Closing moves the finished record into the byte buffer; the reader can only be made after
    // that.
    record.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    provider.read(&reader);
}

// Lays out three coloured rectangles by screen anchors and has an inline script draw one line
// across the view. Two hang on the camera and one inside the first, which shows that anchors are
// relative to the parent.
void addScreenLayout(Scene& scene, Components::Camera& camera, const SceneLensScreenLayout& layout,
                     const std::string& workFolder) {
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(2.0f * MARKER_CAMERA_DISTANCE);
    SceneObject* cameraObject = camera.getSceneObjectRef().get();
    // Captured by reference and raised with each rectangle: Panel gets 0, Inner 1 and Pinned 2. As
    // the flat visuals have no depth test, this order alone makes Inner show on top of Panel.
    int32_t order = 0;
    auto screenObject = [&](const std::string& name, SceneObject* parent, const glm::vec4& anchors,
                            const glm::vec4& colour) {
        auto object = scene.addSceneObject(name);
        object->setParent(parent, false);
        auto screen = std::make_shared<Components::ScreenTransform>();
        object->addComponent(screen);
        // Stored as they are: the reconciling setter would keep the rectangle it had.
        *screen->getAnchors() = Rect(anchors.x, anchors.y, anchors.z, anchors.w);
        // In front of the camera; nested ones at their parent's depth.
        if (parent == cameraObject)
            screen->setPosition(glm::vec3(0.0f, 0.0f, -MARKER_CAMERA_DISTANCE));
        // The mesh spans -1 to 1 in both directions, the same range as the anchors, and the
        // stretch mode below fits it to the object's screen rectangle. The size seen is therefore
        // set by the anchors, not the mesh.
        auto visual = addFlatVisual(scene, *object, Primitives::Mesh::createRectangle(-1.0f, -1.0f, 1.0f, 1.0f), colour,
                                    workFolder);
        visual->setStretchMode(Components::StretchMode::Stretch);
        visual->setRenderOrder(order++);
        return object;
    };
    // The anchors give the lower left corner and then the upper right one, from -1 to 1 across the
    // parent. Panel covers the middle half of the view each way.
    auto panel = screenObject("Panel", cameraObject, {-0.5f, -0.5f, 0.5f, 0.5f}, layout.panelColour);
    // The upper right quarter of Panel, which in the camera's own anchors runs from 0 to 0.5 both
    // ways.
    screenObject("Inner", panel.get(), {0.0f, 0.0f, 1.0f, 1.0f}, layout.innerColour);
    // Its anchors span the whole parent, but the region component added next ties it to the
    // preview region.
    auto pinned = screenObject("Pinned", cameraObject, {-1.0f, -1.0f, 1.0f, 1.0f}, layout.pinnedColour);
    auto region = std::make_shared<Components::ScreenRegionComponent>();
    pinned->addComponent(region);
    region->setRegionType(Components::ScreenRegionType::Preview);

    // The numbers are written straight into the script text, so the script needs no inputs. The
    // line runs from x = -100 to 100, far past both edges of the view, at z = -5, which is within
    // the camera's depth range.
    const std::string source =
        "script.createEvent('UpdateEvent').bind(function () {\n"
        "    debugRenderSystem.drawLine(new vec3(-100, " +
        NumberText::fixed(layout.lineHeight) + ", -5), new vec3(100, " + NumberText::fixed(layout.lineHeight) +
        ", -5), new vec4(" + NumberText::fixed(layout.lineColour.r) + ", " + NumberText::fixed(layout.lineColour.g) +
        ", " + NumberText::fixed(layout.lineColour.b) + ", " + NumberText::fixed(layout.lineColour.a) + "));\n});\n";
    auto provider = std::make_shared<Resources::TextScriptProvider>(&scene);
    setInlineScript(scene, *provider, source);
    auto component = std::make_shared<Components::ScriptComponent>();
    scene.addSceneObject("debugLines")->addComponent(component);
    // No parseScripts call follows, unlike for the scripts with inputs: this one declares none, so
    // there are no values to fill in.
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
}

// Puts a coloured rectangle on an object followed by a tracking model. The model's files come from
// the description, while its configuration is written here for the one label that is tracked.
void addObjectTracking(Scene& scene, Components::Camera& camera, const SceneLensObjectTracking& description,
                       const std::string& workFolder) {
    namespace fs = std::filesystem;
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(2.0f * MARKER_CAMERA_DISTANCE);
    const std::string folder = "models/objects";
    fs::create_directories(fs::path(workFolder) / folder);
    // Each entry is a file name and its raw bytes; the names are placed directly in the model
    // folder, in binary so that nothing is altered.
    for (const auto& [name, bytes] : description.modelFiles)
        std::ofstream(fs::path(workFolder) / folder / name, std::ios::binary) << bytes;
    // Written after the model files, so it replaces a configuration that came with them. The label
    // in it has to be the one given to the tracking component below, which is why both take it
    // from the same field.
    std::ofstream(fs::path(workFolder) / folder / Primitives::ObjectTrackingAsset::CONFIG_FILE_NAME, std::ios::binary)
        << R"({"max_number_of_objects_to_track": 1, "event_labels": [], "landmark_labels": [], )"
        << R"("rotation_labels": [], "labels": [")" << description.objectLabel << "\"]}";
    // The provider names the folder, not a single file, as the model consists of several files
    // side by side.
    auto model = std::make_shared<Primitives::ObjectTrackingAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(folder, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));

    auto object = scene.addSceneObject("Tracked");
    object->setParent(camera.getSceneObjectRef().get(), false);
    auto screen = std::make_shared<Components::ScreenTransform>();
    object->addComponent(screen);
    // Set in front of the camera at the depth of the plane z = 0 for a camera ten units away, well
    // between near 0.5 and far 20.
    screen->setPosition(glm::vec3(0.0f, 0.0f, -MARKER_CAMERA_DISTANCE));
    auto visual = addFlatVisual(scene, *object, Primitives::Mesh::createRectangle(-1.0f, -1.0f, 1.0f, 1.0f),
                                description.colour, workFolder);
    visual->setStretchMode(Components::StretchMode::Stretch);
    auto tracking = std::make_shared<Components::ObjectTracking>();
    object->addComponent(tracking);
    tracking->setModel(model);
    tracking->setObjectLabel(description.objectLabel);
    // The first object, and the only one: the configuration above limits tracking to one.
    tracking->setObjectIndex(0);
}

// Tracks a picture or a scannable code and lays a flat rectangle over it. This part sets a field
// of view and a wide depth range from 0.05 to 100, because the marker moves freely in space
// instead of lying in a fixed plane.
void addImageMarker(Scene& scene, Components::Camera& camera, const SceneLensImageMarker& description,
                    const std::string& workFolder) {
    namespace fs = std::filesystem;
    camera.setFov(description.verticalFov);
    camera.setAspect(description.aspect);
    camera.setNear(0.05f);
    camera.setFar(100.0f);
    std::shared_ptr<Resources::MarkerProvider> provider;
    // A scannable code needs no picture, so no files are written for it. Both branches leave a
    // provider behind, and the marker asset below treats them alike.
    if (description.scannableCode) {
        provider = std::make_shared<Resources::QuorcodeMarkerProvider>(&scene);
    } else {
        const std::string folder = "markers/target";
        fs::create_directories(fs::path(workFolder) / folder);
        // An empty JSON object is written beside the picture; the provider is given the folder
        // that holds both files.
        std::ofstream(fs::path(workFolder) / folder / "info.json", std::ios::binary) << "{}";
        std::ofstream(fs::path(workFolder) / folder / "image.png", std::ios::binary) << description.picturePng;
        provider = std::make_shared<Resources::FileBasedMarkerProvider>(
            &scene, IO::FileInfo(folder, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE));
    }
    auto marker = std::make_shared<Primitives::MarkerAsset>(&scene, BV::uid(), provider);
    marker->setMarkerHeight(description.markerHeight);

    auto object = scene.addSceneObject("Marker");
    object->setParent(camera.getSceneObjectRef().get(), false);
    auto tracking = std::make_shared<Components::MarkerTrackingComponent>();
    object->addComponent(tracking);
    tracking->setMarker(marker);
    // The rectangle is a child of the tracked object, so it follows the marker's pose while its
    // own transform stays free.
    auto face = scene.addSceneObject("MarkerFace");
    face->setParent(object.get(), false);
    // The rectangle is one unit high and as wide as the picture's aspect: 1.5 gives x from -0.75
    // to 0.75 and y from -0.5 to 0.5.
    const float halfWidth = 0.5f * description.pictureAspect;
    addFlatVisual(scene, *face, Primitives::Mesh::createRectangle(-halfWidth, -0.5f, halfWidth, 0.5f),
                  description.colour, workFolder);
}

// Detections are normalised from the top left; anchors run from -1 to 1 upward.
constexpr const char* DETECTED_SCRIPT = R"(var object = script.getSceneObject();
var detector = object.getComponent('Component.ObjectDetector');
var screen = object.getComponent('Component.ScreenTransform');
var visual = object.getComponent('Component.RenderMeshVisual');
script.createEvent('UpdateEvent').bind(function () {
    var found = detector.getObjectsCount() > 0;
    visual.enabled = found;
    if (!found)
        return;
    var detection = detector.getObject(0);
    var centre = detection.getCenter();
    var size = detection.getSize();
    var anchors = screen.anchors;
    anchors.setCenter(new vec2(centre.x * 2 - 1, 1 - centre.y * 2));
    anchors.setSize(new vec2(size.x * 2, size.y * 2));
    screen.anchors = anchors;
});
)";

// Moves a coloured rectangle onto the first detected hand. The detector only reports detections;
// the inline script turns them into anchors on each update and hides the rectangle while there are
// none.
void addObjectDetector(Scene& scene, Components::Camera& camera, const SceneLensObjectDetector& description,
                       const std::string& workFolder) {
    namespace fs = std::filesystem;
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(2.0f * MARKER_CAMERA_DISTANCE);
    const std::string folder = "models/hands";
    fs::create_directories(fs::path(workFolder) / folder);
    for (const auto& [name, bytes] : description.modelFiles)
        std::ofstream(fs::path(workFolder) / folder / name, std::ios::binary) << bytes;
    // The asset stands for the whole model folder, and the files must be in it under the names the
    // description gives.
    auto model = std::make_shared<Primitives::BinAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(folder, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));

    auto object = scene.addSceneObject("Detected");
    object->setParent(camera.getSceneObjectRef().get(), false);
    auto screen = std::make_shared<Components::ScreenTransform>();
    object->addComponent(screen);
    screen->setPosition(glm::vec3(0.0f, 0.0f, -MARKER_CAMERA_DISTANCE));
    auto visual = addFlatVisual(scene, *object, Primitives::Mesh::createRectangle(-1.0f, -1.0f, 1.0f, 1.0f),
                                description.colour, workFolder);
    // Without stretching, the rectangle would keep the mesh's own size whatever anchors the script
    // sets.
    visual->setStretchMode(Components::StretchMode::Stretch);
    auto detector = std::make_shared<Components::ObjectDetector>();
    object->addComponent(detector);
    detector->setModelType("hand");
    detector->setModelPath(model);

    auto provider = std::make_shared<Resources::TextScriptProvider>(&scene);
    // The script finds detector, screen transform and visual on its own object, so all four
    // components belong on "Detected". A detection centred at (0.25, 0.25) gets its anchors
    // centred at (-0.5, 0.5), and a size of 0.5 becomes 1, as anchors span 2 units.
    setInlineScript(scene, *provider, DETECTED_SCRIPT);
    auto component = std::make_shared<Components::ScriptComponent>();
    object->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
}

// Joints are normalised from the top left; anchors run from -1 to 1 upward. Bins are
// read guarded: until the first frame with tracking data the histogram throws.
constexpr const char* BODY_HISTOGRAM_SCRIPT = R"(var object = script.getSceneObject();
var skeleton = object.getComponent('Component.SkeletonTracking');
var data = object.getComponent('Component.DataComponent');
function drawBars() {
    var bins;
    try {
        bins = data.getData('HistogramData').getHistogramArray();
    } catch (e) {
        return;
    }
    var largest = 0;
    for (var b = 0; b < bins.length; ++b)
        largest = Math.max(largest, bins[b]);
    if (largest == 0)
        return;
    for (var b = 0; b < bins.length; ++b) {
        if (bins[b] == 0)
            continue;
        var x = ASPECT * (2 * (b + 0.5) / bins.length - 1);
        var top = -1 + 2 * bins[b] / largest;
        debugRenderSystem.drawLine(new vec3(x, -1, -5), new vec3(x, top, -5), BAR_COLOUR);
    }
}
function placeJoints() {
    var found = skeleton.getSkeletonCount() > 0;
    for (var j = 0; j < object.getChildrenCount(); ++j) {
        var mark = object.getChild(j);
        var visual = mark.getComponent('Component.RenderMeshVisual');
        var tracked = found && skeleton.hasJointAtIndex(j, 0);
        visual.enabled = tracked;
        if (!tracked)
            continue;
        var joint = skeleton.getJointAtIndex(j, 0);
        var screen = mark.getComponent('Component.ScreenTransform');
        var anchors = screen.anchors;
        anchors.setCenter(new vec2(joint.x * 2 - 1, 1 - joint.y * 2));
        anchors.setSize(new vec2(2 * JOINT_SIDE / ASPECT, 2 * JOINT_SIDE));
        screen.anchors = anchors;
    }
}
data.activateProvider('HistogramData');
script.createEvent('UpdateEvent').bind(function () {
    data.activateProvider('HistogramData');
    drawBars();
    placeJoints();
});
)";

// Marks the joints of a tracked body with small rectangles and draws the camera picture's
// histogram as bars. The objects are made here; placing, hiding and drawing is left to the script,
// which gets its constants as text put before it.
void addBodyHistogram(Scene& scene, Components::Camera& camera, const SceneLensBodyHistogram& description,
                      const std::string& workFolder) {
    namespace fs = std::filesystem;
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setNear(0.5f);
    camera.setFar(2.0f * MARKER_CAMERA_DISTANCE);
    const std::string folder = "models/body";
    fs::create_directories(fs::path(workFolder) / folder);
    for (const auto& [name, bytes] : description.modelFiles)
        std::ofstream(fs::path(workFolder) / folder / name, std::ios::binary) << bytes;
    auto model = std::make_shared<Primitives::BinAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(folder, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));

    auto body = scene.addSceneObject("Body");
    body->setParent(camera.getSceneObjectRef().get(), false);
    auto screen = std::make_shared<Components::ScreenTransform>();
    body->addComponent(screen);
    // The whole view, so the joints' anchors are the output's; stored as they are.
    *screen->getAnchors() = Rect(-1.0f, -1.0f, 1.0f, 1.0f);
    screen->setPosition(glm::vec3(0.0f, 0.0f, -MARKER_CAMERA_DISTANCE));
    // The script asks this component for 'HistogramData' and activates the provider by that name,
    // so it has to sit on the same object as the script.
    body->addComponent(std::make_shared<Components::DataComponent>());
    auto skeleton = std::make_shared<Components::SkeletonTracking>();
    body->addComponent(skeleton);
    skeleton->setModel(model);
    // The script takes the index of a child of "Body" as the index of a joint. The marks must
    // therefore be its only children and be added in joint order; another child in between would
    // shift all that follow.
    constexpr int JOINT_COUNT = 14;
    for (int j = 0; j < JOINT_COUNT; ++j) {
        auto mark = scene.addSceneObject("Joint" + std::to_string(j));
        mark->setParent(body.get(), false);
        auto markScreen = std::make_shared<Components::ScreenTransform>();
        mark->addComponent(markScreen);
        auto visual = addFlatVisual(scene, *mark, Primitives::Mesh::createRectangle(-1.0f, -1.0f, 1.0f, 1.0f),
                                    description.jointColour, workFolder);
        visual->setStretchMode(Components::StretchMode::Stretch);
        // Hidden at first, so that no mark fills the view before the script has placed it; the
        // script shows it once its joint is tracked.
        visual->setEnabled(false);
    }

    const glm::vec4& c = description.barColour;
    // These three variables have to come before the script body, which uses them without declaring
    // them. With an aspect of 1 and four bins, the first bar stands at x = 2 * 0.5 / 4 - 1 =
    // -0.75; the largest bin reaches the top at 1 and one half as large ends at 0. Dividing the
    // mark's width by the aspect makes it square on an output that is not.
    const std::string source = "var ASPECT = " + NumberText::fixed(description.aspect) +
                               ";\nvar JOINT_SIDE = " + NumberText::fixed(description.jointSide) +
                               ";\nvar BAR_COLOUR = new vec4(" + NumberText::fixed(c.r) + ", " +
                               NumberText::fixed(c.g) + ", " + NumberText::fixed(c.b) + ", " + NumberText::fixed(c.a) +
                               ");\n" + BODY_HISTOGRAM_SCRIPT;
    auto provider = std::make_shared<Resources::TextScriptProvider>(&scene);
    setInlineScript(scene, *provider, source);
    auto component = std::make_shared<Components::ScriptComponent>();
    body->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
}

// Stores one object tree as a prefab and one as an object prefab, then gives both, with a tracking
// asset, to a script as inputs. The objects only serve as patterns and are removed from the scene
// once captured.
void addPrefabs(Scene& scene, const SceneLensPrefabs& description, const std::string& workFolder) {
    namespace fs = std::filesystem;
    auto label = scene.addSceneObject("Label");
    if (description.labelQuad)
        addQuad(scene, *label, *description.labelQuad, workFolder);
    // A child object, so that the prefab holds a hierarchy and not just a single object.
    scene.addSceneObject("Caption")->setParent(label.get(), false);
    fs::create_directories(fs::path(workFolder) / "prefabs/label");
    Serialization::BinarySerializer content;
    auto prefab = Primitives::Prefab::create(label.get(), "prefabs/label", content);
    // Only after the prefab has been created from it: label is its source. Destroying it keeps the
    // object itself out of the scene, so just the prefab remains.
    label->destroy();

    auto badge = scene.addSceneObject("Badge");
    auto objectPrefab = std::make_shared<Primitives::ObjectPrefab>(&scene, BV::uid(), badge);
    // The same order as above: first the object prefab takes the object, then the object goes.
    badge->destroy();

    fs::create_directories(fs::path(workFolder) / "model");
    // Joins the labels as quoted JSON strings with commas between them. The labels cup and dog
    // become "cup", "dog"; no labels leave the text empty, and the configuration then holds an
    // empty list.
    std::string labels;
    for (const auto& name : description.objectLabels)
        labels += (labels.empty() ? "\"" : ", \"") + name + "\"";
    std::ofstream(fs::path(workFolder) / "model" / Primitives::ObjectTrackingAsset::CONFIG_FILE_NAME, std::ios::binary)
        << R"({"max_number_of_objects_to_track": 2, "event_labels": [], "landmark_labels": [], )"
        << R"("rotation_labels": [], "labels": [)" << labels << "]}";
    auto tracking = std::make_shared<Primitives::ObjectTrackingAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo("model", workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));

    // The script lives in the scene file, scrambled.
    auto provider = std::make_shared<Resources::TextScriptProvider>(&scene);
    setInlineScript(scene, *provider, description.scriptSource);
    // The flag is set after the source, which setInlineScript supplies as plain text.
    provider->setIsEncrypted(true);
    auto asset = std::make_shared<Primitives::ScriptAsset>(&scene, provider);
    auto component = std::make_shared<Components::ScriptComponent>();
    scene.addSceneObject("prefabScript")->addComponent(component);
    component->addInclude(asset);
    // The three inputs set below exist only once the script's declarations have been parsed. The
    // script text comes from the description and is expected to declare "label", "badge" and
    // "tracking" with the matching asset types.
    component->parseScripts();
    component->setReferencedObject("label", std::string(Primitives::Prefab::typeNameString), prefab);
    component->setReferencedObject("badge", std::string(Primitives::ObjectPrefab::typeNameString), objectPrefab);
    component->setReferencedObject("tracking", std::string(Primitives::ObjectTrackingAsset::typeNameString), tracking);
}

// Plays the track in an endless loop while its object circles the origin in the horizontal plane.
// At time 0 the sound is at (0, 0, radius); with four seconds a turn it reaches (radius, 0, 0)
// after one second. place() also runs once on loading, so the sound is on its circle before the
// first update. The time for a turn divides, so it must not be zero.
constexpr const char* ORBIT_SCRIPT = R"(// @input Asset.AudioTrackAsset track
// @input float radius
// @input float secondsPerTurn
var player = script.getSceneObject().createComponent("Component.StreamPlayerComponent");
player.track = script.track;
player.hrtfEffectActive = true;
player.spatialAudioActive = true;
player.play(-1);
function place() {
    var angle = getTime() / script.secondsPerTurn * 2 * Math.PI;
    script.getTransform().setLocalPosition(new vec3(script.radius * Math.sin(angle), 0, script.radius * Math.cos(angle)));
}
place();
script.createEvent("UpdateEvent").bind(place);
)";

// Sets up a listener and a sound that moves around it. The listener's object keeps its default
// place, which the script's circle is centred on.
void addOrbitingSound(Scene& scene, const SceneLensOrbitingSound& description, const std::string& workFolder) {
    const std::filesystem::path source(description.soundFile);
    // The copy gets a fixed name but keeps the source's extension, so voice.mp3 becomes
    // sounds/orbit.mp3.
    const std::string soundName = "sounds/orbit" + source.extension().string();
    std::filesystem::create_directories(std::filesystem::path(workFolder) / "sounds");
    // Throws when the sound file cannot be copied. The copy comes first because the track asset
    // below is made from the file's name inside the lens.
    std::filesystem::copy_file(source, std::filesystem::path(workFolder) / soundName,
                               std::filesystem::copy_options::overwrite_existing);
    scene.addSceneObject("Listener")->addComponent(std::make_shared<Components::AudioListenerComponent>());

    const std::string scriptName = "Scripts/orbit.js";
    std::filesystem::create_directories(std::filesystem::path(workFolder) / "Scripts");
    std::ofstream(std::filesystem::path(workFolder) / scriptName, std::ios::binary) << ORBIT_SCRIPT;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(scriptName, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    scene.addSceneObject("OrbitingSound")->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    component->parseScripts();
    auto track = Primitives::AudioTrackAsset::fromLensFile(&scene, soundName);
    // The result is checked: without a "track" input in the script the player would have nothing
    // to play, so the writing stops.
    if (!component->setReferencedObject("track", std::string(Primitives::AudioTrackAsset::typeNameString), track))
        throw Exception("The orbit script declares no track input");
    // The two numbers share one loop. Their names have to match the script's input declarations,
    // as at() throws for an unknown one.
    for (const auto& [name, value] : std::vector<std::pair<std::string, float>>{
             {"radius", description.radius}, {"secondsPerTurn", description.secondsPerTurn}})
        if (auto number = std::dynamic_pointer_cast<FloatValue>(component->getReferences().at(name).object.lock()))
            number->setValue(value);
}

// The fixed front part of the script; one listen(...) line per keyword is added behind it. Doing
// the registration in a function gives each callback its own copy of the word, so the message
// names the keyword that was heard. The model has to be an input because the asset cannot be
// written as text.
constexpr const char* KEYWORD_SCRIPT_HEAD = R"(// @input Asset.BinAsset model
var frame = 0;
script.createEvent('UpdateEvent').bind(function () { frame++; });
var trigger = script.getSceneObject().createComponent('Component.AudioTriggerComponent');
trigger.modelPath = script.model;
function listen(word, threshold) {
    trigger.addKeyword(word, threshold);
    trigger.addEvent(AudioAnalysisEvent.KeywordDetected, 0, function () {
        print('heard ' + word + ' at frame ' + frame);
    }, word);
}
)";

// Copies a keyword model into the lens and writes a script that prints each keyword it hears with
// the frame number. The script is put together from the head above and the description's keywords.
void addKeywordTrigger(Scene& scene, const SceneLensKeywordTrigger& description, const std::string& workFolder) {
    namespace fs = std::filesystem;
    const std::string modelFolder = "models/keywords";
    fs::create_directories(fs::path(workFolder) / modelFolder);
    // Exactly these two files are taken from the source folder; a missing one throws here, before
    // any scene object is made.
    for (const char* name : {"model.x.3", "model.x.3.bin"})
        fs::copy_file(fs::path(description.modelFolder) / name, fs::path(workFolder) / modelFolder / name,
                      fs::copy_options::overwrite_existing);
    // The keywords become script text: only plain words.
    std::string source = KEYWORD_SCRIPT_HEAD;
    for (const std::string& keyword : description.keywords) {
        // The word is placed between single quotes in the script, where a quote or backslash would
        // break the text. The test for an empty keyword is needed besides the letter check, since
        // all_of is true for an empty range. The characters are taken as unsigned, as isalnum is
        // undefined for negative values.
        const bool plain = !keyword.empty() && std::all_of(keyword.begin(), keyword.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '-';
        });
        if (!plain)
            throw Exception("Keyword \"" + keyword + "\" is not a plain word");
        // For the keyword hello this adds a line that begins listen('hello', followed by the
        // threshold, which is the same for all keywords.
        source += "listen('" + keyword + "', " + NumberText::fixed(description.threshold) + ");\n";
    }
    const std::string scriptName = "Scripts/keywords.js";
    fs::create_directories(fs::path(workFolder) / "Scripts");
    std::ofstream(fs::path(workFolder) / scriptName, std::ios::binary) << source;
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    provider->setFileInfo(IO::FileInfo(scriptName, workFolder + "/"));
    auto component = std::make_shared<Components::ScriptComponent>();
    scene.addSceneObject("KeywordTrigger")->addComponent(component);
    component->addInclude(std::make_shared<Primitives::ScriptAsset>(&scene, provider));
    // This makes the "model" input from the script's declaration; the asset can only be set on it
    // afterwards.
    component->parseScripts();
    auto model = std::make_shared<Primitives::BinAsset>(
        &scene, BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            &scene, IO::FileInfo(modelFolder, workFolder + "/", Serialization::FileLocation::LENS_RELATIVE)));
    if (!component->setReferencedObject("model", std::string(Primitives::BinAsset::typeNameString), model))
        throw Exception("The keyword script declares no model input");
}

}  // namespace

// Writes the lens described to archivePath, using workFolder for its loose files, which stay there
// afterwards. Parts that fail throw, and then no archive is made, though files already written
// remain.
void writeSceneLensArchive(const SceneLensDescription& description, const std::string& workFolder,
                           const std::string& archivePath) {
    // The work folder is the root of the lens being written, so names relative to the lens lead to
    // the files as they are written here.
    LensContextSettings settings;
    settings.lensId = "lens-writer";
    settings.rootPath = workFolder;
    Scene scene(LensContext::create(settings));
    scene.setLensLifecycleMode(description.legacyLifecycle ? LensLifecycleMode::Legacy : LensLifecycleMode::Fixed);
    scene.addSceneObject("root");
    // Parts that draw are inside this branch, as they need the render target or its camera;
    // without a render output they are left out even if the description holds them. Animation,
    // location, scripts, audio and prefabs follow outside it.
    if (description.hasRenderOutput) {
        using Option = Resources::RenderTargetProvider::ClearColorOption;
        auto provider = std::make_shared<Resources::RenderTargetProvider>(&scene);
        provider->setOutputResolution(Resources::RenderTargetProvider::OutputResolution::Camera);
        // Target and camera get the same clear setting, here and below, so they cannot disagree: a
        // given colour selects the custom colour, otherwise the background is kept.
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
        // Only a starting value: parts such as the sprite, text or marker set the projection again
        // when they are added below.
        if (description.orthographicSize) {
            camera->setCameraType(Components::CameraType::Orthographic);
            camera->setSize(*description.orthographicSize);
        }
        camera->setClearColorOption(description.clearColor ? Components::ClearColorOption::CustomColor
                                                           : Components::ClearColorOption::Background);
        if (description.clearColor)
            camera->setClearColor(*description.clearColor);
        // The link goes both ways: the camera draws into the target, and the target's provider
        // knows its camera.
        provider->setCamera(camera);
        // The parts are independent and can be combined, but they are added in this fixed order to
        // one camera. Moving a call changes which part's projection remains, and with it where the
        // others appear.
        if (description.sprite)
            addSprite(scene, *camera, *description.sprite, workFolder);
        if (description.screenLayout)
            addScreenLayout(scene, *camera, *description.screenLayout, workFolder);
        if (description.text)
            addText(scene, *camera, *description.text, workFolder);
        if (description.marker) {
            std::filesystem::create_directories(workFolder);
            addMarker(scene, *camera, *description.marker, workFolder);
        }
        if (description.neuralModel)
            addNeuralModel(scene, *camera, *description.neuralModel, workFolder);
        if (description.head)
            addHead(scene, *camera, *description.head, workFolder);
        if (description.faceMesh)
            addFaceMesh(scene, *camera, *description.faceMesh, workFolder);
        if (description.headModel)
            addHeadModel(scene, *camera, *description.headModel, workFolder);
        if (description.faceMask)
            addFaceMask(scene, *description.faceMask, workFolder);
        if (description.retouch)
            addRetouch(scene, *description.retouch, workFolder);
        if (description.videoRecording)
            addVideoRecording(scene, *camera, *description.videoRecording, workFolder);
        if (description.objectTracking)
            addObjectTracking(scene, *camera, *description.objectTracking, workFolder);
        if (description.imageMarker)
            addImageMarker(scene, *camera, *description.imageMarker, workFolder);
        if (description.objectDetector)
            addObjectDetector(scene, *camera, *description.objectDetector, workFolder);
        if (description.hair)
            addHair(scene, *camera, *description.hair, workFolder);
        if (description.deviceTracking)
            addDeviceTracking(scene, *camera, *description.deviceTracking, workFolder);
        if (description.bodyHistogram)
            addBodyHistogram(scene, *camera, *description.bodyHistogram, workFolder);
        if (description.depthView)
            addDepthView(scene, *camera, *description.depthView, workFolder);
        if (description.quor3d)
            addQuor3D(scene, *camera, *description.quor3d, workFolder);
        if (description.pictureWarps)
            addPictureWarps(scene, *camera, *description.pictureWarps, workFolder);
        if (description.mlTextures)
            addMlTextures(scene, *camera, *description.mlTextures, workFolder);
        if (description.greenScreen)
            addGreenScreen(scene, *camera, *description.greenScreen, workFolder);
        // addPostEffect relies on the flat shader being there, so it is written first. With
        // several effects the same files are written again with the same content.
        for (const SceneLensPostEffect& effect : description.postEffects) {
            writeFlatShaders(workFolder);
            addPostEffect(scene, effect, workFolder);
        }
    }
    if (description.animation)
        addAnimation(scene);
    // An id being present is the switch; its value goes straight into the location asset.
    if (description.locationMarkerId) {
        auto holder = scene.addSceneObject("Location");
        auto component = std::make_shared<Components::DeviceLocationTrackingComponent>();
        holder->addComponent(component);
        component->setLocation(std::make_shared<Primitives::LocationAsset>(&scene, *description.locationMarkerId));
    }
    // A description without any files has not created the folder by now, yet the scene file has to
    // go into it.
    std::filesystem::create_directories(workFolder);
    // Each script gets its own object, named by its position: script0, script1 and so on. Two
    // entries with the same fileName would share one file, so the names have to differ.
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
        // The quad is added to the script's own object, so the script can reach it there; the
        // object moves to z = -5 with it.
        if (script.quad)
            addQuad(scene, *holder, *script.quad, workFolder);
        // The declarations make the inputs; the scene file then carries the given values.
        component->parseScripts();
        for (const auto& [name, value] : script.numberInputs) {
            // A given value whose name the script does not declare is passed over, as is one whose
            // input is no number. The built-in scripts use at() instead, since their declarations
            // are known.
            auto found = component->getReferences().find(name);
            if (found == component->getReferences().end())
                continue;
            if (auto number = std::dynamic_pointer_cast<FloatValue>(found->second.object.lock()))
                number->setValue(value);
        }
    }
    if (description.audioEffect)
        addAudioEffect(scene, *description.audioEffect);
    if (description.prefabs)
        addPrefabs(scene, *description.prefabs, workFolder);
    if (description.orbitingSound)
        addOrbitingSound(scene, *description.orbitingSound, workFolder);
    if (description.keywordTrigger)
        addKeywordTrigger(scene, *description.keywordTrigger, workFolder);
    // The scene is written after all parts have been added; an object or input value set later
    // would be missing from the file.
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    writer.writeToFile(workFolder + "/scene.scn");
    LNSCompressorConfig config;
    // The last step, as it packs the folder as it stands on disk. The scene file and all shaders,
    // pictures, models and scripts have been written by now. A work folder used before may still
    // hold files of an earlier lens, so start with an empty one.
    LNS::LZCompressor(config).compress(workFolder, archivePath);
}

}  // namespace BV::Diorel::Infrastructure
