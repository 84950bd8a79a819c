#pragma once
// The mesh render-object provider (over Src/Diorel/Primitives/RenderObjectProvider.h) serves
// one CPU mesh; it makes the render object at the first load and refills it at the next load
// after every change of the mesh or of a draw usage (into the same buffers when both are
// dynamic, into new ones otherwise). Subclasses only decide where the mesh comes from.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"

namespace BV::Diorel::Resources {

class MeshRenderObjectProvider : public RenderObjectProvider {
public:
    static constexpr const char* typeNameString = "Provider.MeshRenderObjectProvider";
    static int32_t getVisibility() { return 100; }

    // No mesh: Loaded, as every resource provider starts, until the first load finds none.
    explicit MeshRenderObjectProvider(Scene* scene);
    // Throws "meshArg cannot be nullptr" for a null mesh.
    MeshRenderObjectProvider(Scene* scene, std::shared_ptr<Primitives::Mesh> mesh);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || RenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 8; }

    // The replay record keeps nothing of a provider: replay makes providers that own an
    // empty mesh with dynamic buffers, to be filled by the replayed frames.
    struct ReplayEntry {
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<MeshRenderObjectProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Throws "mesh cannot be nullptr" for a provider already in the list without a mesh.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<MeshRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);

    // Takes the mesh "mesh" when present; nothing else is read.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Makes the render object when missing and refills it when marked; no mesh: Idle.
    void load(LoadHint hint) override;
    Rendering::RenderObject* acquireInternal() override { return nativeRenderObj_.get(); }
    // The render object, null before the first load: a mesh waiting for its upload is no fault.
    std::vector<Common::Resources::IResource*> getUnderlyingResources() override { return {nativeRenderObj_.get()}; }
    void clear() override;
    void visit(IResourceProviderVisitor* visitor) override;

    // Throws "meshArg cannot be nullptr" and changes nothing for a null mesh.
    void update(std::shared_ptr<Primitives::Mesh> mesh);
    // For a mesh changed in place: uploaded again at the next load.
    void updateCurrentMesh();
    const std::shared_ptr<Primitives::Mesh>& getOrLoadMesh() override;
    std::optional<Aabb> acquireRenderObjectBounds() override;
    bool hasMesh() const override { return mesh_ != nullptr; }
    void invalidateRenderObject() override;
    bool holdsRenderObject() const override { return nativeRenderObj_ != nullptr; }
    void releaseRenderObject() override;
    const std::shared_ptr<Rendering::RenderObject>& getRenderObject() const { return nativeRenderObj_; }
    // A mesh made on demand by a subclass (a file, tracking data); none here. It does not
    // become the current mesh: getOrLoadMesh stores it.
    virtual std::shared_ptr<Primitives::Mesh> loadMesh() { return nullptr; }

    // A warm-up frame's stand-in for a provider whose mesh the tracking makes later: one
    // small triangle in `layout`, indexed with 16 bits, drawn with the given usages.
    static std::shared_ptr<MeshRenderObjectProvider> makeWarmUpTriangle(Scene* scene,
                                                                        const Primitives::VertexLayout& layout,
                                                                        Rendering::DrawUsage vertexUsage,
                                                                        Rendering::DrawUsage indexUsage);

private:
    void upload();

    std::shared_ptr<Primitives::Mesh> mesh_;
    std::shared_ptr<Rendering::RenderObject> nativeRenderObj_;
    bool renderObjectDirty_ = false;
};

// The mesh of a lens file, read the first time something needs it.
class FileRenderObjectProvider : public MeshRenderObjectProvider {
public:
    static constexpr const char* typeNameString = "Provider.FileRenderObjectProvider";
    static int32_t getVisibility() { return 100; }

    explicit FileRenderObjectProvider(Scene* scene) : MeshRenderObjectProvider(scene) {}
    // The root becomes the lens folder when there is a scene.
    FileRenderObjectProvider(Scene* scene, const IO::FileInfo& info);

    bool isOfType(std::string_view name) const override {
        return name == typeNameString || MeshRenderObjectProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 6; }

    // One entry per recorded provider: a replay id (NO_REPLAY_UID when none) and a text.
    using ReplayTable = Diorel::ReplayTable<FileRenderObjectProvider, ReplayIdTextEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Positions already holding a provider of an empty file description are kept; the others
    // get a new provider without a scene or file (one owning an empty mesh for an entry with
    // a replay id).
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FileRenderObjectProvider>>& providers,
                                          ReplayResourceLoader& loader);
    void read(Serialization::IDeserializationContext* context) override;
    // The file description only, never the mesh.
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // Keeps a mesh read from the old file until clear.
    void setFileInfo(const IO::FileInfo& info);
    const IO::FileInfo& getFileInfo() const { return fileInfo_; }
    // Opens the file inside the lens or the engine resources and reads it.
    std::shared_ptr<Primitives::Mesh> loadMesh() override;

private:
    IO::FileInfo fileInfo_;
};

}  // namespace BV::Diorel::Resources
