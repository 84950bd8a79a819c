#pragma once
// A particle effect file of the lens, read whole into memory on its first load.

#include <memory>
#include <span>
#include <vector>

#include "Src/Diorel/Core/Replay/Replay.h"

#include "Src/Diorel/Primitives/ParticlesProvider.h"

namespace BV::Diorel::Resources {

class FileParticlesProvider : public ParticlesProvider, public IReplayResource {
public:
    static constexpr const char* typeNameString = "Provider.FileParticlesProvider";
    static int32_t getVisibility() { return 50; }

    explicit FileParticlesProvider(Scene* scene);
    FileParticlesProvider(Scene* scene, std::string fileName);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ParticlesProvider::isOfType(name);
    }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Reads the file once; the hint is not used. A missing or unreadable file throws
    // the file layer's error.
    void load(LoadHint hint) override;
    // Loaded while the particles are held, Idle otherwise.
    LoadStatus getLoadStatus() const override { return particles_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    Primitives::Particles* acquireInternal() override { return particles_.get(); }
    void clear() override { particles_.reset(); }
    void visit(IResourceProviderVisitor* visitor) override;

    // Particles already loaded stay held.
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& getFileName() const { return fileName_; }

    int32_t getReplayResourceKind() const override { return 1; }
    // One entry per recorded provider: a replay id (NO_REPLAY_UID when none) and a text,
    // neither filled by the recording; a replayed entry with an id gets empty particles.
    using ReplayTable = Diorel::ReplayTable<FileParticlesProvider, ReplayIdTextEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Positions holding a provider without a file name are kept; the others get a new
    // provider without a scene or file.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FileParticlesProvider>>& providers,
                                          ReplayResourceLoader& loader);

private:
    std::string fileName_;
    std::shared_ptr<Primitives::Particles> particles_;
};

}  // namespace BV::Diorel::Resources
