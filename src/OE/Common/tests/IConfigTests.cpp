/*
 * Checks the static name lookups on IConfig and the JSON conversion of Padding. Mode and crop
 * lookups that fail still return 0 and leave a log line, while an unlisted backend name throws.
 * Padding is read side by side into an existing object, so sides that the JSON leaves out keep
 * their old values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"

namespace {

using OE::IConfig;

TEST(VisionIConfig, ConvertsModesAndCropTypesLoggingUnknownOnes) {
    struct Case {
        std::string text;
        int value;
        bool logged;
    };
    // "Disabled" and "cpu" both give 0, so only the log line tells a real mode from a misspelt
    // one. Matching is case-sensitive.
    for (const Case& c : {Case{"CPU", 1, false}, Case{"Auto", 2, false}, Case{"Disabled", 0, false},
                          Case{"cpu", 0, true}, Case{"", 0, true}}) {
        // A new capture for each case keeps log lines of earlier cases out of the comparison.
        OE::Testing::VisionLogCapture log;
        EXPECT_EQ(IConfig::ConvertStringToCoreMLMode(c.text), c.value) << c.text;
        EXPECT_EQ(log.texts(),
                  c.logged ? std::vector<std::string>{"VaroRA: Wrong CoreML mode.\n"} : std::vector<std::string>{})
            << c.text;
    }
    for (const Case& c : {Case{"Random", 1, false}, Case{"Pad", 0, false}, Case{"", 0, false}, Case{"pad", 0, true},
                          Case{"random", 0, true}}) {
        OE::Testing::VisionLogCapture log;
        EXPECT_EQ(IConfig::ConvertStringToCropType(c.text), c.value) << c.text;
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u) << c.text;
        if (c.logged) {
            EXPECT_NE(log.texts()[0].find("Unsupported crop type"), std::string::npos);
        }
    }
}

TEST(VisionIConfig, DeviceClassKeys) {
    const std::vector<std::string> expected{"ios_high_end", "ios_low_end",  "ios_low_end",
                                            "ios_mid_end",  "ios_high_end", "ios_high_end",
                                            "ios_high_end", "ios_high_end", "ios_high_end"};
    // The table starts at -1, hence the index value + 1: value 2 reads expected[3], "ios_mid_end".
    // Renumbering the enum would shift these pairs.
    for (int value = -1; value <= 7; ++value)
        EXPECT_EQ(IConfig::GetDeviceClassKey(static_cast<OE::TargetDeviceClass>(value)), expected[value + 1]) << value;
}

TEST(VisionIConfig, MapsBackendNames) {
    using ZavaVid::Backend;
    EXPECT_EQ(IConfig::MapToBackendTypes({"coreml", "darido", "mace", "hexagon", "darido"}),
              (std::vector<Backend::Type>{Backend::CoreML, Backend::DarIDO, Backend::MACE, Backend::HEXAGON,
                                          Backend::DarIDO}));
    EXPECT_TRUE(IConfig::MapToBackendTypes({}).empty());
    try {
        // The first name is valid, so the throw shows that one bad entry fails the whole list.
        IConfig::MapToBackendTypes({"darido", "CoreML"});
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        // This wording is the one libc++ uses for a failed at(); another standard library words it
        // differently.
        EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
    }
}

TEST(VisionIConfig, PaddingJson) {
    OE::Padding padding{1, 2, 3, 4};
    // Only "left" is present, so 3 becomes 5 while 1, 2 and 4 stay.
    nlohmann::json{{"left", 5}}.get_to(padding);
    EXPECT_EQ(std::vector<int>({padding.top, padding.bottom, padding.left, padding.right}),
              (std::vector<int>{1, 2, 5, 4}));
    nlohmann::json::array({1, 2}).get_to(padding);  // not an object: unchanged
    EXPECT_EQ(padding.left, 5);

    const OE::Padding written{-7, 8, 9, 10};
    const nlohmann::json json = written;
    EXPECT_EQ(json, (nlohmann::json{{"top", -7}, {"bottom", 8}, {"left", 9}, {"right", 10}}));
    const OE::Padding read = json.get<OE::Padding>();
    EXPECT_EQ(std::vector<int>({read.top, read.bottom, read.left, read.right}), (std::vector<int>{-7, 8, 9, 10}));
    // A side that is present but not a number throws instead of being skipped.
    EXPECT_THROW(nlohmann::json({{"top", "wide"}}).get_to(padding), nlohmann::json::type_error);
}

}  // namespace
