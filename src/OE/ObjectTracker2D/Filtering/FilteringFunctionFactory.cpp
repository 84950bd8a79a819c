#include "src/OE/ObjectTracker2D/Filtering/FilteringFunctionFactory.h"

#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/EventHandlerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/HeatmapPredictionRangeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/OneEuroFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapFillerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapLandmarkFreezeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/SkeletonStabilizerFilter.h"

namespace OE::ObjectTracker2D {

namespace {
template <class Filter>
std::unique_ptr<IFilter> make() {
    return std::make_unique<Filter>();
}
}  // namespace

FilteringFunctionFactory::FilteringFunctionFactory()
    : registry_({
          {"AdaptiveMovingAverage", make<AdaptiveMovingAverageFilter>},
          {"PetHeatmapFillerFilter", make<PetHeatmapFillerFilter>},
          {"PetHeatmapLandmarkFreezeFilter", make<PetHeatmapLandmarkFreezeFilter>},
          {"HeatmapPredictionRangeFilterFunction", make<HeatmapPredictionRangeFilter>},
          {"EventHandlerFilter", make<EventHandlerFilter>},
          {"OneEuroFilter", make<OneEuroFilter>},
          {"SkeletonStabilizerFilter", make<SkeletonStabilizerFilter>},
      }) {}

const FilteringFunctionFactory& FilteringFunctionFactory::Instance() {
    static const FilteringFunctionFactory* const instance = new FilteringFunctionFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
