#pragma once
// The shader behind a material pass. A shader provider owns one combiner per source,
// whose variants (one per permutation key) the back end's shader library compiles; the
// file shader provider takes the source from a shader file of the lens or of the engine's
// core resources, in the variant folder of the current back end.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Rendering {
class ShaderCombiner;
}

namespace BV::Diorel::Resources {

class ShaderProvider : public ResourceProviderWithArgs<Rendering::INativeShader, ShaderAcquireArgs>,
                       public IReplayResource {
public:
    explicit ShaderProvider(Scene* scene);
    ~ShaderProvider() override;

    // Creates the combiner for the source once; "Shader source cannot be nullptr." without one.
    void load(LoadHint hint) override;
    // The variant of the key, compiled on first request; kept until the provider is cleared.
    Rendering::INativeShader* acquireInternal(const ShaderAcquireArgs& key) override;
    // Drops the combiner and every variant.
    void clear() override;
    // Shaders take no part in the memory estimates.
    std::vector<Common::Resources::IResource*> getUnderlyingResources() override { return {}; }
    bool isOfType(std::string_view name) const override {
        return name == "ShaderProvider" || IResourceProvider::isOfType(name);
    }

    virtual std::shared_ptr<const std::string> getShaderSource() = 0;
    // Every shader provider is recorded as a shader.
    int32_t getReplayResourceKind() const override { return 9; }
    // Null before `load`; a holder keeps the combiner's variants after the provider drops it.
    const std::shared_ptr<Rendering::ShaderCombiner>& getShaderCombiner() const { return combiner_; }

private:
    std::shared_ptr<Rendering::ShaderCombiner> combiner_;
    // The same combiner, for the per-pass acquire without touching the shared count.
    Rendering::ShaderCombiner* combinerPointer_ = nullptr;
};

class FileShaderProvider final : public ShaderProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.FileShaderProvider";
    static int32_t getVisibility() { return 100; }

    // Made by the type factory; the file comes from the scene record.
    explicit FileShaderProvider(Scene* scene);
    // A file of the engine's resources when the flag is set or there is no scene, else of the lens.
    FileShaderProvider(Scene* scene, const std::string& fileName, bool fromCore);
    FileShaderProvider(Scene* scene, const IO::FileInfo& info);

    // Takes the file with the current back end's extension; a different file drops what was loaded.
    void setFileInfo(const IO::FileInfo& info);
    const IO::FileInfo& getFileInfo() const { return fileInfo_; }
    uint64_t getDeclaredHash() const { return hash_; }

    void load(LoadHint hint) override;
    void clear() override;
    LoadStatus getLoadStatus() const override { return source_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    std::shared_ptr<const std::string> getShaderSource() override { return source_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || name == "Provider" || name == "ScriptObject";
    }

    // The file the current back end reads: core files through the back end's search
    // folders, lens files from the back end's variant subfolder (or the given one) when the
    // lens has the file there.
    IO::FileInfo resolveVariant() const;
    IO::FileInfo resolveVariant(const std::string& lensVariantFolder) const;
    // The content hash of the file the mobile profile would read; 0 without a file name.
    uint64_t getFileHash() const;
    // A file shader is keyed by its file; there is no content hash to compute or check.
    void calculateHash() {}
    void validateHash() {}

    // One entry per recorded provider (an id and a text), neither filled by the recording.
    using ReplayTable = Diorel::ReplayTable<FileShaderProvider, ReplayIdTextEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Positions holding a provider without a file are kept; the others get a new provider
    // without a scene or file.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FileShaderProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    std::shared_ptr<const std::string> source_;
    IO::FileInfo fileInfo_;
    uint64_t hash_ = 0;
};

}  // namespace BV::Diorel::Resources
