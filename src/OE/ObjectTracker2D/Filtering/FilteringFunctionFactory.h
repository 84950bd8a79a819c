#pragma once
// The filter registry: the "type" names of filter sections to new filters
// without configuration. Made once per process, read-only afterwards.

#include <memory>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D {

class FilteringFunctionFactory {
public:
    static const FilteringFunctionFactory& Instance();

    const ComponentRegistry<std::unique_ptr<IFilter>>& registry() const { return registry_; }

private:
    FilteringFunctionFactory();

    ComponentRegistry<std::unique_ptr<IFilter>> registry_;
};

}  // namespace OE::ObjectTracker2D
