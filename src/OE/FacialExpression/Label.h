#pragma once
// One output class of the expression network and its JSON form:
// {"index": int, "facialExpressionType": text, "threshold": number}.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "src/OE/FacialExpression/FacialExpressionType.h"

namespace OE {
class JsonFileReader;
}

namespace OE::FacialExpression {

struct Label {
    std::int32_t index = 0;  // place among the network outputs; labels are ordered by it
    FacialExpressionType facialExpressionType = FacialExpressionType::None;  // reported when this class wins
    float threshold = 0.0f;  // smallest output at which the class is reported
};

// Writes all three members; a label of type None throws (it has no text).
void to_json(nlohmann::json& json, const Label& label);
// Reads each member present; missing ones leave the field as it was. Wrong
// kinds throw the JSON library's type error, unknown type texts the text
// form's error.
void from_json(const nlohmann::json& json, Label& label);

// The array under `key`, each element read into a default label; the
// fallback when the key is absent.
std::vector<Label> jsonReaderGetLabelVector(const JsonFileReader& reader, const std::string& key,
                                            std::vector<Label> fallback);

}  // namespace OE::FacialExpression
