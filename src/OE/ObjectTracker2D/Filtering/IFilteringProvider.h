#pragma once
// The filters of one track, grouped by stage, each built from a section
// naming its "type"; Update runs one stage's filters in list order.

#include <memory>
#include <unordered_map>
#include <vector>

#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D {

class IFilteringProvider {
public:
    virtual ~IFilteringProvider() = default;
    // Replaces every filter. An unknown type or a rejected section costs only
    // that filter (with an error line); JSON type errors propagate.
    virtual void Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers);
    // UpdateState then UpdateObject of each filter of the stage, in order.
    virtual void Update(std::shared_ptr<Object>& object, IFilter::StateParams params, FilteringStage stage);

    // The filters of a stage, in running order.
    const std::vector<std::shared_ptr<IFilter>>& filters(FilteringStage stage) const;

protected:
    void add(std::shared_ptr<IFilter> filter);
    void clear() { filters_.clear(); }

private:
    std::unordered_map<FilteringStage, std::vector<std::shared_ptr<IFilter>>> filters_;
};

}  // namespace OE::ObjectTracker2D
