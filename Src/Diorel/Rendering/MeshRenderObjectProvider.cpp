/*
 * Keeps a CPU mesh and the render object built from it in step: a change of the mesh only marks
 * the render object as outdated, and the next load makes or refills it. A missing mesh is fetched
 * through getOrLoadMesh, which asks the virtual loadMesh, so the file provider can put off reading
 * until something needs the mesh. Saving, loading and replay go through the same update functions,
 * so a mesh that arrives that way is marked for upload too. The Loaded status set by a change
 * speaks of the mesh; the upload itself still waits for load.
 */
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key MESH("mesh");
// The file provider writes this key and the bare name; reading prefers this one and uses the name
// only when it is absent.
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_NAME("filename");
}  // namespace Keys
}  // namespace

// ----- MeshRenderObjectProvider

MeshRenderObjectProvider::MeshRenderObjectProvider(Scene* scene) : RenderObjectProvider(scene) {}

MeshRenderObjectProvider::MeshRenderObjectProvider(Scene* scene, std::shared_ptr<Primitives::Mesh> mesh)
    : MeshRenderObjectProvider(scene) {
    update(std::move(mesh));
}

void MeshRenderObjectProvider::update(std::shared_ptr<Primitives::Mesh> mesh) {
    if (!mesh)
        throw Exception("meshArg cannot be nullptr");
    mesh_ = std::move(mesh);
    updateCurrentMesh();
}

// Marks the render object as outdated and reports Loaded straight away, although the buffers are
// filled only at the next load.
void MeshRenderObjectProvider::updateCurrentMesh() {
    if (!mesh_)
        throw Exception("mesh cannot be nullptr");
    invalidateRenderObject();
    loadStatus_ = LoadStatus::Loaded;
}

// An empty result is not remembered: while there is no mesh, each call asks loadMesh again. The
// reference is to the member itself, so a later update or clear changes what it shows.
const std::shared_ptr<Primitives::Mesh>& MeshRenderObjectProvider::getOrLoadMesh() {
    if (!mesh_)
        mesh_ = loadMesh();
    return mesh_;
}

// Acquires the render object first, so the bounds come from what would be drawn and not from a
// mesh still waiting for its upload. Without a loaded render object there are no bounds.
std::optional<Aabb> MeshRenderObjectProvider::acquireRenderObjectBounds() {
    const auto acquired = acquire();
    if (acquired.status != LoadStatus::Loaded || !acquired.resource)
        return std::nullopt;
    return acquired.resource->getAabb();
}

// With no render object yet, the mark is enough and nothing is logged. Otherwise the object
// survives only if neither buffer is StaticDraw: dynamic vertices with static indices still drop
// it, and the next load builds a new one.
void MeshRenderObjectProvider::invalidateRenderObject() {
    renderObjectDirty_ = true;
    if (!nativeRenderObj_)
        return;
    if (vertexBufferDrawUsage_ != Rendering::DrawUsage::StaticDraw &&
        indexBufferDrawUsage_ != Rendering::DrawUsage::StaticDraw)
        return;
    BV_LOG_WARNING(
        "[MeshRenderObjectProvider] Resetting nativeRenderObj for StaticDraw. If you see this message too often, use "
        "DynamicDraw instead\n");
    nativeRenderObj_.reset();
}

// Drops the render object but keeps the mesh, so the next load can rebuild it from the same data.
void MeshRenderObjectProvider::releaseRenderObject() {
    nativeRenderObj_.reset();
    renderObjectDirty_ = true;
}

