#pragma once
// The order in which a track logic takes up a frame's detections: by
// confidence, or by the distance of the box centre from a reference point.

#include <memory>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE {
class JsonFileReader;
}

namespace OE::ObjectTracker2D {

class IObjectComparer {
public:
    // True when `a` goes before `b`; a strict ordering over orderable objects.
    virtual bool Compare(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) = 0;
    virtual bool Initialize(const std::shared_ptr<JsonFileReader>& reader) = 0;
    virtual ~IObjectComparer() = default;
    // False when the object's key is NaN: it then compares with nothing.
    virtual bool IsOrderable(const std::shared_ptr<Object>& object) = 0;
};

class ConfidenceObjectComparer : public IObjectComparer {
public:
    bool Compare(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) override;
    bool Initialize(const std::shared_ptr<JsonFileReader>&) override { return true; }
    bool IsOrderable(const std::shared_ptr<Object>& object) override;
};

class ProximityObjectComparer : public IObjectComparer {
public:
    bool Compare(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) override;
    // Reads "X" and "Y"; true only when both are present.
    bool Initialize(const std::shared_ptr<JsonFileReader>& reader) override;
    bool IsOrderable(const std::shared_ptr<Object>& object) override;

    double distance(const Object& object) const;

    float referenceX = 0.0f;
    float referenceY = 0.0f;
};

// "Confidence", "Proximity".
class ObjectCompareFunctionFactory {
public:
    static const ObjectCompareFunctionFactory& Instance();
    const ComponentRegistry<std::unique_ptr<IObjectComparer>>& registry() const { return registry_; }

private:
    ObjectCompareFunctionFactory();
    ComponentRegistry<std::unique_ptr<IObjectComparer>> registry_;
};

// The named comparer initialised from its section; the confidence comparer
// when the name is unknown or the section is rejected. JSON type errors propagate.
std::unique_ptr<IObjectComparer> MakeObjectComparer(const std::string& name,
                                                    const std::shared_ptr<JsonFileReader>& params);

// Stable sort by the comparer with unorderable (NaN-keyed) objects last, in
// their original order: a NaN key would break the sort's strict weak ordering.
void SortObjects(std::vector<std::shared_ptr<Object>>& objects, IObjectComparer& comparer);

}  // namespace OE::ObjectTracker2D
