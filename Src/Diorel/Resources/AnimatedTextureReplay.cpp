// The animated texture's replay record.

#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"

namespace BV::Diorel::Resources {

// Copies each provider's slot and current-frame geometry into a table indexed like the resource
// list, and writes that geometry back into providers at the same indices. Recording reads the
// frame through the current group, while restoring writes to the last frame in the list. The two
// agree for the proxies built here, which hold a single frame.
void AnimatedTextureFileProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

void AnimatedTextureFileProvider::recordResourcesToReplay(ReplayTable* table,
                                                          std::span<const IReplayResource* const> resources) {
    // Entries of absent resources keep what they hold; new entries start empty.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const AnimatedTextureFileProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        entry.replaySlot = provider->replaySlot_;
        // With no current frame, only the slot is refreshed and the entry's geometry stays as it
        // was.
        if (const SpriteFrame* frame = provider->currentFrame()) {
            entry.rotated = frame->rotated;
            entry.samplingRect = frame->samplingRect;
            entry.clippingRect = frame->clippingRect;
            entry.untrimmedSize = frame->untrimmedSize;
        }
    }
}

void AnimatedTextureFileProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<AnimatedTextureFileProvider>>& providers) {
    // With three entries and one provider, indices 1 and 2 become null and get proxies below;
    // surplus providers are dropped from the end.
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto& provider = providers[i];
        if (!provider) {
            provider = std::make_shared<AnimatedTextureFileProvider>(nullptr);
            provider->atlasLoaded_ = true;
            provider->replayProxy_ = true;
            SpriteFrame frame;
            frame.textureId = 0;
            provider->frames_.assign(1, frame);
            // This pointer aims into groups_, so it must be null before the clear destroys the
            // list.
            provider->currentGroup_ = nullptr;
            provider->groups_.clear();
            provider->groups_[""] = {0};
            provider->currentSequenceName_ = "";
            provider->setCurrentSequence();
            provider->fileTextureProviders_.assign(1, nullptr);
        }
        const ReplayEntry& entry = table->entries[i];
        // The page reference is dropped on every update, for existing providers as well as new
        // proxies.
        if (!provider->fileTextureProviders_.empty())
            provider->fileTextureProviders_.back().reset();
        if (provider->frames_.empty())
            continue;
        SpriteFrame& frame = provider->frames_.back();
        frame.rotated = entry.rotated;
        frame.samplingRect = entry.samplingRect;
        frame.clippingRect = entry.clippingRect;
        frame.untrimmedSize = entry.untrimmedSize;
    }
}

}  // namespace BV::Diorel::Resources
