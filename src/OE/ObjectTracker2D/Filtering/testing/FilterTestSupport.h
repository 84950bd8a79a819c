/*
 * Short builders for the inputs of a filter test, plus a step that runs one frame.
 */
#pragma once
// Objects and sections for the filter tests.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D::Testing {

// Malformed JSON throws from parse, so a mistyped literal ends the test here.
inline std::shared_ptr<JsonFileReader> section(const std::string& text) {
    return std::make_shared<JsonFileReader>(nlohmann::json::parse(text));
}

inline Object::Landmark landmark(float x, float y, float spread = 0.0f, bool valid = true) {
    return Object::Landmark{x, y, spread, valid};
}

inline IFilter::StateParams frame(std::uint64_t timestamp, int rows = 480, int cols = 640) {
    return IFilter::StateParams{timestamp, rows, cols};
}

// Runs one filter the way a provider does.
inline void step(IFilter& filter, std::shared_ptr<Object>& object, const IFilter::StateParams& params) {
    // State first, since a filter may write back in UpdateObject what it chose in UpdateState.
    filter.UpdateState(object, params);
    filter.UpdateObject(object, params);
}

}  // namespace OE::ObjectTracker2D::Testing
