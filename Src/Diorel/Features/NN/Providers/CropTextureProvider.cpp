/*
 * Describes a rotated window onto another texture and the matrices that lead between that window
 * and the whole picture. It owns no pixels: the input texture is drawn directly with the corners
 * and matrix computed here, and acquiring a texture from the provider throws. getCropTransform
 * leads from the input's normalised coordinates to the window's, while getTransform, when the
 * input has a provider, leads back from the window's UV and through that provider's own transform.
 * The window lives in cropInfo_, which the replay functions save to and restore from a table.
 */
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"

#include <cmath>

#include <glm/matrix.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Features::NN::Providers {

namespace {
namespace Keys {
constexpr Serialization::Key TEXTURE_REF("textureRef");
}  // namespace Keys

glm::mat3 translation(float x, float y) {
    glm::mat3 m(1.0f);
    m[2][0] = x;
    m[2][1] = y;
    return m;
}

glm::mat3 scaling(float x, float y) {
    glm::mat3 m(1.0f);
    m[0][0] = x;
    m[1][1] = y;
    return m;
}

// Rotation by -angle, as glm rotates about z.
glm::mat3 rotationBack(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    glm::mat3 m(1.0f);
    m[0][0] = c;
    m[0][1] = -s;
    m[1][0] = s;
    m[1][1] = c;
    return m;
}

// Normalised to UV, and crop UV to crop-normalised with y flipped.
const glm::mat3 NORMALISED_TO_UV = translation(0.5f, 0.5f) * scaling(0.5f, 0.5f);
const glm::mat3 CROP_UV_TO_NORMALISED = translation(-1.0f, 1.0f) * scaling(2.0f, -2.0f);

// A reversed window, with right less than left, still has an area; only a zero extent, which
// computeCropMatrix would divide by, is refused.
bool hasArea(const Rect& rect) { return rect.getRight() != rect.getLeft() && rect.getTop() != rect.getBottom(); }
}  // namespace

std::array<glm::vec2, 4> computeCropCorners(const CropInfo& info, float aspect, float shear) {
    const Rect& r = *info.cropRect;
    // Works in units where y is divided by the aspect, so that one unit covers as many pixels
    // across as down; turning plain normalised coordinates would skew the window on a picture that
    // is not square. The results stay in these units, and the caller multiplies y by the aspect to
    // return to -1..1. cropRect must not be null.
    const glm::vec2 centre((r.getLeft() + r.getRight()) / 2.0f, (r.getBottom() + r.getTop()) / 2.0f);
    const float c = std::cos(info.rotation), s = std::sin(info.rotation);
    const glm::vec2 corners[4] = {{r.getLeft(), r.getTop()},
                                  {r.getLeft(), r.getBottom()},
                                  {r.getRight(), r.getTop()},
                                  {r.getRight(), r.getBottom()}};
    std::array<glm::vec2, 4> out;
    for (int i = 0; i < 4; ++i) {
        // With aspect 2 and the full window, the right-top corner (1, 1) becomes (1, 0.5); a
        // rotation of a quarter turn moves it to (0.5, -1).
        glm::vec2 d(corners[i].x - centre.x, (corners[i].y - centre.y) / aspect);
        d.x += shear * d.y;
        const glm::vec2 turned(d.x * c + d.y * s, -d.x * s + d.y * c);
        out[static_cast<std::size_t>(i)] = turned + glm::vec2(centre.x, centre.y / aspect);
    }
    return out;
}

glm::mat3 computeCropMatrix(const CropInfo& info, float aspect, float shear) {
    const Rect& r = *info.cropRect;
    const float w = r.getRight() - r.getLeft(), h = r.getTop() - r.getBottom();
    const glm::vec2 centre((r.getLeft() + r.getRight()) / 2.0f, (r.getBottom() + r.getTop()) / 2.0f);
    glm::mat3 shearing(1.0f);
    shearing[1][0] = -shear;
    // Read from right to left: centre the window, make the units square, flip y, undo the
    // rotation, then scale the window to -1..1. For aspect 2 and an unrotated window 0..1 by
    // -1..1, the left-top corner (0, 1) is centred to (-0.5, 1), becomes (-0.5, 0.5), is flipped
    // to (-0.5, -0.5) and scaled by 2 and 2 to (-1, -1). The window's top thus ends at y = -1.
    return scaling(2.0f / w, 2.0f * aspect / h) * shearing * rotationBack(info.rotation) * scaling(1.0f, -1.0f) *
           scaling(1.0f, 1.0f / aspect) * translation(-centre.x, -centre.y);
}

