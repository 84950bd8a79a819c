#pragma once
// A native texture loaded from an image file of the lens or of the engine's core
// resources, through the texture cache of the shared resources: every provider of the
// same file, or of the same content hash, shares one load and one native texture. The
// size and format are recorded as soon as the load starts. A load that fails is logged
// once and leaves the provider Idle with no texture.

#include <memory>

#include "Src/Diorel/Infrastructure/TextureStorage.h"
#include "Src/Diorel/Primitives/FileOwner.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class FileTextureProvider : public TextureProvider, public FileOwner {
public:
    static constexpr const char* typeNameString = "Provider.FileTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit FileTextureProvider(Scene* scene);
    // A lens file (location 0) without a root is taken from the provider's base folder.
    FileTextureProvider(Scene* scene, const IO::FileInfo& info, bool allowDownscale = false);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 10; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Starts the load; any hint but Background waits for it.
    void load(LoadHint hint) override;
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    std::vector<Common::Resources::IResource*> getUnderlyingResources() override;
    void clear() override;
    void visit(IResourceProviderVisitor* visitor) override;

    // Loads another file; the same file again changes nothing.
    void setFileInfo(const IO::FileInfo& info) { changeFile(info); }
    // A file of the lens, relative to its root.
    virtual void setFilename(const std::string& name);

    uint64_t getHash() const { return hash_; }
    void setHash(uint64_t hash) { hash_ = hash; }
    bool getUseCache() const { return useCache_; }
    void setUseCache(bool useCache) { useCache_ = useCache; }
    bool getAllowDownscale() const { return allowDownscale_; }
    const Infrastructure::TextureStorage::FuturePtr& getFuture() const { return future_; }

    static void bindScript(Scripting::Binder& binder);

private:
    void changeFile(const IO::FileInfo& info);
    // The texture of a finished load, or null (logged once) when it failed.
    const std::shared_ptr<Graphics::INativeTexture>& settledTexture() const;

    uint64_t hash_ = 0;
    bool useCache_ = true;
    bool allowDownscale_ = false;
    Infrastructure::TextureStorage::FuturePtr future_;
    mutable bool settled_ = false;
    mutable std::shared_ptr<Graphics::INativeTexture> texture_;
};

}  // namespace BV::Diorel::Resources
