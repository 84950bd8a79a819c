/*
 * Paints the input picture through the faceless.glsl material into a square texture of its own,
 * giving the shader two rectangles on the cheeks of a tracked face to sample skin from. render()
 * drives it: the tracked landmarks pose the face model, the head's turn decides how the stored
 * samples are mixed, and the resulting regions go into the pass as parameters. The steps share
 * member state, so prepareTrackingData() has to succeed before anything that uses the screen size,
 * the aspect or the sample scale. The input is a given texture or else the camera picture, and its
 * native texture is lent to the material through a proxy. Until the output texture exists,
 * acquiring it hands out a blank one.
 */
#include "Src/Diorel/Resources/FacelessTextureProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Resources/LensSharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/OpenGL/GLProfilingScope.h"

namespace BV::Diorel::Resources {

namespace {

// These key strings are the stored form that read() and write() share, so changing one makes data
// written earlier unreadable under it.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FACELESS("faceless");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key INPUT_TEXTURE("inputTexture");
constexpr Serialization::Key LEFT_CHEEK("leftCheek");
constexpr Serialization::Key RIGHT_CHEEK("rightCheek");
// The position in this array is the sample's place within its cheek, so "big" of the right cheek
// is sample 1 * 3 + 2 = 5. The order must match DEFAULTS and samples_.
const char* const SIZE_KEYS[3] = {"little", "normal", "big"};

// vert0..2, weight0..2, width, height of the six samples, left small first.
constexpr float DEFAULTS[6][8] = {
    {24, 25, 25, 0.4f, 0.6f, 0.0f, 0.2f, 0.2f}, {24, 26, 27, 0.2f, 0.4f, 0.4f, 1.1f, 1.1f},
    {24, 26, 27, 0.2f, 0.4f, 0.4f, 1.5f, 1.5f}, {57, 58, 58, 0.4f, 0.6f, 0.0f, 0.2f, 0.2f},
    {57, 59, 60, 0.2f, 0.4f, 0.4f, 1.1f, 1.1f}, {57, 59, 60, 0.2f, 0.4f, 0.4f, 1.5f, 1.5f},
};

// Interned at start-up: the pool is made on first use, so no order between files matters.
const struct {
    // Left comes before right, the order in which buildSkinSamplesAdaptively() returns its
    // regions; render() indexes both with the same number.
    PooledString offsetSize[2] = {PooledString("leftSampleOffsetSize"), PooledString("rightSampleOffsetSize")};
    // The shader's input keeps this name even when a given texture replaces the camera picture.
    PooledString cameraTexture{"cameraTexture"};
} NAMES;

// Mixes two samples linearly, t = 0 giving a and t = 1 giving b; the result holds the centre in x
// and y and the size in z and w. It mixes finished screen positions, not vertex weights, because
// the two samples may hang on different vertices. Widths 1.1 and 1.5 at t = 0.5 give 1.3.
glm::vec4 blend(glm::vec2 centreA, const SkinSampleData& a, glm::vec2 centreB, const SkinSampleData& b, float t) {
    const glm::vec2 centre = centreA + (centreB - centreA) * t;
    const glm::vec2 sizeA{a.width, a.height}, sizeB{b.width, b.height};
    const glm::vec2 size = sizeA + (sizeB - sizeA) * t;
    return {centre.x, centre.y, size.x, size.y};
}

}  // namespace

// Without a scene the provider is not registered for rendering, but its six samples still get
// their defaults, so it can be read, written and edited.
FacelessTextureProvider::FacelessTextureProvider(Scene* scene)
    : TextureProvider(scene), faceModel_(std::make_unique<Candide>(true)) {
    if (scene) {
        renderingRegistration_.registerUseRendering(scene, this);
        init(scene);
    }
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        // Every slot is filled here, and the code in this file dereferences samples_ without a
        // null check.
        samples_[i] = std::make_shared<SkinSample>();
        samples_[i]->data = SkinSample::fromDefaults(DEFAULTS[i]);
    }
}

// Defined here because Candide is a complete type at this point, which destroying a unique pointer
// to it requires.
FacelessTextureProvider::~FacelessTextureProvider() = default;

// A given texture wins even when its provider is null; the camera is used only when no texture is
// set. The result is null without both a texture and a scene, so callers must check it.
std::shared_ptr<TextureProvider> FacelessTextureProvider::inputProvider() const {
    if (inputTexture_)
        return inputTexture_->getProvider();
    Scene* scene = getScene();
    return scene ? std::static_pointer_cast<TextureProvider>(servicesOf(scene)->getCameraTextureProvider()) : nullptr;
}

