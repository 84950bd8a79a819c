/*
 * Builds the list of detection filters from configuration sections and applies it to a frame's
 * objects. Setup creates each filter by its "type" through the factory and keeps it only after a
 * successful Initialize, so Filter works with configured filters alone.
 */
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilteringProvider.h"

#include <algorithm>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilters.h"

namespace OE::ObjectTracker2D {

namespace {
template <class Filter>
std::unique_ptr<IObjectFilter> make() {
    return std::make_unique<Filter>();
}
}  // namespace

ObjectFilteringFunctionFactory::ObjectFilteringFunctionFactory()
    : registry_({
          {"ROI", make<ROIObjectFilter>},
          {"min_area", make<MinAreaObjectFilter>},
          {"min_height", make<MinHeightObjectFilter>},
      }) {}

const ObjectFilteringFunctionFactory& ObjectFilteringFunctionFactory::Instance() {
    // Never deleted, so lookups remain valid during static destruction.
    static const ObjectFilteringFunctionFactory* const instance = new ObjectFilteringFunctionFactory();
    return *instance;
}

void ObjectFilteringProvider::Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers) {
    // Cleared before anything is read: if a later section throws a type error, the previous list
    // is gone and the filters accepted so far remain.
    filters_.clear();
    for (const std::shared_ptr<JsonFileReader>& reader : readers) {
        const std::string type = jsonReaderGetString(*reader, "type", "");
        std::shared_ptr<IObjectFilter> filter = ObjectFilteringFunctionFactory::Instance().registry().create(type);
        if (!filter) {
            OT2D_LOG(LogLevel::ERROR, "[ObjectFilteringProvider/Setup] No filter found");
            continue;
        }
        if (!filter->Initialize(reader)) {
            OT2D_LOG(LogLevel::ERROR, "[ObjectFilteringProvider/Setup] Failed initialization for filter %s", type);
            continue;
        }
        filters_.push_back(std::move(filter));
    }
}

void ObjectFilteringProvider::Filter(std::vector<std::shared_ptr<Object>>& objects) {
    const auto rejected = [this](const std::shared_ptr<Object>& object) {
        // Stops at the first filter that rejects the object, so later ones are not asked. With an
        // empty list any_of is false and every object stays.
        return std::any_of(filters_.begin(), filters_.end(),
                           [&object](const std::shared_ptr<IObjectFilter>& filter) { return filter->Filter(object); });
    };
    objects.erase(std::remove_if(objects.begin(), objects.end(), rejected), objects.end());
}

}  // namespace OE::ObjectTracker2D
