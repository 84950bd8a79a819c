/*
 * Wraps one shared render-object provider as a scene asset and passes questions about the mesh on
 * to it. The constructors take a provider or have one made from a file or a mesh, while an asset
 * made by id has none until read. Mesh data, index type and topology come from the provider's
 * mesh, but the bounds come from its render object. Each query asks the provider again and may
 * trigger loading; without a provider or result it returns a fallback instead of throwing.
 */
#include "Src/Diorel/Primitives/RenderMesh.h"

#include <cstdio>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER_KEY("provider");

const char* topologyName(Topology topology) {
    // The switch runs over the number, so a value outside the named ones, such as 6, still gets a
    // text.
    switch (static_cast<int32_t>(topology)) {
        case 0: return "Triangles";
        case 1: return "TriangleStrip";
        case 2: return "TriangleFan";
        case 3: return "Points";
        case 4: return "Lines";
        case 5: return "LineStrip";
        default: return "Undefined Topology";
    }
}
}  // namespace

RenderMesh::RenderMesh(Scene* scene, std::shared_ptr<Resources::RenderObjectProvider> provider)
    : Asset(scene), provider_(std::move(provider)) {}

RenderMesh::RenderMesh(Scene* scene, const std::string& fileName)
    : Asset(scene),
      provider_(requireProviderMaker(assetProviderMakers().fileRenderObject, "mesh file")(
          scene, IO::FileInfo(fileName, "", Serialization::FileLocation::LENS_RELATIVE))) {}

RenderMesh::RenderMesh(Scene* scene, std::shared_ptr<Mesh> mesh)
    : Asset(scene),
      provider_(requireProviderMaker(assetProviderMakers().meshRenderObject, "mesh")(scene, std::move(mesh))) {}

// The provider stays null here, and until read runs the queries return their fallbacks.
RenderMesh::RenderMesh(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

void RenderMesh::setRefProvider(std::shared_ptr<Resources::RenderObjectProvider> provider) {
    // The check comes before the assignment, so a refused call leaves the current provider in
    // place. Only this setter refuses null; the constructor and read can both leave the asset
    // without a provider.
    if (!provider)
        throw Exception("Can't set null provider");
    provider_ = std::move(provider);
}

void RenderMesh::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // A missing key clears the provider, so reading into an asset that already had one does not
    // keep the old one.
    if (!context->hasValue(PROVIDER_KEY)) {
        provider_.reset();
        return;
    }
    context->begin(PROVIDER_KEY);
    auto object = context->deserializeSerializable(nullptr);
    context->end();
    // A stored object of another type makes the cast give null, which leaves the asset without a
    // provider and raises no error here.
    provider_ = std::dynamic_pointer_cast<Resources::RenderObjectProvider>(object);
}

void RenderMesh::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // A null provider writes no key, which read turns back into null.
    if (provider_)
        context->writeSerializable(PROVIDER_KEY, provider_.get());
}

Asset* RenderMesh::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // Both assets then use the same provider, so a change inside it shows in both, while
    // setRefProvider on one leaves the other alone. The name is set separately because the
    // constructor does not receive it.
    auto* copy = new RenderMesh(getScene(), provider_);
    copy->setName(getName());
    return copy;
}

std::shared_ptr<Mesh> RenderMesh::getOrLoadMesh() const { return provider_ ? provider_->getOrLoadMesh() : nullptr; }

std::vector<float> RenderMesh::getOrLoadVerticesForAttribute(const std::string& name) const {
    auto mesh = getOrLoadMesh();
    // The attribute name is turned into a pooled string for the lookup; without a mesh the list is
    // empty.
    return mesh ? mesh->getVerticesForAttribute(PooledString(name)) : std::vector<float>();
}

std::vector<uint16_t> RenderMesh::getOrLoadIndices() const {
    auto mesh = getOrLoadMesh();
    return mesh ? mesh->getIndices() : std::vector<uint16_t>();
}

IndexType RenderMesh::getIndexTypeForScript() const {
    auto mesh = getOrLoadMesh();
    return mesh ? mesh->indexType : IndexType::None;
}

Topology RenderMesh::getTopologyForScript() const {
    auto mesh = getOrLoadMesh();
    // The fallback is Triangles, so an asset without a mesh cannot be told apart by its topology;
    // its index type None is no proof either, as a mesh may have that too.
    return mesh ? mesh->topology : Topology::Triangles;
}

std::pair<glm::vec3, glm::vec3> RenderMesh::loadedBox() const {
    const Aabb& empty = Aabb::kMaxInverted;
    if (!provider_)
        return {empty.center, empty.halfSize};
    // The render object's box, which providers may set apart from their mesh's (the world
    // mesh provider's follows the tracked meshes).
    const std::optional<Aabb> box = provider_->acquireRenderObjectBounds();
    if (!box)
        return {empty.center, empty.halfSize};
    return {box->center, box->halfSize};
}

glm::vec3 RenderMesh::aabbMinForScript() const {
    // The box is kept as centre and half extents: a centre of 1 and a half extent of 3 give -2
    // here and 4 in aabbMaxForScript.
    auto [center, half] = loadedBox();
    return center - half;
}

glm::vec3 RenderMesh::aabbMaxForScript() const {
    auto [center, half] = loadedBox();
    return center + half;
}

std::string RenderMesh::toString() const {
    // The topology and the two corners are three separate queries, so making this text can load
    // the mesh and acquires the bounds twice.
    const char* topology = topologyName(getTopologyForScript());
    const glm::vec3 lo = aabbMinForScript();
    const glm::vec3 hi = aabbMaxForScript();
    const auto vec3Text = [](const glm::vec3& v) {
        return "vec3(" + NumberText::fixed(v.x) + ", " + NumberText::fixed(v.y) + ", " + NumberText::fixed(v.z) + ")";
    };
    return std::string("RenderMesh, topology: ") + topology + ", aabbMin: " + vec3Text(lo) +
           ", aabbMax: " + vec3Text(hi);
}

void RenderMesh::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<RenderMesh, Asset>("RenderMesh", PUBLIC);
    binder.addProperty(
        "control", [](RenderMesh& self) { return self.getProviderForScript(); },
        [](RenderMesh& self, std::shared_ptr<Resources::RenderObjectProvider> provider) {
            // Assigning from a script goes through the same null check as native code, although
            // reading the property may give null.
            self.setRefProvider(std::move(provider));
        },
        PUBLIC);
    // The raw vertex and index data is bound as INTERNAL, unlike the PUBLIC properties around it.
    binder.addMethod("getVerticesForAttribute", &RenderMesh::getOrLoadVerticesForAttribute, INTERNAL);
    binder.addMethod("getIndices", &RenderMesh::getOrLoadIndices, INTERNAL);
    binder.addReadOnlyProperty([](RenderMesh& self) { return self.getIndexTypeForScript(); }, "indexType", PUBLIC);
    binder.addReadOnlyProperty([](RenderMesh& self) { return self.getTopologyForScript(); }, "topology", PUBLIC);
    binder.addReadOnlyProperty([](RenderMesh& self) { return self.aabbMinForScript(); }, "aabbMin", PUBLIC);
    binder.addReadOnlyProperty([](RenderMesh& self) { return self.aabbMaxForScript(); }, "aabbMax", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
