/*
 * Checks how AlignerParameters and SegmentationParameters are filled from a JSON configuration:
 * defaults, number and boolean conversions, enumeration names and the errors for wrong types. Each
 * test parses literals through readerOf, builds the parameters from the reader and compares the
 * fields. An unknown enumeration name falls back to a default, whereas a value of the wrong JSON
 * type throws. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/NeuralEffect/AlignerParameters.h"

namespace {

using OE::JsonFileReader;
using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::AlignmentType;
using OE::NeuralEffect::HairStrategy;
using OE::NeuralEffect::SegmentationParameters;
using OE::NeuralEffect::StitchingType;

// Text that is not valid JSON throws here, before a parameters object exists, so a typo in a test
// literal shows as a parse error and not as a default.
JsonFileReader readerOf(const char* json) { return JsonFileReader(nlohmann::json::parse(json)); }

// Floats are compared exactly because both sides are expected to hold the very same defaults. A
// field added to AlignerParameters has to be added here too, or the defaults test passes without
// looking at it.
bool sameFields(const AlignerParameters& a, const AlignerParameters& b) {
    return a.targetSize == b.targetSize && a.eyeVertical == b.eyeVertical &&
           a.eyeMouthVerticalDist == b.eyeMouthVerticalDist && a.eyeCentroidDist == b.eyeCentroidDist &&
           a.hullDilatePct == b.hullDilatePct && a.blurRadiusPct == b.blurRadiusPct && a.yOffsetPct == b.yOffsetPct &&
           a.paddingPct == b.paddingPct && a.fixChin == b.fixChin && a.blendFace == b.blendFace &&
           a.blendForeground == b.blendForeground && a.laplacianBlend == b.laplacianBlend &&
           a.transferFaceColor == b.transferFaceColor && a.transferHairColor == b.transferHairColor &&
           a.alignmentType == b.alignmentType && a.stitchingType == b.stitchingType &&
           a.hairStrategy == b.hairStrategy && a.maskLabels == b.maskLabels;
}

// The literal checks pin the defaults first, so the loop needs only equality with a
// default-constructed object. An array or null at the top level counts as an empty table, although
// null under a key throws (see WrongJsonTypesThrowTheLibraryError).
TEST(AlignerParameters, DefaultsForEmptyOrNonObjectValues) {
    const AlignerParameters defaults;
    EXPECT_EQ(defaults.targetSize, 256);
    EXPECT_EQ(defaults.eyeVertical, 50);
    EXPECT_EQ(defaults.eyeMouthVerticalDist, 63);
    EXPECT_EQ(defaults.eyeCentroidDist, 110);
    // Both fractions are exact in binary (42 / 256 and 58 / 256), so they need no tolerance.
    EXPECT_EQ(defaults.yOffsetPct, 0.1640625f);
    EXPECT_EQ(defaults.paddingPct, 0.2265625f);
    EXPECT_TRUE(defaults.transferFaceColor && defaults.transferHairColor);
    EXPECT_FALSE(defaults.fixChin || defaults.blendFace || defaults.blendForeground || defaults.laplacianBlend);
    EXPECT_EQ(defaults.alignmentType, AlignmentType::Rotation);
    EXPECT_EQ(defaults.stitchingType, StitchingType::None);
    EXPECT_EQ(defaults.hairStrategy, HairStrategy::None);
    for (const char* json : {"{}", "[]", "null", "[1, 2]"}) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(sameFields(AlignerParameters(readerOf(json)), defaults));
        const SegmentationParameters segmentation(readerOf(json));
        EXPECT_EQ(segmentation.resolution, 256);
        EXPECT_TRUE(segmentation.modelName.empty() && segmentation.labels.empty());
    }
}

// Numbers convert as a C++ cast would: 300.9 is cut to 300, true becomes 1, false becomes 0.0f and
// the integer 1 becomes 1.0f. The boolean fields are given the opposite of their defaults, so a
// key that is not read shows up.
TEST(AlignerParameters, ReadsEveryKeyWithTheLibraryConversions) {
    const AlignerParameters p(readerOf(R"({
        "targetSize": 300.9, "eyeVertical": true, "eyeMouthVerticalDist": -4, "eyeCentroidDist": 90,
        "yOffsetPct": 0.25, "paddingPct": 1, "hullDilatePct": -0.1, "blurRadiusPct": false,
        "fixChin": true, "blendFace": true, "blendForeground": true, "laplacianBlend": true,
        "transferFaceColor": false, "transferHairColor": false, "maskLabels": ["hair", "face"],
        "hairStrategy": "gray_hair", "alignmentType": "CelebAHQ", "stitchingType": "segmentation"})"));
    EXPECT_EQ(p.targetSize, 300);
    EXPECT_EQ(p.eyeVertical, 1);
    EXPECT_EQ(p.eyeMouthVerticalDist, -4);
    EXPECT_EQ(p.eyeCentroidDist, 90);
    EXPECT_EQ(p.yOffsetPct, 0.25f);
    EXPECT_EQ(p.paddingPct, 1.0f);  // not range-checked here
    EXPECT_EQ(p.hullDilatePct, -0.1f);
    EXPECT_EQ(p.blurRadiusPct, 0.0f);
    EXPECT_TRUE(p.fixChin && p.blendFace && p.blendForeground && p.laplacianBlend);
    EXPECT_FALSE(p.transferFaceColor || p.transferHairColor);
    EXPECT_EQ(p.maskLabels, (std::vector<std::string>{"hair", "face"}));
    EXPECT_EQ(p.hairStrategy, HairStrategy::GrayHair);
    EXPECT_EQ(p.alignmentType, AlignmentType::CelebAHQ);
    EXPECT_EQ(p.stitchingType, StitchingType::Segmentation);
}

// Names match by exact case, and a name that is not known is no error: "Rotationv3" with a capital
// R gives Rotation, and "blend" gives None.
TEST(AlignerParameters, EnumerationNamesAreExact) {
    struct Case {
        const char* json;
        AlignmentType alignment;
        StitchingType stitching;
        HairStrategy hair;
    };
    // The last three rows mix a fallback with other keys, which shows that one unknown or absent
    // name leaves the others as read.
    const Case cases[] = {
        {R"({"alignmentType": "rotationv3", "stitchingType": "crop", "hairStrategy": "blend_hair"})",
         AlignmentType::RotationV3, StitchingType::Crop, HairStrategy::BlendHair},
        {R"({"alignmentType": "rotationv4", "stitchingType": "match_stats", "hairStrategy": "none"})",
         AlignmentType::RotationV4, StitchingType::MatchStats, HairStrategy::None},
        {R"({"alignmentType": "Rotationv3", "stitchingType": "convex_hull"})", AlignmentType::Rotation,
         StitchingType::ConvexHull, HairStrategy::None},
        {R"({"alignmentType": "", "stitchingType": "mask", "hairStrategy": "Gray_hair"})", AlignmentType::Rotation,
         StitchingType::Mask, HairStrategy::None},
        {R"({"stitchingType": "blend"})", AlignmentType::Rotation, StitchingType::None, HairStrategy::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const AlignerParameters p(readerOf(c.json));
        EXPECT_EQ(p.alignmentType, c.alignment);
        EXPECT_EQ(p.stitchingType, c.stitching);
        EXPECT_EQ(p.hairStrategy, c.hair);
    }
}

// Class indices go through the same number conversion as the aligner's settings, so 1.7 becomes 1.
TEST(AlignerParameters, SegmentationSettingsReadTheirTable) {
    const SegmentationParameters p(
        readerOf(R"({"resolution": 128, "modelName": "seg.dnn", "labels": {"background": 0, "hair": 1.7}})"));
    EXPECT_EQ(p.resolution, 128);
    EXPECT_EQ(p.modelName, "seg.dnn");
    EXPECT_EQ(p.labels, (std::unordered_map<std::string, std::int32_t>{{"background", 0}, {"hair", 1}}));
    // An empty table is valid, while an empty array in its place throws.
    EXPECT_TRUE(SegmentationParameters(readerOf(R"({"labels": {}})")).labels.empty());
}

// The conversions are not symmetric: a boolean is accepted where a number is wanted, but the
// number 1 is refused for a boolean.
TEST(AlignerParameters, WrongJsonTypesThrowTheLibraryError) {
    struct Case {
        const char* json;
        bool segmentation;
        const char* message;
    };
    // Array elements and table values are checked one by one, so a single wrong entry among good
    // ones is enough to throw.
    const Case cases[] = {
        {R"({"alignmentType": 1})", false, "type must be string, but is number"},
        {R"({"targetSize": "300"})", false, "type must be number, but is string"},
        {R"({"paddingPct": null})", false, "type must be number, but is null"},
        {R"({"fixChin": 1})", false, "type must be boolean, but is number"},
        {R"({"maskLabels": "hair"})", false, "type must be array, but is string"},
        {R"({"maskLabels": ["hair", 2]})", false, "type must be string, but is number"},
        {R"({"labels": []})", true, "type must be object, but is array"},
        {R"({"labels": {"hair": "1"}})", true, "type must be number, but is string"},
        {R"({"modelName": {}})", true, "type must be string, but is object"},
        {R"({"resolution": [256]})", true, "type must be number, but is array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Built outside the try block, so that only the parameters' constructor can satisfy the
        // catch below.
        const JsonFileReader reader = readerOf(c.json);
        try {
            // The braces matter: with parentheses each statement would declare a new variable
            // called reader instead of building a temporary from the existing one.
            if (c.segmentation)
                SegmentationParameters{reader};
            else
                AlignerParameters{reader};
            ADD_FAILURE() << "no exception";
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_EQ(error.id, 302);
            // The library puts its own prefix before the text, hence the search for a part of the
            // message.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
