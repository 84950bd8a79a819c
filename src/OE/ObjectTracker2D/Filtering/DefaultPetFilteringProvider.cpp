#include "src/OE/ObjectTracker2D/Filtering/DefaultPetFilteringProvider.h"

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapFillerFilter.h"

namespace OE::ObjectTracker2D {

void DefaultPetFilteringProvider::Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers) {
    if (readers.size() != 1) {
        OT2D_LOG(LogLevel::ERROR, "Filtering isn't setup");
        return;
    }
    clear();
    const std::shared_ptr<JsonFileReader>& smoothing = readers.front();
    auto filler = std::make_shared<PetHeatmapFillerFilter>();
    filler->Initialize(smoothing);
    filler->SetFilteringStage(FilteringStage::BeforePostprocessing);
    add(filler);
    const std::pair<const char*, ComponentTypeStrings::EnumType> averages[] = {
        {ComponentTypeStrings::kBoundingBoxXY, ComponentTypeStrings::BoundingBoxXY},
        {ComponentTypeStrings::kBoundingBoxWH, ComponentTypeStrings::BoundingBoxWH},
        {ComponentTypeStrings::kLandmark, ComponentTypeStrings::Landmark},
        {ComponentTypeStrings::kDirection, ComponentTypeStrings::Direction},
    };
    for (const auto& [key, component] : averages) {
        auto average = std::make_shared<AdaptiveMovingAverageFilter>();
        average->Initialize(std::make_shared<JsonFileReader>(jsonReaderChild(*smoothing, key)));
        average->SetFilteringStage(FilteringStage::AfterPostprocessing);
        average->SetFilteringComponentType(component);
        add(average);
    }
}

}  // namespace OE::ObjectTracker2D