CropTextureProvider::CropTextureProvider(Scene* scene) : TextureProvider(scene) {
    // Starts with the whole picture, and gives each provider a Rect of its own because the methods
    // dereference cropRect without a test.
    cropInfo_.cropRect = std::make_shared<Rect>(-1.0f, -1.0f, 1.0f, 1.0f);
}

CropTextureProvider::~CropTextureProvider() = default;

void CropTextureProvider::setInputTexture(const std::shared_ptr<Diorel::Primitives::Texture>& texture) {
    // A texture drawn by this provider would make getTransform call itself without end. The check
    // comes before any change, so a refused texture leaves the old input in place.
    if (texture && texture->getProvider().get() == this)
        throw Exception("CropTextureProvider setting texture with provider same as this provider\n");
    inputTexture_ = texture;
    // The chain is derived from inputTexture_, so it has to follow the assignment, and it is in
    // place before the update is announced.
    setChainedFromInput();
    onTextureUpdated();
}

void CropTextureProvider::setChainedFromInput() {
    if (inputTexture_ && inputTexture_->getProvider())
        chainedProvider = inputTexture_->getProvider();
    else
        chainedProvider.reset();
}

float CropTextureProvider::inputAspect() const {
    // An aspect of 1 makes the unit changes in the crop matrix cancel out, so the matrices can be
    // computed before an input is set.
    if (!inputTexture_)
        return 1.0f;
    return static_cast<float>(inputTexture_->getWidth()) / static_cast<float>(inputTexture_->getHeight());
}

const glm::mat3& CropTextureProvider::getCropTransform() {
    // A window without area has no crop: it is marked invalid and the last matrix stays.
    if (!hasArea(*cropInfo_.cropRect)) {
        cropInfo_.isValid = false;
        return cropTransform_;
    }
    cropTransform_ = computeCropMatrix(cropInfo_, inputAspect(), 0.0f);
    return cropTransform_;
}

const glm::mat3& CropTextureProvider::getTransform() {
    const auto& inputProvider = inputTexture_ ? inputTexture_->getProvider() : nullptr;
    // With no provider below there is no transform to chain to, and the result is the crop matrix
    // itself.
    if (!inputProvider)
        return getCropTransform();
    if (!hasArea(*cropInfo_.cropRect)) {
        cropInfo_.isValid = false;
        return transform_;
    }
    const glm::mat3 input = inputProvider->getTransform();
    cropTransform_ = computeCropMatrix(cropInfo_, inputAspect(), 0.0f);
    // From right to left: the window's UV to its normalised coordinates, back to the input's
    // normalised coordinates, to the input's UV, then through the input provider's transform. For
    // a window over the right half, u = 0 becomes 0.5 and u = 1 stays 1; for the full unrotated
    // window the product is just the input provider's transform.
    transform_ = input * NORMALISED_TO_UV * glm::inverse(cropTransform_) * CROP_UV_TO_NORMALISED;
    return transform_;
}

uint32_t CropTextureProvider::getWidth() {
    // Without an input the size is 1 by 1, so an aspect computed from it does not divide by zero.
    if (!inputTexture_)
        return 1;
    const Rect& r = *cropInfo_.cropRect;
    // The normalised range is 2 wide, hence the half: a window from -0.5 to 0.5 on 1920 pixels
    // gives 960. fabs admits reversed windows, fractions are cut off, and the rotation plays no
    // part.
    return static_cast<uint32_t>(std::fabs(r.getRight() - r.getLeft()) * 0.5f *
                                 static_cast<float>(inputTexture_->getWidth()));
}

uint32_t CropTextureProvider::getHeight() {
    if (!inputTexture_)
        return 1;
    const Rect& r = *cropInfo_.cropRect;
    return static_cast<uint32_t>(std::fabs(r.getTop() - r.getBottom()) * 0.5f *
                                 static_cast<float>(inputTexture_->getHeight()));
}

