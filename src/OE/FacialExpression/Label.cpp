/*
 * Converts one network label to and from JSON and reads lists of them through the configuration
 * reader. The JSON library finds to_json and from_json by argument-dependent lookup, so both must
 * stay in Label's namespace.
 */
#include "src/OE/FacialExpression/Label.h"

#include <nlohmann/json.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE::FacialExpression {

void to_json(nlohmann::json& json, const Label& label) {
    json = nlohmann::json{
        {"index", label.index},
        {"facialExpressionType", FacialExpressionTypeHelper::facialExpressionTypeToString(label.facialExpressionType)},
        {"threshold", label.threshold}};
}

void from_json(const nlohmann::json& json, Label& label) {
    // No error here: a list element such as 5 stays a default label with index 0, type None and
    // threshold 0.
    if (!json.is_object())
        return;
    if (const auto found = json.find("index"); found != json.end())
        label.index = Detail::jsonToInt(*found);
    if (const auto found = json.find("threshold"); found != json.end())
        label.threshold = found->get<float>();
    // Read last, so an unknown text throws with index and threshold already stored.
    if (const auto found = json.find("facialExpressionType"); found != json.end())
        label.facialExpressionType =
            FacialExpressionTypeHelper::facialExpressionTypeFromString(found->get<std::string>());
}

std::vector<Label> jsonReaderGetLabelVector(const JsonFileReader& reader, const std::string& key,
                                            std::vector<Label> fallback) {
    return jsonReaderGet<std::vector<Label>>(reader, key, std::move(fallback));
}

}  // namespace OE::FacialExpression
