#pragma once
// The detector registry: "SSDDetector", "NeuralDetectorBase",
// "NeuralHandDetector", "NeuralClassifierCounter" (exact names).

#include <memory>
#include <string>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/Detector/IDetector.h"

namespace OE::ObjectTracker2D {

class DetectorFactory {
public:
    static const DetectorFactory& Instance();
    // A new detector, or an empty pointer for an unknown name.
    std::shared_ptr<IDetector> createDetector(const std::string& name) const { return registry_.create(name); }
    const ComponentRegistry<std::shared_ptr<IDetector>>& registry() const { return registry_; }

private:
    DetectorFactory();
    ComponentRegistry<std::shared_ptr<IDetector>> registry_;
};

}  // namespace OE::ObjectTracker2D
