/*
 * Parses JSON texts into NeuralModelParameters and checks the fields that come out: the defaults,
 * the flat and nested spellings of a setting, the section chosen for a device class, feature
 * shapes and the errors for bad input. Each text is placed as config.json in an in-memory folder
 * without a model file, so reading a configuration does not depend on the network being there.
 * Most tests walk a table of cases and trace the current one, so a failure names its configuration
 * or device class.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/NeuralEffect/NeuralModelParameters.h"

namespace {

using OE::NeuralEffect::NeuralModelParameters;
using Shape = ZavaVid::TensorShape;

constexpr auto HIGH_END = OE::TargetDeviceClass{3};

// The default class is 3, for which an "ios_high_end" section is read when the text has one;
// otherwise the top level supplies the values.
NeuralModelParameters parse(const std::string& config, OE::TargetDeviceClass deviceClass = HIGH_END) {
    auto factory = std::make_shared<OE::Testing::MemoryFileFactory>();
    factory->Add("config.json", config);
    return NeuralModelParameters(factory, deviceClass);
}

// Gives the exception's text, or a fixed text that matches none of the expected prefixes when
// parsing succeeds.
std::string failureOf(const std::string& config) {
    try {
        parse(config);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(NeuralModelParameters, EmptyObjectKeepsEveryDefault) {
    const NeuralModelParameters p = parse("{}");
    EXPECT_EQ(p.m_modelName, "model.pb");
    EXPECT_TRUE(p.m_inputLayer.empty());
    EXPECT_TRUE(p.m_inputShape.IsUnspecified());
    EXPECT_EQ(p.m_texturePosition, 1.0f);
    // Four entries by default, but a configured list replaces them whole: [0.5, 2] in the next
    // test leaves two entries, not four.
    EXPECT_EQ(p.m_textureScale, (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(p.m_inputPadding.top + p.m_inputPadding.bottom + p.m_inputPadding.left + p.m_inputPadding.right, 0);
    EXPECT_EQ(p.m_inputNoiseStddev, 0.0f);
    EXPECT_TRUE(p.m_features.empty());
    EXPECT_TRUE(p.m_outputLayer.empty() && p.m_warpLayer.empty());
    EXPECT_EQ(p.m_blendMode, 0);
    EXPECT_EQ(p.m_loadMode, 1);
    EXPECT_EQ(p.m_coreMLMode, 2);
    // Has to be fatal, since the next lines read through the pointer. The options object exists
    // even when the configuration has no "zavaVidOptions".
    ASSERT_NE(p.m_zavaVidOptions, nullptr);
    // Separate flags record whether a scale or a mean was given, because a scale of 1 alone could
    // not tell the default from a configured value.
    EXPECT_FALSE(p.m_zavaVidOptions->enableScale || p.m_zavaVidOptions->enableMeanSubtraction);
    EXPECT_EQ(p.m_zavaVidOptions->scale, 1.0f);
    EXPECT_TRUE(p.m_backendTypes.empty());
}

TEST(NeuralModelParameters, TopLevelMembersFillTheRecord) {
    // A member the reader does not know is skipped, even when it is null, whereas a known number
    // member such as "blendMode" throws on null.
    const NeuralModelParameters p = parse(R"({
        "modelName": "net.dnn", "coreMLMode": "CPUOnly", "inputLayer": "in", "textureSize": [320, 256],
        "texturePosition": 2, "textureScale": [0.5, 2], "inputNoiseStddev": 0.25,
        "inputPadding": {"left": 8}, "outputLayer": "out", "blendMode": 3.9,
        "zavaVidOptions": {"scale": 0.5, "mean": [1, 2, 3]},
        "backendPriorityList": ["coreml", "darido"], "unknownMember": null})");
    EXPECT_EQ(p.m_modelName, "net.dnn");
    EXPECT_EQ(p.m_coreMLMode, 1);
    EXPECT_EQ(p.m_inputLayer, "in");
    // "textureSize" gives only width and height; the 3 channels are filled in.
    EXPECT_EQ(p.m_inputShape, (Shape{320, 256, 3, 1}));
    EXPECT_EQ(p.m_texturePosition, 2.0f);
    EXPECT_EQ(p.m_textureScale, (std::vector<float>{0.5f, 2.0f}));
    EXPECT_EQ(p.m_inputNoiseStddev, 0.25f);
    EXPECT_EQ(p.m_inputPadding.top, 0);
    EXPECT_EQ(p.m_inputPadding.bottom, 0);
    EXPECT_EQ(p.m_inputPadding.left, 8);
    EXPECT_EQ(p.m_inputPadding.right, 0);
    EXPECT_EQ(p.m_outputLayer, "out");
    EXPECT_EQ(p.m_blendMode, 3);  // cut toward zero
    EXPECT_TRUE(p.m_zavaVidOptions->enableScale);
    EXPECT_EQ(p.m_zavaVidOptions->scale, 0.5f);
    EXPECT_TRUE(p.m_zavaVidOptions->enableMeanSubtraction);
    EXPECT_EQ(p.m_zavaVidOptions->mean, (std::vector<float>{1, 2, 3}));
    // The order of the list is kept: "coreml" becomes 2 and "darido" 1.
    EXPECT_EQ(p.m_backendTypes,
              (std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::Type(2), ZavaVid::Backend::Type(1)}));
}

TEST(NeuralModelParameters, DeviceSectionOverridesOnlySectionMembers) {
    // The flat members and the nested "input" object set the same fields, and the nested one wins:
    // "topInput" beats "topIn" and position 9 beats 4. The same holds inside a section, so the
    // mid-end "inputLayer" is dropped although its "input" has no name.
    const std::string config = R"({
        "modelName": "top.pb", "inputLayer": "topIn", "texturePosition": 4, "blendMode": 1,
        "backendPriorityList": ["darido"],
        "input": {"name": "topInput", "size": [64, 64], "position": 9},
        "ios_low_end": {"modelName": "low.pb"},
        "ios_mid_end": {"modelName": "mid.pb", "inputLayer": "ignored", "blendMode": 2,
                        "backendPriorityList": ["coreml"], "input": {"size": [32, 16]},
                        "output": {"warp": "w"}}})";
    // One row per device class, with the values expected after the section is laid over the top
    // level. A member missing in the section keeps its top-level value, as blend mode 1 does for
    // the low-end classes.
    struct Case {
        int deviceClass;
        const char* modelName;
        const char* inputLayer;
        Shape shape;
        float position;
        int blendMode;
        int backend;
        const char* warp;
    };
    const Case cases[] = {
        // Class 0 and 1 share the low-end section; it holds only the model name.
        {0, "low.pb", "topInput", {64, 64, 3, 1}, 9.0f, 1, 1, ""},
        {1, "low.pb", "topInput", {64, 64, 3, 1}, 9.0f, 1, 1, ""},
        // The section's "input" replaces the top one whole: no name, position from the top member.
        {2, "mid.pb", "", {32, 16, 3, 1}, 4.0f, 2, 2, "w"},
        // No high-end section: the top level is the section.
        {3, "top.pb", "topInput", {64, 64, 3, 1}, 9.0f, 1, 1, ""},
        {-1, "top.pb", "topInput", {64, 64, 3, 1}, 9.0f, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        const NeuralModelParameters p = parse(config, OE::TargetDeviceClass{c.deviceClass});
        EXPECT_EQ(p.m_modelName, c.modelName);
        EXPECT_EQ(p.m_inputLayer, c.inputLayer);
        EXPECT_EQ(p.m_inputShape, c.shape);
        EXPECT_EQ(p.m_texturePosition, c.position);
        EXPECT_EQ(p.m_blendMode, c.blendMode);
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(p.m_backendTypes.size(), 1u);
        EXPECT_EQ(int(p.m_backendTypes[0]), c.backend);
        EXPECT_EQ(p.m_warpLayer, c.warp);
    }
}

TEST(NeuralModelParameters, MembersReadInTheirOwnRules) {
    // Pairs a configuration with the check of the one rule it shows, so each row can look at
    // different fields.
    struct Case {
        const char* config;
        std::function<void(const NeuralModelParameters&)> check;
    };
    // Mode names are matched by exact case: "CPUOnly" gives 1 in the test above, while "cpuonly"
    // and an empty text end at the default 2. A zero in "textureSize" leaves the shape
    // unspecified.
    const Case cases[] = {
        {R"({"coreMLMode": "cpuonly"})", [](auto& p) { EXPECT_EQ(p.m_coreMLMode, 2); }},
        {R"({"coreMLMode": ""})", [](auto& p) { EXPECT_EQ(p.m_coreMLMode, 2); }},
        {R"({"coreMLMode": "disabled"})", [](auto& p) { EXPECT_EQ(p.m_coreMLMode, 0); }},
        {R"({"textureSize": [0, 256]})", [](auto& p) { EXPECT_TRUE(p.m_inputShape.IsUnspecified()); }},
        // An input object without a size sets none, even after "textureSize".
        {R"({"textureSize": [8, 8], "input": {"name": "x"}})",
         [](auto& p) { EXPECT_TRUE(p.m_inputShape.IsUnspecified()); }},
        {R"({"outputLayer": "o", "output": {"warp": "w"}})",
         [](auto& p) {
             // An "output" object without a name clears the layer that "outputLayer" had set; it
             // does not fall back to "o".
             EXPECT_EQ(p.m_outputLayer, "");
             EXPECT_EQ(p.m_warpLayer, "w");
         }},
        {R"({"zavaVidOptions": {"mean": []}})",
         [](auto& p) {
             // The presence of the member turns subtraction on, not its content, so code that
             // reads the mean must cope with an empty list while the flag is set.
             EXPECT_TRUE(p.m_zavaVidOptions->enableMeanSubtraction);
             EXPECT_TRUE(p.m_zavaVidOptions->mean.empty());
             EXPECT_FALSE(p.m_zavaVidOptions->enableScale);
         }},
        // Values are not validated here; the front end refuses them at load.
        {R"({"zavaVidOptions": {"scale": 7}})", [](auto& p) { EXPECT_EQ(p.m_zavaVidOptions->scale, 7.0f); }},
        {R"({"inputPadding": {"top": 1, "bottom": 2, "left": 3, "right": 4}, "input": {"padding": {"top": 5}}})",
         [](auto& p) {
             // The nested padding replaces the flat one whole: top becomes 5, and right goes back
             // to 0 instead of keeping 4.
             EXPECT_EQ(p.m_inputPadding.top, 5);
             EXPECT_EQ(p.m_inputPadding.right, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // The parsed record is a temporary that lives until the check returns, so a check must not
        // keep a reference to it.
        c.check(parse(c.config));
    }
}

TEST(NeuralModelParameters, FeaturesGetTheirShapes) {
    const NeuralModelParameters p = parse(R"({"features": {
        "b_tex": {"type": "texture", "size": [64, 32], "channels": 1},
        "a_arr": {"type": "array", "length": 7},
        "c_empty": {"type": "array"},
        "d_tex": {"type": "texture", "channels": 4}}})");
    // A texture becomes {width, height, channels, 1} and an array {1, 1, length, 1}. A missing
    // length or size is not an error but gives zeros, as for "c_empty" and "d_tex".
    ASSERT_EQ(p.m_features.size(), 4u);
    EXPECT_EQ(p.m_features.at("a_arr"), (Shape{1, 1, 7, 1}));
    EXPECT_EQ(p.m_features.at("b_tex"), (Shape{64, 32, 1, 1}));
    EXPECT_EQ(p.m_features.at("c_empty"), (Shape{1, 1, 0, 1}));
    EXPECT_EQ(p.m_features.at("d_tex"), (Shape{0, 0, 4, 1}));
    // The section's features replace the top level's whole.
    const NeuralModelParameters s =
        parse(R"({"features": {"a": {"type": "array"}}, "ios_high_end": {"features": {"b": {"type": "array"}}}})");
    ASSERT_EQ(s.m_features.size(), 1u);
    EXPECT_EQ(s.m_features.count("b"), 1u);
}

TEST(NeuralModelParameters, BadConfigurationsThrowTheirErrors) {
    struct Case {
        const char* config;
        const char* message;  // prefix of what()
    };
    // An absent feature type is reported like an unknown one, with nothing between the dash and
    // the trailing space. The texts that start with "[json.exception" are worded by the JSON
    // library, so a change of that library can break these rows while the parser still behaves the
    // same.
    const Case cases[] = {
        {R"({"features": {"x": {"type": "image"}}})", "NeuralModelParameters: unknown Feature Type - image \n"},
        {R"({"features": {"x": {}}})", "NeuralModelParameters: unknown Feature Type -  \n"},
        {R"({"backendPriorityList": ["coreml", "tpu"]})", "unordered_map::at: key not found"},
        {R"({"modelName": 5})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"texturePosition": "far"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"textureScale": 2})", "[json.exception.type_error.302] type must be array, but is number"},
        {R"({"blendMode": null})", "[json.exception.type_error.302] type must be number, but is null"},
        {R"({"textureSize": [320]})", "NeuralModelParameters: \"textureSize\" needs a width and a height"},
        {R"({"input": {"size": []}})", "NeuralModelParameters: \"size\" needs a width and a height"},
        {R"({"features": {"t": {"type": "texture", "size": [4]}}})",
         "NeuralModelParameters: \"size\" needs a width and a height"},
        {"{\"modelName\": ", "Could not load the content in JSON file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 means
        // that the message begins with the expected text, and whatever follows it is ignored.
        EXPECT_EQ(failureOf(c.config).rfind(c.message, 0), 0u) << failureOf(c.config);
    }
    // A folder without config.json throws; it does not yield the defaults that an empty object
    // gives.
    auto empty = std::make_shared<OE::Testing::MemoryFileFactory>();
    EXPECT_THROW(NeuralModelParameters(empty, HIGH_END), std::runtime_error);
}

}  // namespace