// Adds to a request shared with other users of tracking: requirement bits are or-ed in and the
// face count is only ever raised.
void FacelessTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    using Requirement = Tracking::Face::Parameters::Requirement;
    face.requirementMask |= Requirement::LANDMARKS | Requirement::CANDIDE;
    if (faceIndex_ < 0)
        return;
    // Index 2 needs three faces tracked, up to the cap. Widening to 64 bits before adding one
    // keeps the largest 32-bit index from overflowing.
    const std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(faceIndex_) + 1,
                                                         FacelessTextureConstants::MAX_FACES_TO_TRACK);
    face.numberOfFaces = std::max(face.numberOfFaces, wanted);
}

// Poses faceModel_ from the chosen face's landmarks and derives the screen values from it. False
// means there is nothing to draw this time; true also guarantees a scene, a tracking system and a
// frame, which render() then uses without checking again.
bool FacelessTextureProvider::prepareTrackingData() {
    Scene* scene = getScene();
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (!frame || faceIndex_ < 0 || static_cast<std::size_t>(faceIndex_) >= frame->getFaceLandmarkCount())
        return false;
    const Landmarks* landmarks = frame->getFaceLandmarks(static_cast<std::size_t>(faceIndex_));
    if (!landmarks)
        return false;
    // From here on the pose, the corners, the screen size and the vertex positions of faceModel_
    // belong to this face.
    landmarks->setCandideWithParams(faceModel_.get());
    const auto& pose = faceModel_->pose;
    // The length of these three pose entries is the model's scale, as a rotation leaves it
    // unchanged. A scale of practically zero would shrink both samples to nothing, so such a pose
    // is refused.
    const float s =
        std::sqrt(pose.at(0, 0) * pose.at(0, 0) + pose.at(0, 1) * pose.at(0, 1) + pose.at(0, 2) * pose.at(0, 2));
    if (s < static_cast<float>(std::numeric_limits<double>::epsilon()))
        return false;
    // Both sides are divisors further on, so an empty screen has to stop here.
    const Size<int> screen = faceModel_->getScreenSize();
    if (screen.width <= 0 || screen.height <= 0)
        return false;
    screenWidth_ = screen.width;
    screenHeight_ = screen.height;
    aspect_ = static_cast<float>(screenWidth_) / static_cast<float>(screenHeight_);
    // Must follow the width assignment, because the scale is divided by screenWidth_.
    sampleScale_ = calcCandideScaleFactor();
    return true;
}

// Turns the sizes stored in the samples, which are relative to the face, into screen units: the
// model's height times its pose scale, as a share of the screen width, times 0.140625. With scale
// 100, height 3 and width 600 the share is 0.5 and the factor about 0.0703. Needs a posed model
// and a width above zero.
float FacelessTextureProvider::calcCandideScaleFactor() const {
    const auto& pose = faceModel_->pose;
    const float s =
        std::sqrt(pose.at(0, 0) * pose.at(0, 0) + pose.at(0, 1) * pose.at(0, 1) + pose.at(0, 2) * pose.at(0, 2));
    const float height = faceModel_->getTopRightCorner().y - faceModel_->getBottomLeftCorner().y;
    return s * height / static_cast<float>(screenWidth_) * 0.25f * 9.0f * 0.0625f;
}

// Keeps the turn within -MAX_TURN and MAX_TURN, so the blend factor made from it stays between 0
// and 1 and never extrapolates past a stored sample.
float FacelessTextureProvider::headTurn(const Candide& posed) {
    const float turn = -rotationToEulerAngles(posed.pose).y;
    const float max = FacelessTextureConstants::MAX_TURN;
    // Not a number fails the first test and comes out as the lower bound.
    if (!(turn >= -max))
        return -max;
    return std::min(turn, max);
}

