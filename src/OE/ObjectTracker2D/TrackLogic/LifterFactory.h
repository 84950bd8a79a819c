#pragma once
// The lifter registry, exact names to new lifters. No lifter is registered
// yet: a configured "lifter_type" fails the logic's set-up with an error line.

#include <memory>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/TrackLogic/ILifter.h"

namespace OE::ObjectTracker2D {

class LifterFactory {
public:
    static const LifterFactory& Instance() {
        static const LifterFactory* const instance = new LifterFactory();
        return *instance;
    }
    const ComponentRegistry<std::unique_ptr<ILifter>>& registry() const { return registry_; }

private:
    LifterFactory() : registry_({}) {}
    ComponentRegistry<std::unique_ptr<ILifter>> registry_;
};

}  // namespace OE::ObjectTracker2D
