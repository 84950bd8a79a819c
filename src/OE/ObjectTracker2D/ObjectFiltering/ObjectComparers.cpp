/*
 * Orders detections for matching, either by falling confidence or by rising distance from a
 * reference point. MakeObjectComparer looks a name up in the factory's registry, initialises the
 * result and falls back to confidence when either step fails. SortObjects then uses the comparer
 * in two stages, IsOrderable before Compare, so Compare is not used on NaN keys there.
 */
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectComparers.h"

#include <algorithm>
#include <cmath>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/IObjectFilter.h"

namespace OE::ObjectTracker2D {

bool ConfidenceObjectComparer::Compare(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) {
    return a->confidence > b->confidence;
}

bool ConfidenceObjectComparer::IsOrderable(const std::shared_ptr<Object>& object) {
    return !std::isnan(object->confidence);
}

// A NaN in either centre coordinate makes the distance NaN, which IsOrderable relies on. With the
// reference at (0.5, 0.5), a centre at (0.9, 0.9) gives sqrt(0.16 + 0.16), about 0.566.
double ProximityObjectComparer::distance(const Object& object) const {
    const cv::Point_<float> center = GetRectCenter(object.boundingBox);
    const double dx = center.x - referenceX;
    const double dy = center.y - referenceY;
    return std::sqrt(dx * dx + dy * dy);
}

bool ProximityObjectComparer::Compare(const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) {
    return distance(*a) < distance(*b);
}

bool ProximityObjectComparer::IsOrderable(const std::shared_ptr<Object>& object) {
    return !std::isnan(distance(*object));
}

bool ProximityObjectComparer::Initialize(const std::shared_ptr<JsonFileReader>& reader) {
    // Both values are read before presence is checked, so a section with only "X" still sets
    // referenceX although the result is false.
    jsonReaderReadNumber(*reader, "X", referenceX);
    jsonReaderReadNumber(*reader, "Y", referenceY);
    return Detail::jsonMember(*reader, "X") && Detail::jsonMember(*reader, "Y");
}

namespace {
template <class Comparer>
std::unique_ptr<IObjectComparer> make() {
    return std::make_unique<Comparer>();
}
}  // namespace

ObjectCompareFunctionFactory::ObjectCompareFunctionFactory()
    : registry_({
          {"Confidence", make<ConfidenceObjectComparer>},
          {"Proximity", make<ProximityObjectComparer>},
      }) {}

const ObjectCompareFunctionFactory& ObjectCompareFunctionFactory::Instance() {
    // Never deleted, so the registry stays usable while other static objects are destroyed at
    // exit.
    static const ObjectCompareFunctionFactory* const instance = new ObjectCompareFunctionFactory();
    return *instance;
}

std::unique_ptr<IObjectComparer> MakeObjectComparer(const std::string& name,
                                                    const std::shared_ptr<JsonFileReader>& params) {
    std::unique_ptr<IObjectComparer> comparer = ObjectCompareFunctionFactory::Instance().registry().create(name);
    // The null test must come first, as an unknown name yields no comparer to initialise. The
    // replacement needs no Initialize call because the confidence comparer has no settings.
    if (!comparer || !comparer->Initialize(params))
        comparer = std::make_unique<ConfidenceObjectComparer>();
    return comparer;
}

void SortObjects(std::vector<std::shared_ptr<Object>>& objects, IObjectComparer& comparer) {
    // Confidences 0.2, NaN, 0.9 become 0.2, 0.9, NaN here, and the sort below then touches only
    // the first two.
    const auto orderableEnd =
        std::stable_partition(objects.begin(), objects.end(),
                              [&comparer](const std::shared_ptr<Object>& o) { return comparer.IsOrderable(o); });
    std::stable_sort(objects.begin(), orderableEnd,
                     [&comparer](const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) {
                         return comparer.Compare(a, b);
                     });
}

}  // namespace OE::ObjectTracker2D