// Projects the weighted vertices to a pixel position and maps it to -1..1 with y pointing up. On a
// 1000 by 1000 screen, pixel (750, 250) becomes (0.5, 0.5). Uses the pose and screen size left by
// prepareTrackingData().
glm::vec2 FacelessTextureProvider::calcWeightedCandidePos(const SkinSampleData& sample) const {
    std::vector<std::pair<int, float>> pairs;
    for (std::size_t i = 0; i < 3 && i < sample.indices.size(); ++i) {
        const std::int32_t index = sample.indices[i];
        if (index < 0 || static_cast<std::size_t>(index) >= faceModel_->getVerticesCount()) {
            // Indices can come from stored data, so a bad one is dropped instead of being used to
            // look up a vertex. The flag is shared by all samples, so only the first bad index is
            // logged and not one per frame.
            if (!reportedBadIndices_)
                BV_LOG_WARNING("[FacelessTextureProvider] skin sample vertex %d is not in the face model; left out\n",
                               index);
            reportedBadIndices_ = true;
            continue;
        }
        // The weight travels with its index, so leaving a vertex out does not shift the weights of
        // the others; they are passed on without being rescaled.
        pairs.emplace_back(index, sample.weights[i]);
    }
    const glm::vec2 p = faceModel_->getBarycentricScreenPosition(pairs);
    return {2.0f * p.x / static_cast<float>(screenWidth_) - 1.0f,
            -(2.0f * p.y / static_cast<float>(screenHeight_) - 1.0f)};
}

// Starts from the medium samples and moves towards the large one on one cheek and the small one on
// the other. With the default sizes, a positive turn of half MAX_TURN gives t = 0.5, a left size
// of 1.3 and a right size of 0.65. At zero the medium samples are used unchanged, whichever target
// is picked.
std::array<glm::vec4, 2> FacelessTextureProvider::buildSkinSamplesAdaptively(float turn) const {
    const float t = std::abs(turn) / FacelessTextureConstants::MAX_TURN;
    const SkinSampleData& leftMedium = samples_[LEFT_MEDIUM]->data;
    const SkinSampleData& leftTarget = samples_[turn > 0.0f ? LEFT_LARGE : LEFT_SMALL]->data;
    const SkinSampleData& rightMedium = samples_[RIGHT_MEDIUM]->data;
    const SkinSampleData& rightTarget = samples_[turn > 0.0f ? RIGHT_SMALL : RIGHT_LARGE]->data;
    return {
        blend(calcWeightedCandidePos(leftMedium), leftMedium, calcWeightedCandidePos(leftTarget), leftTarget, t),
        blend(calcWeightedCandidePos(rightMedium), rightMedium, calcWeightedCandidePos(rightTarget), rightTarget, t)};
}

// Creates the render target once; later calls return at once, so calling it for every frame is
// cheap. After clear() the next call makes a new one.
void FacelessTextureProvider::load(LoadHint) {
    if (outputTexture_)
        return;
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = FacelessTextureConstants::SIDE;
    descriptor.height = FacelessTextureConstants::SIDE;
    descriptor.depth = 1;
    descriptor.format = Format::RGBA8;
    descriptor.hints = Rendering::TextureCreationHints::RenderTarget;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::Single;
    outputTexture_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
}

// Builds the quad and the material on first use and keeps them for later frames; only the target
// is checked again through load().
bool FacelessTextureProvider::prepareRendering(Rendering::IRenderer*) {
    load(LoadHint::OnAcquire);
    if (!screenQuad_) {
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout =
            Primitives::VertexLayout{Primitives::defaultPosition2DAttribute(), Primitives::defaultTexture0Attribute()};
        mesh->indexType = Primitives::IndexType::None;
        mesh->topology = Primitives::Topology::TriangleStrip;
        mesh->resizeVertices(4);
        // Each row is x, y, u, v. The strip covers the whole target, and the bottom left corner
        // (-1, -1) reads the input at (0, 0).
        const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
        const std::size_t stride = mesh->layout.getVertexSize();
        const auto* position = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Position);
        const auto* uv = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Texture0);
        for (std::size_t i = 0; i < 4; ++i) {
            // Offsets come from the layout, so its attributes may be reordered, but both must stay
            // two floats wide.
            std::memcpy(mesh->vertices.data() + i * stride + position->offset, &corners[i][0], 2 * sizeof(float));
            std::memcpy(mesh->vertices.data() + i * stride + uv->offset, &corners[i][2], 2 * sizeof(float));
        }
        mesh->updateAABBox();
        screenQuad_ = std::make_shared<MeshRenderObjectProvider>(nullptr, mesh);
    }
    if (!material_) {
        material_ = Primitives::Material::makeSinglePass(nullptr, "GeneratedFacelessTextureMaterial",
                                                         "GeneratedFacelessTexturePass", "faceless.glsl", true);
        Primitives::Pass& pass = *material_->getPasses().at(0);
        pass.setTwoSided(true);
        pass.setDepthTest(false);
        pass.setDepthWrite(false);
        pass.setColorMask(glm::bvec4(true));
        // Created together with the material, so render() can rely on the proxy whenever material_
        // exists. The pass keeps this one texture, and a new input only needs an update of the
        // proxy.
        inputProxy_ = std::make_shared<ProxyTextureProvider>();
        pass.setTexture(NAMES.cameraTexture, std::make_shared<Primitives::Texture>(nullptr, inputProxy_),
                        Primitives::Sampler::BilinearClamp(), Primitives::DataType::Texture2D);
    }
    return screenQuad_ && material_;
}

