/*
 * Runs the built-in lens that lays a picture file over the frame. Construction opens the lens's
 * archive and keeps the picture's path and stretch value; the first applied frame starts the
 * effect, looks up the sprite in its scene and gives it the picture, and later frames go straight
 * to the base class. lensDescription describes that same lens for writing, and it shares the
 * object name with the lookup, so both sides must change together.
 */
#include "Src/Effects/Scene/OverlayEffect.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Effects/EffectInput.h"
#include "Src/Effects/EffectsManager.h"
#include "lns/ZFileSystem.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Primitives::TextureStretchMode;

// Positions through the camera, the picture sampled at the quad's texture coordinates.
constexpr const char* SPRITE_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "varying vec2 uv;\n"
    "void main() { uv = texture0; gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D mainTexture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = vec4(texture2D(mainTexture, uv).rgb, 1.0) + vec4(0.0, 0.0, 0.0, 0.0) * uv.x; }\n"
    "#endif\n";

// Gathers the base class's data in a free function because it runs before any member of the effect
// exists. lensPath must be filled in first: the scene's path and the opened archive are both
// derived from it.
ComplexEffectInitialData initialData(EffectsManagerDelegate* delegate) {
    ComplexEffectInitialData data;
    data.effectsManagerDelegate = delegate;
    data.effectId = OverlayConstants::LENS_ID;
    data.lensPath = ZFileSystem::adoptPath(Utils::getCoreResourcesPath() + OverlayConstants::ARCHIVE_NAME);
    data.configPath = data.lensPath + "/" + OverlayConstants::SCENE_FILE;
    data.visibility = 25;
    data.contextFlag = true;
    data.pathAccessor = ZFileSystem::getFileSystem()->openArchive(data.lensPath);
    return data;
}
}  // namespace

// The picture's path is only stored here; it is first used when the sprite is set up.
OverlayEffect::OverlayEffect(EffectsManagerDelegate* delegate, const OverlayParams& params)
    : DiorelComplexEffect(initialData(delegate)), path_(params.path), stretch_(params.stretch) {}

OverlayEffect::~OverlayEffect() = default;

// The cases are mapped one by one, so the host's numbers need not agree with the enum's own
// values. 1 has no case of its own and shares the default with negative numbers and those above 4.
TextureStretchMode OverlayEffect::stretchModeOf(std::int32_t stretch) {
    switch (stretch) {
        case 0: return TextureStretchMode::Stretch;
        case 2: return TextureStretchMode::Fill;
        case 3: return TextureStretchMode::FitWidth;
        case 4: return TextureStretchMode::FitHeight;
        default: return TextureStretchMode::Fit;
    }
}

SceneLensDescription OverlayEffect::lensDescription() {
    SceneLensDescription description;
    description.hasRenderOutput = true;
    // The shader's sampler bears the name in OverlayConstants::MAIN_TEXTURE, under which the
    // picture is set later; renaming one alone would leave the sprite without its picture. The
    // scale comes to about 3.56 by 2 units.
    SceneLensSprite sprite;
    sprite.objectName = OverlayConstants::SPRITE_OBJECT;
    sprite.shaderSource = SPRITE_SHADER;
    // A 16:9 frame; the effect fits the sprite to the frame it is given.
    sprite.scale = glm::vec3(2.0f * 16.0f / 9.0f, 2.0f, 1.0f);
    description.sprite = sprite;
    return description;
}

MultipleTextureOutput OverlayEffect::applyInternal(const EffectInput& input, TrackingData* trackingData) {
    if (isTurnedOn())
        return DiorelComplexEffect::applyInternal(input, trackingData);
    const Size<int> resolution = input.getInputResolution();
    // Negative sizes become 0 before the cast, since -1 would turn into 4294967295 as an unsigned
    // number.
    const Size<std::uint32_t> size{static_cast<std::uint32_t>(std::max(resolution.width, 0)),
                                   static_cast<std::uint32_t>(std::max(resolution.height, 0))};
    initialize(size);
    if (!checkIfResourcesLoaded())
        BV_LOG_ERROR("Assertion failed - %s", "");
    turnOn(size, trackingData);
    setUpSprite(size.width, size.height);
    return DiorelComplexEffect::applyInternal(input, trackingData);
}

// A 720 by 1280 frame makes the sprite 1.125 by 2 units. With a zero width or height the division
// is skipped and the scale stays as the scene has it.
void OverlayEffect::setUpSprite(std::uint32_t width, std::uint32_t height) {
    // A missing scene is handled like a missing object, so both end in the same exception.
    Scene* scene = getDiorelScene();
    auto object = scene ? scene->find(OverlayConstants::SPRITE_OBJECT) : nullptr;
    if (!object)
        throw Exception("OverlayEffect: Scene object for sprite not found");
    std::shared_ptr<Components::SpriteVisual> sprite;
    for (Component* component : object->getComponentList()) {
        if (auto* candidate = dynamic_cast<Components::SpriteVisual*>(component)) {
            // The list gives plain pointers, so shared ownership is recovered from the component
            // itself. The static cast holds because the dynamic cast has just proved the type.
            // Only the first sprite visual found is used.
            sprite = std::static_pointer_cast<Components::SpriteVisual>(candidate->shared_from_this());
            break;
        }
    }
    if (!sprite)
        throw Exception("OverlayEffect: Sprite component not found");
    // The sprite spans the whole frame, whatever its shape: the camera is two units high.
    if (width > 0 && height > 0)
        object->getTransform()->setLocalScale(
            glm::vec3(2.0f * static_cast<float>(width) / static_cast<float>(height), 2.0f, 1.0f));
    sprite->setTextureStretchMode(stretchModeOf(stretch_));

    // Drawn only once its picture is in: a picture that cannot be read leaves the frames
    // showing the camera, not a sprite sampling no texture.
    sprite->setEnabled(false);
    // The path is absolute, so the picture is read from outside the lens's archive.
    auto provider = std::make_shared<Resources::FileTextureProvider>(
        scene, IO::FileInfo(path_, "", Serialization::FileLocation::ABSOLUTE), true);
    auto texture = std::make_shared<Primitives::Texture>(scene, provider);
    // Emptiness is tested before front(), which is undefined on an empty list, and the entry
    // itself may still be null.
    const auto& materials = sprite->getMaterials();
    if (materials.empty() || !materials.front())
        throw Exception("N\\A");
    const auto& passes = materials.front()->getPasses();
    if (passes.empty() || !passes.front())
        throw Exception("N\\A");
    static const PooledString MAIN_TEXTURE(OverlayConstants::MAIN_TEXTURE);
    passes.front()->setTexture(MAIN_TEXTURE, texture, Primitives::DataType(13));
    // An exception after the sprite was disabled skips this line, so a sprite whose picture was
    // not set stays hidden.
    sprite->setEnabled(true);
}

}  // namespace BV::Diorel::Infrastructure
