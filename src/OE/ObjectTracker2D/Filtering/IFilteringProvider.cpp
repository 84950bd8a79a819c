/*
 * Builds a track's filters from their JSON sections through the factory registry and runs them
 * stage by stage. Setup creates and initializes each filter, and add files it under the stage it
 * then reports. Update hands the same object to the filters of one stage in turn, so each works on
 * what the earlier ones wrote.
 */
#include "src/OE/ObjectTracker2D/Filtering/IFilteringProvider.h"

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Filtering/FilteringFunctionFactory.h"

namespace OE::ObjectTracker2D {

void IFilteringProvider::Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers) {
    clear();
    for (const std::shared_ptr<JsonFileReader>& reader : readers) {
        const std::string type = jsonReaderGetString(*reader, CommonFilteringStrings::kFilteringType, "");
        std::shared_ptr<IFilter> filter = FilteringFunctionFactory::Instance().registry().create(type);
        if (!filter) {
            OT2D_LOG(LogLevel::ERROR, "[FilteringProvider/Setup] No filter found");
            continue;
        }
        // Has to come before add, since a filter's stage is Undefined until it is initialized.
        if (!filter->Initialize(reader)) {
            OT2D_LOG(LogLevel::ERROR, "[FilteringProvider/Setup] Failed initialization for filter %s", type);
            continue;
        }
        add(std::move(filter));
    }
}

void IFilteringProvider::Update(std::shared_ptr<Object>& object, IFilter::StateParams params, FilteringStage stage) {
    const auto found = filters_.find(stage);
    if (found == filters_.end())
        return;
    for (const std::shared_ptr<IFilter>& filter : found->second) {
        filter->UpdateState(object, params);
        filter->UpdateObject(object, params);
    }
}

const std::vector<std::shared_ptr<IFilter>>& IFilteringProvider::filters(FilteringStage stage) const {
    // Static, so that the returned reference stays valid for a stage without filters.
    static const std::vector<std::shared_ptr<IFilter>> none;
    const auto found = filters_.find(stage);
    return found == filters_.end() ? none : found->second;
}

void IFilteringProvider::add(std::shared_ptr<IFilter> filter) {
    // The stage is read once here; changing it on the filter later does not move it to another
    // list.
    const FilteringStage stage = filter->GetFilteringStage();
    filters_[stage].push_back(std::move(filter));
}

}  // namespace OE::ObjectTracker2D
