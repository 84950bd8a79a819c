/*
 * Pins down how Version reads text and JSON, prints itself and compares. The cases rest on two
 * rules: a part that was never set is -1, and a version with such a part, or with four zeros, is
 * not valid.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Foundation/Version.h"

namespace {

using VCam::Version;

// Each case starts from its own version because setFromString leaves the parts missing from the
// text as they were: "1.2.3" ends in -1 on a default version but in 0 on 0.0.0.0. A part that is
// empty or no number becomes 0, and a fifth part is ignored.
TEST(VersionTest, TextSetsThePartsItHas) {
    struct Case {
        Version start;
        const char* text;
        const char* result;
        bool valid;
    };
    for (const Case& c :
         {Case{Version(), "1.2.3.4", "1.2.3.4", true}, Case{Version(), "1.2.3", "1.2.3.-1", false},
          Case{Version(0, 0, 0, 0), "1.2.3", "1.2.3.0", true}, Case{Version(), "1.x.3.4", "1.0.3.4", true},
          Case{Version(), "1..3.4", "1.0.3.4", true}, Case{Version(), "1.2.3.4.5", "1.2.3.4", true},
          Case{Version(), "0.0.0.0", "0.0.0.0", false}, Case{Version(), "0.0.0.1", "0.0.0.1", true}}) {
        Version v = c.start;
        v.setFromString(c.text);
        EXPECT_EQ(v.toString(), c.result) << c.text;
        EXPECT_EQ(v.isValid(), c.valid) << c.text;
    }
    EXPECT_EQ(Version(QStringLiteral("1.2.3.4")).toShortString(), "1.2.3");
    EXPECT_EQ(Version(QStringLiteral("1.2.3.4")).toShortStdString(), "1.2.3");
    EXPECT_EQ(Version(QStringLiteral("1.2.3.4")).toStdString(), "1.2.3.4");
}

TEST(VersionTest, ComparesPartByPart) {
    EXPECT_LT(Version(1, 2, 3, 4), Version(1, 2, 4, 0));
    // Parts compare as numbers; as text, "10" would sort before "9".
    EXPECT_GT(Version(1, 10, 0, 0), Version(1, 9, 9, 9));
    EXPECT_LE(Version(1, 2, 3, 4), Version(1, 2, 3, 4));
    EXPECT_GE(Version(2, 0, 0, 0), Version(1, 99, 99, 99));
    EXPECT_EQ(Version(QStringLiteral("1.2.3.4")), Version(1, 2, 3, 4));
    EXPECT_NE(Version(1, 2, 3, 4), Version(1, 2, 3, 5));
    EXPECT_FALSE(Version(1, 2, 3, 5) < Version(1, 2, 3, 4));
}

TEST(VersionTest, JsonRoundTripAndErrors) {
    const nlohmann::json json = Version(1, 2, 3, 4).toJson();
    EXPECT_EQ(json, (nlohmann::json{{"major", 1}, {"minor", 2}, {"patch", 3}, {"build", 4}}));
    EXPECT_EQ(Version(json), Version(1, 2, 3, 4));
    const Version partial(nlohmann::json{{"major", 1}});
    // Keys missing from the object leave their parts at -1 instead of throwing.
    EXPECT_EQ(partial.toString(), "1.-1.-1.-1");
    EXPECT_FALSE(partial.isValid());
    EXPECT_THROW(Version{nlohmann::json::array()}, nlohmann::json::type_error);
    EXPECT_THROW(Version{nlohmann::json({{"major", "1"}})}, nlohmann::json::type_error);
    // nlohmann's plain conversion to int accepts a boolean, so this refusal needs a check of the
    // value's type.
    EXPECT_THROW(Version{nlohmann::json({{"major", true}, {"minor", 1}})}, nlohmann::json::type_error);
}

}  // namespace