void FacelessTextureProvider::render(Rendering::IRenderer& renderer) {
    // Set to Idle first, so an early return or an exception leaves it there; only a finished draw
    // reaches Loaded.
    loadStatus_ = LoadStatus::Idle;
    if (!prepareTrackingData() || !prepareRendering(&renderer) || !outputTexture_)
        return;
    const Scene* scene = getScene();
    // The chain needs no null checks, because prepareTrackingData() has just found the same scene,
    // system and frame.
    const Infrastructure::ITrackingFrame* frame =
        servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>()->getTrackingData();
    const Candide* posed = frame->getFaceCandide();
    if (!posed) {
        if (!reportedMissingModel_)
            BV_LOG_WARNING("[FacelessTextureProvider] the frame has no posed face model; nothing drawn\n");
        reportedMissingModel_ = true;
        return;
    }
    const std::array<glm::vec4, 2> regions = buildSkinSamplesAdaptively(headTurn(*posed));

    const std::shared_ptr<TextureProvider> input = inputProvider();
    if (!input)
        return;
    Graphics::INativeTexture* native = input->acquire().resource;
    // Checked after acquire(), so a status that the acquire itself changes is taken into account.
    if (input->getLoadStatus() != LoadStatus::Loaded || !native)
        return;
    // The input picture is not copied: the proxy shares the texture, taken before the target
    // begins (std::bad_weak_ptr when no shared pointer owns it, the last picture kept).
    const std::shared_ptr<Graphics::INativeTexture> shared = native->shared_from_this();
    const glm::mat3 inputTransform = input->getTransform();

    Rendering::RenderTargetDescriptor target;
    target.colorAttachments[0] = {outputTexture_, 0};
    target.colorAttachmentCount = 1;
    // The old contents need not be loaded, since the quad covers every pixel and the pass neither
    // tests nor writes depth.
    target.colorLoadAction = Rendering::LoadAction::DontCare;
    target.depthLoadAction = Rendering::LoadAction::DontCare;
    target.clearDepth = 1.0f;
    renderer.beginRenderTarget(target);
    renderer.setViewport({0, 0, outputTexture_->getWidth(), outputTexture_->getHeight()});
    // Once the target has begun, each way out has to end it exactly once: the invalid pass, the
    // exception and the normal end.
    try {
        inputProxy_->setTransform(inputTransform);
        inputProxy_->update(shared);

        Rendering::FlatContent& content = renderer.getFlatContent();
        const Rendering::FlatPassId id = content.findOrAddMaterialPasses(*material_);
        if (!id.valid()) {
            renderer.endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
            return;
        }
        Rendering::FlatPass& frameCopy = content.getWritablePass(id);
        // The frame's copy still points into the material's parameters: give it its own.
        if (frameCopy.parameters != &frameParameters_) {
            // Each parameter is cloned, so the regions written below do not reach material_. The
            // map is a member because the frame's pass keeps a plain pointer to it after this
            // function returns.
            frameParameters_.clear();
            if (frameCopy.parameters)
                for (const auto& [name, parameter] : *frameCopy.parameters)
                    frameParameters_.emplace(
                        name, parameter ? std::make_shared<Primitives::Parameter>(*parameter) : parameter);
            frameCopy.parameters = &frameParameters_;
        }
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const glm::vec4& r = regions[i];
            // The height is also multiplied by the aspect, because -1..1 spans a different number
            // of pixels on each axis. With scale 0.07, aspect 2 and size 1.1 by 1.1 this gives
            // 0.077 by 0.154, which is square in pixels on a 2000 by 1000 screen.
            frameCopy.setVec4Parameter(NAMES.offsetSize[i],
                                       {r.x, r.y, r.z * sampleScale_, r.w * sampleScale_ * aspect_});
        }
        static constexpr char MARKER[] =
            "virtual void BV::Diorel::Resources::FacelessTextureProvider::render(Rendering::IRenderer *)";
        OpenGL::GLProfilingScope marker(MARKER);
        renderer.render(screenQuad_.get(), id, glm::mat4(1.0f));
    } catch (...) {
        // A failed draw leaves no target open behind it.
        renderer.endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
        throw;
    }
    renderer.endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
    loadStatus_ = LoadStatus::Loaded;
}