void MeshRenderObjectProvider::load(LoadHint) {
    if (!nativeRenderObj_) {
        const auto& mesh = getOrLoadMesh();
        if (!mesh) {
            // Replaces the Loaded status a provider starts with, now that the search for a mesh
            // has found none.
            loadStatus_ = LoadStatus::Idle;
            return;
        }
        // Runs while there is still no render object, so the invalidation inside it only sets the
        // mark. After the creation below it would throw away the new object whenever a usage is
        // StaticDraw.
        updateCurrentMesh();
        nativeRenderObj_.reset(Infrastructure::SharedResources::currentResolver().createMeshRenderObject());
        if (!nativeRenderObj_)
            throw Exception("[MeshRenderObjectProvider] the render back end made no render object");
        renderObjectDirty_ = true;
    }
    if (renderObjectDirty_) {
        // The mark is cleared only after the upload returns; if it throws, the next load tries
        // again.
        upload();
        renderObjectDirty_ = false;
    }
    loadStatus_ = LoadStatus::Loaded;
}

// Needs both the render object and the mesh. The draw usages are handed over before the mesh data,
// so a usage changed since the last upload is passed on with it.
void MeshRenderObjectProvider::upload() {
    Rendering::RenderObject& object = *nativeRenderObj_;
    object.setVertexBufferDrawUsage(vertexBufferDrawUsage_);
    object.setIndexBufferDrawUsage(indexBufferDrawUsage_);
    object.updateMesh(mesh_.get(), Rendering::RenderObject::All, false);
}

// Mesh and render object go together, which keeps the rule upload relies on: a render object has a
// mesh behind it.
void MeshRenderObjectProvider::clear() {
    nativeRenderObj_.reset();
    mesh_.reset();
    loadStatus_ = LoadStatus::Idle;
}

void MeshRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void MeshRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    if (!context->hasValue(Keys::MESH))
        return;
    // Filled completely before update takes it, so a read that throws leaves the current mesh in
    // place.
    auto mesh = std::make_shared<Primitives::Mesh>();
    context->begin(Keys::MESH);
    try {
        mesh->read(context);
    } catch (...) {
        // Closes the "mesh" section before the exception goes on, so that every begin has its end.
        context->end();
        throw;
    }
    context->end();
    update(std::move(mesh));
}

// May load the mesh in order to save it. Without one, only the type is written, and read then
// leaves the mesh alone.
void MeshRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    if (const auto& mesh = getOrLoadMesh()) {
        context->begin(Keys::MESH);
        mesh->write(context);
        context->end();
    }
}

// ----- FileRenderObjectProvider

FileRenderObjectProvider::FileRenderObjectProvider(Scene* scene, const IO::FileInfo& info)
    : MeshRenderObjectProvider(scene) {
    IO::FileInfo taken = info;
    if (scene && servicesOf(scene)->getLensContext())
        taken.root = servicesOf(scene)->getLensContext()->lensRootPath;
    setFileInfo(taken);
}

void FileRenderObjectProvider::setFileInfo(const IO::FileInfo& info) {
    if (info != fileInfo_)
        fileInfo_ = info;
}

// An empty name gives no mesh, which load reports as Idle instead of failing on a file that was
// never named.
std::shared_ptr<Primitives::Mesh> FileRenderObjectProvider::loadMesh() {
    if (fileInfo_.name.empty())
        return nullptr;
    IO::File file = readFile(fileInfo_);
    return std::make_shared<Primitives::Mesh>(file);
}

void FileRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    // Skips the mesh provider's read on purpose of the format: a file provider stores a
    // description, so a "mesh" value is not looked for here.
    IResourceProvider::read(context);
    if (context->hasValue(Keys::FILE_INFO)) {
        // Refuses absolute locations and names with "..".
        IO::FileInfo info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
        // The root of engine resources is taken from the running installation, not from the stored
        // description.
        if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
            info.root = Utils::getCoreResourcesPath();
        setFileInfo(info);
    } else {
        setFileInfo(IO::FileInfo(context->readFilename(Keys::FILE_NAME, std::string()), context->getBaseDirectoryPath(),
                                 Serialization::FileLocation::LENS_RELATIVE));
    }
}

void FileRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    // An absolute file info is refused here ("Cannot write a file with absolute base path").
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
}

void FileRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// ----- Replay records

void MeshRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(MeshRenderObjectProvider::typeNameString) + ".ReplayEntry", false);
}

// Only the number of providers is recorded, as one default entry for each.
void MeshRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                       std::span<const IReplayResource* const> resources,
                                                       ReplayResourceRegistry&) {
    if (table)
        table->entries.resize(resources.size());
}

void MeshRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<MeshRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // A null table empties the list; otherwise surplus providers are dropped and new positions
    // start as null.
    providers.resize(table ? table->entries.size() : 0);
    for (auto& provider : providers) {
        if (!provider) {
            provider = std::make_shared<MeshRenderObjectProvider>(nullptr, std::make_shared<Primitives::Mesh>());
            // With both buffers dynamic, replayed frames can change the mesh again and again while
            // the render object is kept.
            provider->vertexBufferDrawUsage_ = Rendering::DrawUsage::DynamicDraw;
            provider->indexBufferDrawUsage_ = Rendering::DrawUsage::DynamicDraw;
        }
        // Kept providers are marked as well, so their next load uploads whatever the replay has
        // put into the mesh.
        provider->updateCurrentMesh();
    }
}

void FileRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                       std::span<const IReplayResource* const> resources,
                                                       ReplayResourceRegistry&) {
    if (table)
        table->entries.resize(resources.size());
}

void FileRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<FileRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // The list gets the length of the table, or zero for a null one, so the loop below reads the
    // table only when it exists and with an index inside it.
    providers.resize(table ? table->entries.size() : 0);
    const IO::FileInfo empty;
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (providers[i] && providers[i]->fileInfo_ == empty)
            continue;
        auto provider = std::make_shared<FileRenderObjectProvider>(nullptr);
        // A recorded mesh comes with the replayed frames: the provider starts with an empty one.
        if (table->entries[i].uid != NO_REPLAY_UID)
            provider->update(std::make_shared<Primitives::Mesh>());
        provider->setFileInfo(empty);
        providers[i] = std::move(provider);
    }
}

std::shared_ptr<MeshRenderObjectProvider> MeshRenderObjectProvider::makeWarmUpTriangle(
    Scene* scene, const Primitives::VertexLayout& layout, Rendering::DrawUsage vertexUsage,
    Rendering::DrawUsage indexUsage) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = layout;
    // The vertex size must be up to date before the positions are placed with it below.
    mesh->layout.calculateVertexSize();
    mesh->topology = Primitives::Topology::Triangles;
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->resizeVertices(3);
    mesh->resizeIndices(3);
    const std::uint16_t indices[3] = {0, 1, 2};
    std::memcpy(mesh->indices.data(), indices, sizeof(indices));
    // The rest of each vertex stays zero; the positions make a triangle with an area.
    if (const auto* position = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Position);
        position && Primitives::isAttributeFloatVector(position, 3)) {
        const glm::vec3 corners[3] = {{0.0f, 0.0f, 0.0f}, {0.01f, 0.0f, 0.0f}, {0.0f, 0.01f, 0.0f}};
        // Vertices lie one vertex size apart: with a size of 20 bytes and a position offset of 4,
        // the third corner goes to byte 2 * 20 + 4 = 44.
        for (std::size_t i = 0; i < 3; ++i)
            std::memcpy(mesh->vertices.data() + i * mesh->layout.getVertexSize() + position->offset, &corners[i],
                        sizeof(glm::vec3));
    }
    // Comes after the positions are written, so the box encloses the triangle and not three zero
    // points.
    mesh->updateAABBox();
    auto provider = std::make_shared<MeshRenderObjectProvider>(scene, std::move(mesh));
    provider->setVertexBufferDrawUsage(vertexUsage);
    provider->setIndexBufferDrawUsage(indexUsage);
    return provider;
}

}  // namespace BV::Diorel::Resources
