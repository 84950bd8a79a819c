/*
 * Keeps a procedural quad as the one store of the billboard's settings and feeds it through a mesh
 * provider into the render mesh of the base visual. The setters, onAwake, read, write and copy
 * call initMesh before they use the quad, while the getters fall back to fixed defaults as long as
 * there is none. A changed setting takes effect through updateRenderMesh, which adds the object's
 * scale and the texture's aspect and then updates the provider. The quad and the provider are made
 * together, so a test of quad_ covers both.
 */
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"

#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// The quad's fields sit in a section of their own under this key; read and write have to agree on
// it.
constexpr Serialization::Key PROCEDURAL_PLANE("proceduralPlane");
}  // namespace

BillboardVisual::BillboardVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::BillboardVisual) {}
BillboardVisual::BillboardVisual(const BV::uid& id)
    : MaterialMeshVisual(id, Rendering::VisualHandlerType::BillboardVisual) {}

// Releases the provider before the quad it was built on. Left to the implicit order the quad would
// go first, as quad_ is the last member declared.
BillboardVisual::~BillboardVisual() {
    meshProvider_.reset();
    quad_.reset();
}

bool BillboardVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

void BillboardVisual::initMesh() {
    // Later calls return here, so the existing quad keeps its settings and the render mesh is set
    // just once.
    if (quad_)
        return;
    quad_ = std::make_shared<Primitives::Quad>();
    meshProvider_ = std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(getScene(), quad_);
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, meshProvider_));
}

// Width over height: a 512 x 256 texture gives 2. Without a texture, with a provider of another
// type or with a zero side the answer is 1, which also keeps the division from meeting a zero
// height.
float BillboardVisual::getMainTextureAspect() const {
    const auto& texture = getRefMainTexture();
    auto* provider = texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
    if (!provider)
        return 1.0f;
    const uint32_t width = provider->getWidth(), height = provider->getHeight();
    return width != 0 && height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

void BillboardVisual::updateRenderMesh() {
    if (!quad_)
        return;
    // Only x and y of the local scale count, since the quad is flat. Without a transform the quad
    // keeps the scale it had.
    if (Transform* transform = getTransform())
        quad_->setScale(glm::vec2(transform->getLocalScale()));
    quad_->setTextureAspect(getMainTextureAspect());
    meshProvider_->update(false);
}

// Asking for the pivot does not create a quad; until there is one the answer is zero.
glm::vec2 BillboardVisual::getPivot() const { return quad_ ? quad_->getConfig().pivot : glm::vec2(0.0f); }

// initMesh comes first because the quad is dereferenced right after it. The other setters follow
// the same three steps: make the quad, change it, update.
void BillboardVisual::setPivot(glm::vec2 pivot) {
    initMesh();
    quad_->setPivot(pivot);
    updateRenderMesh();
}

BillboardVisual::TextureStretchMode BillboardVisual::getTextureStretchMode() const {
    return quad_ ? quad_->getConfig().textureStretchMode : TextureStretchMode::Fit;
}

void BillboardVisual::setTextureStretchMode(TextureStretchMode mode) {
    initMesh();
    quad_->setTextureStretchMode(mode);
    updateRenderMesh();
}

bool BillboardVisual::getFlipX() const { return quad_ && quad_->getConfig().flipX; }

void BillboardVisual::setFlipX(bool value) {
    initMesh();
    quad_->setFlipX(value);
    updateRenderMesh();
}

bool BillboardVisual::getFlipY() const { return quad_ && quad_->getConfig().flipY; }

void BillboardVisual::setFlipY(bool value) {
    initMesh();
    quad_->setFlipY(value);
    updateRenderMesh();
}

void BillboardVisual::onAwake() {
    MaterialMeshVisual::onAwake();
    // Assigned on each awake, so a rendering space set earlier gives way to this one.
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpaceMV);
    initMesh();
    updateRenderMesh();
}

void BillboardVisual::read(Serialization::IDeserializationContext* context) {
    // The quad has to exist before its section is read into it below.
    initMesh();
    MaterialMeshVisual::read(context);
    context->begin(PROCEDURAL_PLANE);
    quad_->read(context);
    context->end();
    // Comes last, so that the settings just read reach the provider.
    updateRenderMesh();
}

void BillboardVisual::write(Serialization::ISerializationContext* context) {
    // A visual that has no quad yet gets one here, so the section is written in any case, with the
    // quad's defaults.
    initMesh();
    MaterialMeshVisual::write(context);
    context->begin(PROCEDURAL_PLANE);
    quad_->write(context);
    context->end();
}

Component* BillboardVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new BillboardVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    copy->initMesh();
    // A source without a quad leaves the copy with the defaults of its own new quad.
    if (quad_) {
        const auto& config = quad_->getConfig();
        // These calls change the quad alone; the provider follows when the copy runs
        // updateRenderMesh, as it does in onAwake. Scale and texture aspect are left out because
        // that same step takes them from the copy's own transform and texture.
        copy->quad_->setRows(config.rows);
        copy->quad_->setColumns(config.columns);
        copy->quad_->setTextureStretchMode(config.textureStretchMode);
        copy->quad_->setPivot(config.pivot);
        copy->quad_->setFlipX(config.flipX);
        copy->quad_->setFlipY(config.flipY);
    }
    return copy;
}

void BillboardVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = BillboardVisual;
    binder.beginClass<BillboardVisual, MaterialMeshVisual>("BillboardVisual", INTERNAL);
    binder.addProperty(
        "pivot", [](Self& self) { return self.getPivot(); }, [](Self& self, const glm::vec2& v) { self.setPivot(v); },
        INTERNAL);
    binder.addProperty("flipX", &Self::getFlipX, &Self::setFlipX, INTERNAL);
    binder.addProperty("flipY", &Self::getFlipY, &Self::setFlipY, INTERNAL);
    // Scripts know the texture stretch mode under the name fillMode.
    binder.addProperty("fillMode", &Self::getTextureStretchMode, &Self::setTextureStretchMode, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
