/*
 * Keeps two maps under the same system names: the settings each system runs with, and the mask
 * provider through which a lens changes those settings and reads the masks. Registering fills both
 * maps, and the mask provider holds a reference into the settings map, so the two must be emptied
 * in a fixed order. On the way out, updateTrackingParameters copies the settings into a frame's
 * request; on the way back, updateContext gives each mask provider its masks and availability.
 * Since requests hold copies, a setting changed later does not reach a frame already made.
 */
#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"

#include <array>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/CoreManager/ContextProviders/internal/SegmentationMaskProviderImpl.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

class SegmentationProviderImpl {
public:
    // Null until the first registration and again after clear(). Mask providers refer to the
    // entries, so an entry has to outlive its provider.
    std::shared_ptr<Tracking::Segmentation::TrackerParams::Systems> systems;
    // The copies handed to frames' parameters, each refilled in place (its nodes and
    // strings reused) once no frame holds it any more: the last frame's parameters
    // are still held while the next frame's are made, so there are a few.
    std::array<std::shared_ptr<Tracking::Segmentation::TrackerParams::Systems>, 3> published;
    // Declared last and therefore destroyed first, while the settings entries the providers refer
    // to still exist.
    std::map<std::string, std::unique_ptr<SegmentationMaskProvider>> maskProviders;
};

SegmentationProvider::SegmentationProvider() : impl_(std::make_unique<SegmentationProviderImpl>()) {}
// Defined here because the unique_ptr needs the complete SegmentationProviderImpl to delete it.
SegmentationProvider::~SegmentationProvider() = default;

const std::unordered_map<std::string, uint32_t>& SegmentationProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"segmentation", 0x20020}};
    return MAPPINGS;
}

bool SegmentationProvider::isSegmentationSupported() const {
    // A size of -1 by -1 is the tracker's answer for no segmentation.
    return Tracking::Segmentation::TrackerData::getSegmentedImageSize() != Size<int>{-1, -1};
}

SegmentationMaskProvider* SegmentationProvider::registerSystem(const std::string& name, const std::string& modelPath) {
    // "models/hair.json" is used as it is, while "models/sky" becomes "models/sky/config.json".
    // The comparison is case-sensitive, and ".json" alone, exactly five characters, already counts
    // as a file.
    const bool isJson = modelPath.size() >= 5 && modelPath.compare(modelPath.size() - 5, 5, ".json") == 0;
    const std::string configPath = isJson ? modelPath : modelPath + "/config.json";
    if (auto found = impl_->maskProviders.find(name); found != impl_->maskProviders.end())
        return found->second.get();
    if (!impl_->systems)
        impl_->systems = std::make_shared<Tracking::Segmentation::TrackerParams::Systems>();
    auto [entry, created] = impl_->systems->try_emplace(name);
    if (created)
        entry->second.globalParams.conversionCachePath = Utils::getCachePath();
    entry->second.configPath = configPath;
    // The provider gets the map's own entry and not a copy: what a lens sets through it lands in
    // the settings that the next request copies.
    auto provider =
        std::make_unique<SegmentationMaskProvider>(std::make_unique<SegmentationMaskProviderImpl>(entry->second, name));
    // Taken before the move empties `provider`. The map keeps ownership, so the pointer is valid
    // until unregisterSystem, clear or this object's destruction.
    SegmentationMaskProvider* raw = provider.get();
    impl_->maskProviders[name] = std::move(provider);
    return raw;
}

SegmentationMaskProvider* SegmentationProvider::getMaskProvider(const std::string& name) const {
    auto found = impl_->maskProviders.find(name);
    if (found == impl_->maskProviders.end())
        throw Exception("N\\A");
    return found->second.get();
}

void SegmentationProvider::unregisterSystem(const std::string& name) {
    // The mask provider refers to the parameters entry: it goes first.
    impl_->maskProviders.erase(name);
    if (impl_->systems)
        impl_->systems->erase(name);
}

bool SegmentationProvider::isSystemMaskRegistered(const std::string& name, const std::string& label) const {
    auto found = impl_->maskProviders.find(name);
    return found != impl_->maskProviders.end() && found->second->isMaskRegistered(label);
}

void SegmentationProvider::clear() {
    impl_->maskProviders.clear();
    impl_->systems.reset();
    impl_->published = {};
}

void SegmentationProvider::updateContext(const TrackingData* data) {
    // A frame without masks for any system changes nothing, not even the availability flags it may
    // carry.
    if (!data || !data->segmentationTrackerData || data->segmentationTrackerData->segmentedMasks.empty())
        return;
    const auto& segmentation = *data->segmentationTrackerData;
    for (auto& [name, provider] : impl_->maskProviders) {
        // A system missing from this frame's masks keeps its earlier ones, but its availability is
        // still set below, and a system that is not listed there counts as unavailable.
        if (auto masks = segmentation.segmentedMasks.find(name); masks != segmentation.segmentedMasks.end())
            provider->impl().updateMasksMap(masks->second);
        auto available = segmentation.systemAvailability.find(name);
        provider->impl().setSystemAvailability(available != segmentation.systemAvailability.end() && available->second);
    }
}

namespace {
// Entry by entry, so that each kept entry's strings keep their room (the map's own
// assignment makes every value anew).
void assignInPlace(Tracking::Segmentation::TrackerParams::Systems& to,
                   const Tracking::Segmentation::TrackerParams::Systems& from) {
    std::erase_if(to, [&](const auto& entry) { return !from.contains(entry.first); });
    for (const auto& [name, system] : from)
        to[name] = system;
}
}  // namespace

void SegmentationProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (!impl_->systems || impl_->systems->empty())
        return;
    auto& target = parameters.segmentationParameters->systemParameters;
    if (!target || target->empty()) {
        // A count of 1 means that only this array holds the copy, so no frame sees it change. When
        // frames hold all three, the request gets a separate copy that is not kept here.
        for (auto& copy : impl_->published)
            if (!copy || copy.use_count() == 1) {
                if (copy)
                    assignInPlace(*copy, *impl_->systems);
                else
                    copy = std::make_shared<Tracking::Segmentation::TrackerParams::Systems>(*impl_->systems);
                target = copy;
                return;
            }
        target = std::make_shared<Tracking::Segmentation::TrackerParams::Systems>(*impl_->systems);
        return;
    }
    if (target.use_count() > 1)
        target = std::make_shared<Tracking::Segmentation::TrackerParams::Systems>(*target);
    // On a shared name this provider's settings replace those already in the request; other names
    // stay. A request with "face" and three systems here ends with four entries.
    for (const auto& [name, system] : *impl_->systems)
        (*target)[name] = system;
}

}  // namespace BV
