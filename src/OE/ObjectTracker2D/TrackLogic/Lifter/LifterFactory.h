#pragma once
// The lifter registry: "skeleton" and "hand" (exact names) to new lifters.

#include <memory>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/ILifter.h"

namespace OE::ObjectTracker2D {

class LifterFactory {
public:
    static const LifterFactory& Instance();
    const ComponentRegistry<std::unique_ptr<ILifter>>& registry() const { return registry_; }

private:
    LifterFactory();
    ComponentRegistry<std::unique_ptr<ILifter>> registry_;
};

}  // namespace OE::ObjectTracker2D
