/*
 * Pins down how settings are looked up in two layers, the device class's section over the general
 * one. The reader tests parse a small document, let Layers cut both sections out of it and read
 * keys into preset variables, so an absent key shows as an unchanged preset. The last test takes
 * the same rule through SystemConfig, where the general layer is the document's top level.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

namespace {

using nlohmann::json;
using OE::JsonFileReader;

// Takes both sections from one document: device is the named section inside the device class's
// own, general the one at the top level. Either may be absent and must then act as a reader
// without keys, since tests ask for classes their document does not mention.
struct Layers {
    explicit Layers(const json& document, int deviceClass, const std::string& section = "detector")
        : root(document),
          device(OE::jsonReaderChild(
              OE::jsonReaderChild(root, OE::IConfig::GetDeviceClassKey(OE::TargetDeviceClass(deviceClass))), section)),
          general(OE::jsonReaderChild(root, section)) {}
    // Members are initialised in this order and the other two are built from root, so root has to
    // stay first.
    JsonFileReader root, device, general;
};

TEST(ObjectTracker2DLayeredJson, DeviceKeysOverrideKeyByKey) {
    const json document = json::parse(R"({"detector": {"threshold": 0.6, "image_width": 192},
                                           "ios_high_end": {"detector": {"threshold": 0.7}}})");
    struct Case {
        int deviceClass;
        float threshold;
    };
    // Classes 3 and 7 both read "ios_high_end" and get 0.7. Classes 0, 1 and 2 have no section
    // here and fall back to the general 0.6.
    for (const Case& c : {Case{3, 0.7f}, Case{7, 0.7f}, Case{0, 0.6f}, Case{1, 0.6f}, Case{2, 0.6f}}) {
        const Layers layers(document, c.deviceClass);
        float threshold = 0.5f;
        // Layering goes key by key: the width comes from the general section even for class 3,
        // whose own section lacks it, and the height, given in neither, keeps its 96.
        int width = 128, height = 96;
        OE::jsonReaderLayeredFloat(layers.device, layers.general, "threshold", threshold);
        OE::jsonReaderLayeredInt(layers.device, layers.general, "image_width", width);
        OE::jsonReaderLayeredInt(layers.device, layers.general, "image_height", height);
        EXPECT_FLOAT_EQ(threshold, c.threshold) << c.deviceClass;
        EXPECT_EQ(width, 192) << c.deviceClass;
        EXPECT_EQ(height, 96) << c.deviceClass;
    }
}

TEST(ObjectTracker2DLayeredJson, ClassesZeroAndOneShareTheLowSection) {
    const json document = json::parse(R"({"ios_low_end": {"detector": {"topk": 3}}})");
    for (int deviceClass : {0, 1}) {
        const Layers layers(document, deviceClass);
        // There is no general "detector" in this document, so a 3 can come from the device section
        // alone; a missed section would leave 50.
        int topk = 50;
        OE::jsonReaderLayeredInt(layers.device, layers.general, "topk", topk);
        EXPECT_EQ(topk, 3) << deviceClass;
    }
}

TEST(ObjectTracker2DLayeredJson, ChildSectionIsChosenWhole) {
    const json document = json::parse(R"({"detector": {"nms": {"eta": -0.5, "topk": 10, "threshold": 0.4}},
                                           "ios_mid_end": {"detector": {"nms": {"topk": 3}}}})");
    const Layers layers(document, 2);
    // Unlike single keys, a child section fetched this way is not merged. The device's "nms" holds
    // just "topk", so eta and threshold keep their presets of -0.2 and 0.2 and the general -0.5
    // and 0.4 are ignored.
    const JsonFileReader nms = OE::jsonReaderChildOrDefault(layers.device, "nms", layers.general);
    float eta = -0.2f, threshold = 0.2f;
    int topk = 50;
    OE::jsonReaderReadNumber(nms, "eta", eta);
    OE::jsonReaderReadInt(nms, "topk", topk);
    OE::jsonReaderReadNumber(nms, "threshold", threshold);
    EXPECT_EQ(topk, 3);
    EXPECT_FLOAT_EQ(eta, -0.2f);
    EXPECT_FLOAT_EQ(threshold, 0.2f);

    // Class 0 has no section here, so the general "nms" is used and topk goes from 3 to 10.
    const Layers low(document, 0);
    const JsonFileReader general = OE::jsonReaderChildOrDefault(low.device, "nms", low.general);
    OE::jsonReaderReadInt(general, "topk", topk);
    EXPECT_EQ(topk, 10);
}

TEST(ObjectTracker2DLayeredJson, ConversionsAndDefaults) {
    // "ios_mid_end" is an array here, not an object. It has to act like an absent section, so the
    // reads below get the general values.
    const json document = json::parse(R"({"detector": {"flag": true, "image_width": 191.9, "names": ["a", "b"],
                                           "means": [1, 2.5]}, "ios_mid_end": []})");
    const Layers layers(document, 2);
    float flag = 0.0f;
    int width = 0;
    OE::jsonReaderLayeredFloat(layers.device, layers.general, "flag", flag);
    OE::jsonReaderLayeredInt(layers.device, layers.general, "image_width", width);
    // A boolean is accepted as a number, true giving 1, and 191.9 is cut to 191, not rounded to
    // 192.
    EXPECT_FLOAT_EQ(flag, 1.0f);
    EXPECT_EQ(width, 191);
    EXPECT_EQ(OE::jsonReaderLayeredStringVectorOrDefault(layers.device, layers.general, "names", {"x"}),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(OE::jsonReaderLayeredStringVectorOrDefault(layers.device, layers.general, "labels", {"x"}),
              std::vector<std::string>{"x"});
    EXPECT_EQ(OE::jsonReaderLayeredFloatVectorOrDefault(layers.device, layers.general, "means", {}),
              (std::vector<float>{1.0f, 2.5f}));
    EXPECT_EQ(OE::jsonReaderLayeredStringOrDefault(layers.device, layers.general, "crop_type", ""), "");
}

TEST(ObjectTracker2DLayeredJson, WrongTypesThrowTheLibraryTypeError) {
    struct Case {
        const char* value;
        const char* message;
        void (*read)(const JsonFileReader&, const JsonFileReader&);
    };
    // The readers capture nothing, which lets them convert to the plain function pointers the
    // table holds.
    const auto readFloat = [](const JsonFileReader& d, const JsonFileReader& g) {
        float v = 0;
        OE::jsonReaderLayeredFloat(d, g, "key", v);
    };
    const auto readBool = [](const JsonFileReader& d, const JsonFileReader& g) {
        bool v = false;
        OE::jsonReaderLayeredBool(d, g, "key", v);
    };
    const auto readString = [](const JsonFileReader& d, const JsonFileReader& g) {
        std::string v;
        OE::jsonReaderLayeredString(d, g, "key", v);
    };
    const auto readVector = [](const JsonFileReader& d, const JsonFileReader& g) {
        std::vector<float> v;
        OE::jsonReaderLayeredFloatVector(d, g, "key", v);
    };
    // A null value is a wrong type, not an absent key, so it throws instead of leaving the
    // default. In the last row the array itself is fine and its second element throws.
    const Case cases[] = {
        {R"("0.5")", "type must be number, but is string", readFloat},
        {"null", "type must be number, but is null", readFloat},
        {"1", "type must be boolean, but is number", readBool},
        {"2", "type must be string, but is number", readString},
        {R"({"a": 1})", "type must be array, but is object", readVector},
        {R"([1, "x"])", "type must be number, but is string", readVector},
    };
    // The value is pasted in as raw JSON, and the three closing braces match the three objects
    // opened before it. It sits in the section of class 2 with no general one beside it.
    for (const Case& c : cases) {
        const json document = json::parse(std::string(R"({"ios_mid_end": {"detector": {"key": )") + c.value + "}}}");
        const Layers layers(document, 2);
        try {
            c.read(layers.device, layers.general);
            ADD_FAILURE() << c.value << " did not throw";
        } catch (const nlohmann::json::type_error& error) {
            // 302 is the library's id for a value of the wrong type. The message is searched for
            // its core because what() puts a prefix before it.
            EXPECT_EQ(error.id, 302) << c.value;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(ObjectTracker2DSystemConfig, TrackLogicTypeFromTheDeviceSectionOrTheTop) {
    struct Case {
        const char* document;
        int deviceClass;
        const char* type;
        bool loaded;
    };
    // In the second row class 3 finds no section of its own and gets "A" from the top. An empty
    // name and a missing key both end as "" and fail the load.
    const Case cases[] = {
        {R"({"track_logic_type": "A", "ios_mid_end": {"track_logic_type": "B"}})", 2, "B", true},
        {R"({"track_logic_type": "A", "ios_mid_end": {"track_logic_type": "B"}})", 3, "A", true},
        {R"({"track_logic_type": "A"})", 2, "A", true},
        {R"({"track_logic_type": ""})", 2, "", false},
        {"{}", 2, "", false},
    };
    for (const Case& c : cases) {
        OE::ObjectTracker2D::SystemConfig config;
        const auto reader = std::make_shared<JsonFileReader>(json::parse(c.document));
        EXPECT_EQ(config.Load(reader, OE::TargetDeviceClass(c.deviceClass)), c.loaded) << c.document;
        EXPECT_EQ(config.trackLogicType, c.type) << c.document;
        // The reader is kept in the failing rows too, as the same pointer and not a copy.
        EXPECT_EQ(config.jsonReader, reader);
    }
    OE::ObjectTracker2D::SystemConfig config;
    // A number is not treated as an empty name: it throws where the rows above return false.
    EXPECT_THROW(config.Load(std::make_shared<JsonFileReader>(json::parse(R"({"track_logic_type": 3})")),
                             OE::TargetDeviceClass(2)),
                 nlohmann::json::type_error);
}

}  // namespace