// Reports the state of the input, or Idle without one; whether render() has drawn anything is not
// considered here.
LoadStatus FacelessTextureProvider::getLoadStatus() const {
    const std::shared_ptr<TextureProvider> input = inputProvider();
    return input ? input->getLoadStatus() : LoadStatus::Idle;
}

Graphics::INativeTexture* FacelessTextureProvider::acquireInternal() {
    if (outputTexture_)
        return outputTexture_.get();
    // Without the scene's shared resources the current ones supply the blank texture, so a
    // provider with no scene can be acquired too.
    Infrastructure::SharedResources* lens = lensSharedResources(getScene());
    return (lens ? *lens : Infrastructure::SharedResources::current())
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::Blank)
        .get();
}

// Releases only the output; the quad, the material and the samples stay for the next render.
void FacelessTextureProvider::clear() {
    TextureProvider::clear();
    outputTexture_.reset();
}

void FacelessTextureProvider::read(Serialization::IDeserializationContext* context) {
    context->begin(FACELESS);
    faceIndex_ = context->readInt32(FACE_INDEX, 0);
    // Dropped before reading, so a texture from an earlier read cannot survive when the new data
    // refers to none.
    inputTexture_.reset();
    // The reference may be resolved after read() has returned, so the callback holds a weak
    // pointer and does nothing if the provider is gone. shared_from_this() requires that a shared
    // pointer already owns this object.
    std::weak_ptr<Serialization::SerializableWithUID> self =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    context->readGenericReference(
        INPUT_TEXTURE,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // An object that is not a texture becomes null here, which makes the camera picture
            // the input again.
            if (auto provider = std::dynamic_pointer_cast<FacelessTextureProvider>(self.lock()))
                provider->inputTexture_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
        },
        "Asset.Texture");
    // Both cheeks and their three samples are required; a missing value takes its default.
    for (int cheek = 0; cheek < 2; ++cheek) {
        context->begin(cheek == 0 ? LEFT_CHEEK : RIGHT_CHEEK);
        for (std::size_t size = 0; size < 3; ++size) {
            const std::size_t which = static_cast<std::size_t>(cheek) * 3 + size;
            // Only the data is replaced, not the sample object, so whoever holds the sample sees
            // the new values.
            samples_[which]->data = readSkinSample(SIZE_KEYS[size], *context, DEFAULTS[which]);
        }
        context->end();
    }
    context->end();
}

// Mirrors read(): the same nesting, keys and sample order, with every begin() matched by an end().
void FacelessTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE, typeNameString);
    context->begin(FACELESS);
    context->writeInt32(FACE_INDEX, faceIndex_);
    context->writeReferenceGeneric(
        INPUT_TEXTURE, std::static_pointer_cast<Serialization::SerializableWithUID>(inputTexture_), "Asset.Texture");
    for (int cheek = 0; cheek < 2; ++cheek) {
        context->begin(cheek == 0 ? LEFT_CHEEK : RIGHT_CHEEK);
        for (std::size_t size = 0; size < 3; ++size)
            writeSkinSample(SIZE_KEYS[size], samples_[static_cast<std::size_t>(cheek) * 3 + size]->data, *context);
        context->end();
    }
    context->end();
}

void FacelessTextureProvider::visit(IResourceProviderVisitor* visitor) { visitor->visit(this); }

void FacelessTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = FacelessTextureProvider;
    constexpr Infrastructure::Visibility CLASS_LEVEL = 50;
    binder.beginClass<Self, TextureProvider>("FacelessTextureProvider", CLASS_LEVEL);
    binder.addProperty(
        "inputTexture", [](Self& self) { return self.getInputTexture(); },
        [](Self& self, std::shared_ptr<Primitives::Texture> texture) { self.setInputTexture(std::move(texture)); },
        INTERNAL);
    // The samples have no setters, so a script can reach a sample object but cannot put another or
    // a null in its place.
    binder.addReadOnlyProperty(&Self::getLeftSmall, "leftSmall", INTERNAL);
    binder.addReadOnlyProperty(&Self::getLeftMedium, "leftMedium", INTERNAL);
    binder.addReadOnlyProperty(&Self::getLeftLarge, "leftLarge", INTERNAL);
    binder.addReadOnlyProperty(&Self::getRightSmall, "rightSmall", INTERNAL);
    binder.addReadOnlyProperty(&Self::getRightMedium, "rightMedium", INTERNAL);
    binder.addReadOnlyProperty(&Self::getRightLarge, "rightLarge", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
