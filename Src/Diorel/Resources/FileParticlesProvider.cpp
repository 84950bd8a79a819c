#include "Src/Diorel/Resources/FileParticlesProvider.h"

#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace Keys {
constexpr const char* TYPE = "type";
constexpr const char* FILE_NAME = "filename";
}  // namespace Keys

FileParticlesProvider::FileParticlesProvider(Scene* scene) : ParticlesProvider(scene) {}

FileParticlesProvider::FileParticlesProvider(Scene* scene, std::string fileName)
    : ParticlesProvider(scene), fileName_(std::move(fileName)) {}

void FileParticlesProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    fileName_ = context->readFilename(Keys::FILE_NAME, std::string());
}

void FileParticlesProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeString(Keys::FILE_NAME, fileName_);
}

void FileParticlesProvider::load(LoadHint) {
    if (particles_ || fileName_.empty())
        return;
    // Held by its resolved full path: its folder is where its atlas images lie.
    IO::FileInfo info(getFullFilename(fileName_), std::string(), Serialization::FileLocation::ABSOLUTE);
    std::vector<uint8_t> bytes = readFile(fileName_, Serialization::FileLocation::LENS_RELATIVE).readAllBytes();
    particles_ = std::make_shared<Primitives::Particles>(info, bytes);
}

void FileParticlesProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void FileParticlesProvider::recordResourcesToReplay(ReplayTable* table,
                                                    std::span<const IReplayResource* const> resources,
                                                    ReplayResourceRegistry&) {
    if (table)
        table->entries.resize(resources.size());
}

void FileParticlesProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                      std::vector<std::shared_ptr<FileParticlesProvider>>& providers,
                                                      ReplayResourceLoader&) {
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (providers[i] && providers[i]->fileName_.empty())
            continue;
        auto provider = std::make_shared<FileParticlesProvider>(nullptr);
        if (table->entries[i].uid != NO_REPLAY_UID)
            provider->particles_ = std::make_shared<Primitives::Particles>(IO::FileInfo(), std::span<const uint8_t>());
        providers[i] = std::move(provider);
    }
}

}  // namespace BV::Diorel::Resources