Graphics::INativeTexture* CropTextureProvider::acquireInternal() {
    // The window has no texture of its own; the texture transformer takes getInputTexture and
    // draws that instead.
    throw Exception("MLComponent CropTexture Provider acquireInternal should never be called");
}

Resources::LoadStatus CropTextureProvider::getLoadStatus() const {
    // Tells only whether an input is set, not whether that input has finished loading.
    return inputTexture_ ? Resources::LoadStatus::Loaded : Resources::LoadStatus::Idle;
}

void CropTextureProvider::read(Serialization::IDeserializationContext* context) {
    Resources::IResourceProvider::read(context);
    if (!context->hasValue(Keys::TEXTURE_REF)) {
        setInputTexture(nullptr);
        return;
    }
    // The reference may be resolved after this call, so the callback holds the provider weakly: it
    // neither keeps it alive nor touches it once it is gone. An object that is not a Texture
    // leaves the input unchanged.
    std::weak_ptr<Serialization::SerializableWithUID> self =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    context->readGenericReference(Keys::TEXTURE_REF,
                                  [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                                      auto provider = std::dynamic_pointer_cast<CropTextureProvider>(self.lock());
                                      if (!provider)
                                          return;
                                      if (auto texture = std::dynamic_pointer_cast<Diorel::Primitives::Texture>(object))
                                          provider->setInputTexture(texture);
                                  });
}

void CropTextureProvider::write(Serialization::ISerializationContext* context) {
    std::shared_ptr<Serialization::SerializableWithUID> input;
    if (inputTexture_)
        input = inputTexture_->shared_from_this();  // bad_weak_ptr for a texture nobody shares
    context->writeReferenceGeneric(Keys::TEXTURE_REF, input, "Asset.Texture");
}

void CropTextureProvider::recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                                  ReplayResourceRegistry&) {
    // Entries keep the positions of the resources, so one that is no crop provider still takes up
    // a slot, which is not filled in here.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const CropTextureProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        const CropInfo& info = provider->cropInfo_;
        // Bit 0 carries the validity and the other bits are preserved: flags of 6 become 7 for a
        // valid window and stay 6 for an invalid one.
        entry.flags = static_cast<uint8_t>((entry.flags & ~1u) | (info.isValid ? 1u : 0u));
        entry.replayIndex = provider->replayIndex_;
        entry.rotation = info.rotation;
        entry.left = info.cropRect->getLeft();
        entry.bottom = info.cropRect->getBottom();
        entry.right = info.cropRect->getRight();
        entry.top = info.cropRect->getTop();
        entry.fullAffine = info.fullAffine;
    }
}

void CropTextureProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                    std::vector<std::shared_ptr<CropTextureProvider>>& providers,
                                                    ReplayResourceLoader&) {
    // Providers already in the list are reused by position, surplus ones are released, and the
    // empty places get new providers without a scene.
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto& provider = providers[i];
        if (!provider)
            provider = std::make_shared<CropTextureProvider>(nullptr);
        const ReplayEntry& entry = table->entries[i];
        CropInfo& info = provider->cropInfo_;
        info.isValid = (entry.flags & 1u) != 0;
        info.rotation = entry.rotation;
        // The bounds are written into the existing Rect, so whoever shares it sees the replayed
        // window too.
        info.cropRect->setLeft(entry.left);
        info.cropRect->setBottom(entry.bottom);
        info.cropRect->setRight(entry.right);
        info.cropRect->setTop(entry.top);
        info.fullAffine = entry.fullAffine;
        // Renews the chain from the present input, which the replay table does not carry.
        provider->setChainedFromInput();
    }
}

void CropTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<CropTextureProvider, Resources::TextureProvider>("CropTextureProvider", PUBLIC);
    binder.addProperty(
        "inputTexture", [](CropTextureProvider& self) { return self.getInputTexture(); },
        [](CropTextureProvider& self, std::shared_ptr<Diorel::Primitives::Texture> texture) {
            // Scripts go through setInputTexture, so the check against a provider feeding itself
            // applies to them as well.
            self.setInputTexture(texture);
        },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Providers
