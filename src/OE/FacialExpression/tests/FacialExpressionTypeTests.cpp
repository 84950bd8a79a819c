/*
 * Checks the text and JSON forms of expression types and labels. The first test converts types to
 * text and back, including the error texts for unsupported values; the second takes a label
 * through JSON, then reads whole label arrays by way of JsonFileReader. Both use errorOf to
 * compare an exact error message.
 */
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/FacialExpression/Label.h"

namespace OE::FacialExpression {
namespace {

using Helper = FacialExpressionTypeHelper;

// Turns the outcome of a call into text, so that one EXPECT_EQ covers both that it threw and what
// it said. Only std::runtime_error is caught; another exception leaves the helper and fails the
// test.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(FacialExpressionType, TextFormsBothWays) {
    const std::pair<FacialExpressionType, const char*> forms[] = {{FacialExpressionType::Neutral, "neutral"},
                                                                  {FacialExpressionType::Happiness, "happiness"},
                                                                  {FacialExpressionType::Surprise, "surprise"}};
    for (const auto& [type, text] : forms) {
        EXPECT_EQ(Helper::facialExpressionTypeToString(type), text);
        EXPECT_EQ(Helper::facialExpressionTypeFromString(text), type);
    }
    // The message for an unsupported type carries its numeric value, so None shows up as '0'.
    EXPECT_EQ(errorOf([] { Helper::facialExpressionTypeToString(FacialExpressionType::None); }),
              "Unsupported facial expression type '0'");
    EXPECT_EQ(errorOf([] { Helper::facialExpressionTypeToString(static_cast<FacialExpressionType>(200)); }),
              "Unsupported facial expression type '200'");
    // Matching is exact: capitals are refused, and "none" is no accepted text although the
    // enumeration has None.
    for (const char* text : {"Happiness", "anger", "", "none"})
        EXPECT_EQ(errorOf([text] { Helper::facialExpressionTypeFromString(text); }),
                  std::string("Unsupported facial expression type '") + text + "'");
}

TEST(FacialExpressionLabel, JsonFormReadsMemberByMember) {
    const nlohmann::json written =
        Label{.index = 4, .facialExpressionType = FacialExpressionType::Surprise, .threshold = 0.25f};
    // 0.25 is exact in both float and double, so the stored threshold compares equal; a value such
    // as 0.3 would not.
    EXPECT_EQ(written, (nlohmann::json{{"index", 4}, {"facialExpressionType", "surprise"}, {"threshold", 0.25}}));
    EXPECT_EQ(written.get<Label>().facialExpressionType, FacialExpressionType::Surprise);

    // A label without a type has no JSON form.
    EXPECT_THROW(nlohmann::json(Label{}), std::runtime_error);

    // Missing members keep what the label held.
    Label kept{.index = 7, .facialExpressionType = FacialExpressionType::Happiness, .threshold = 0.5f};
    // The JSON integer 2 is accepted for the float threshold.
    nlohmann::json{{"threshold", 2}}.get_to(kept);
    EXPECT_EQ(kept.index, 7);
    EXPECT_EQ(kept.facialExpressionType, FacialExpressionType::Happiness);
    EXPECT_EQ(kept.threshold, 2.0f);

    // Array elements start from index 0, no type, threshold 0; "index" truncates.
    const JsonFileReader reader(nlohmann::json{
        {"labels", {{{"index", 2.9}}, {{"facialExpressionType", "neutral"}}, nlohmann::json::object()}}});
    const std::vector<Label> labels = jsonReaderGetLabelVector(reader, "labels", {});
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].index, 2);
    EXPECT_EQ(labels[0].facialExpressionType, FacialExpressionType::None);
    EXPECT_EQ(labels[1].index, 0);
    EXPECT_EQ(labels[1].facialExpressionType, FacialExpressionType::Neutral);
    EXPECT_EQ(labels[2].threshold, 0.0f);
    // A missing key gives back the caller's default list.
    EXPECT_EQ(jsonReaderGetLabelVector(reader, "absent", {Label{.index = 9}}).at(0).index, 9);

    // nlohmann's type_error does not derive from std::runtime_error, so errorOf could not catch
    // it.
    EXPECT_THROW(
        jsonReaderGetLabelVector(JsonFileReader(nlohmann::json{{"labels", {{{"threshold", "high"}}}}}), "labels", {}),
        nlohmann::json::type_error);
    EXPECT_EQ(errorOf([] {
                  jsonReaderGetLabelVector(
                      JsonFileReader(nlohmann::json{{"labels", {{{"facialExpressionType", "anger"}}}}}), "labels", {});
              }),
              "Unsupported facial expression type 'anger'");
}

}  // namespace
}  // namespace OE::FacialExpression
