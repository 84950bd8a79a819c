#pragma once
// The detection filters of a track logic, from its "detections_filtering"
// list, applied to every finished detection before matching.

#include <memory>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/IObjectFilter.h"

namespace OE::ObjectTracker2D {

// "ROI", "min_area", "min_height".
class ObjectFilteringFunctionFactory {
public:
    static const ObjectFilteringFunctionFactory& Instance();
    const ComponentRegistry<std::unique_ptr<IObjectFilter>>& registry() const { return registry_; }

private:
    ObjectFilteringFunctionFactory();
    ComponentRegistry<std::unique_ptr<IObjectFilter>> registry_;
};

class ObjectFilteringProvider {
public:
    virtual ~ObjectFilteringProvider() = default;
    // Replaces the list; unknown types and rejected sections are logged and
    // left out. JSON type errors propagate.
    virtual void Setup(const std::vector<std::shared_ptr<JsonFileReader>>& readers);
    // Removes the objects that any filter rejects; the rest keep their order.
    virtual void Filter(std::vector<std::shared_ptr<Object>>& objects);

    const std::vector<std::shared_ptr<IObjectFilter>>& filters() const { return filters_; }

private:
    std::vector<std::shared_ptr<IObjectFilter>> filters_;
};

}  // namespace OE::ObjectTracker2D
