// The picture geometry each variant gets, and the dot bits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"

namespace quorscan::generator {
namespace {

// The expected numbers hang together: a border counts on both sides, so 320 - 2 * 10 leaves 300.
// The dot grid is centred: 18 dots have 17 gaps, and (320 - 17 * 17.185185) / 2 = 13.925926. The
// corner radius follows the full size, so the border leaves it at 51.2.
TEST(GeneratorSizes, DeriveFromTheVariantsProportions) {
    const struct {
        const char* name;
        int type;
        double border;
        double innerSize, dotSize, dotSpacing, dotOffset, ghostScale, ghostOffset, cornerRadius;
    } cases[] = {
        {"18x18", CodeTypes::CODE_18X18, 0, 320, 10.666667, 17.185185, 13.925926, 1.071429, 40, 51.2},
        {"10x10", CodeTypes::CODE_10X10, 0, 320, 16, 32, 16, 0.828571, 67.2, 51.2},
        {"avatar", CodeTypes::CODE_AVATAR, 0, 320, 10.666667, 16.280702, 13.473684, 1.071429, 40, 51.2},
        {"18x18 border 10", CodeTypes::CODE_18X18, 10, 300, 10, 16.111111, 23.055556, 1.004464, 47.5, 51.2},
    };
    for (const auto& c : cases) {
        QuorcodeSVGGenerator generator(320, c.type);
        generator.setBorderSize(c.border);
        // The tolerance of 1e-6 allows for table values rounded to six places, such as 10.666667;
        // the 1e-9 checks below use values that are exact decimals.
        EXPECT_NEAR(generator.innerSize, c.innerSize, 1e-6) << c.name;
        EXPECT_NEAR(generator.dotSize, c.dotSize, 1e-6) << c.name;
        EXPECT_NEAR(generator.dotSpacing, c.dotSpacing, 1e-6) << c.name;
        EXPECT_NEAR(generator.dotOffset, c.dotOffset, 1e-6) << c.name;
        EXPECT_NEAR(generator.ghostScale, c.ghostScale, 1e-6) << c.name;
        EXPECT_NEAR(generator.ghostOffset, c.ghostOffset, 1e-9) << c.name;
        EXPECT_NEAR(generator.cornerRadius, c.cornerRadius, 1e-9) << c.name;
        EXPECT_EQ(generator.dotScale, 1.0);
    }
}

TEST(GeneratorSizes, SettersRecomputeOnlyOnChange) {
    QuorcodeSVGGenerator generator(320, CodeTypes::CODE_18X18);
    generator.dotSpacing = -1.0;  // a marker a recomputation would overwrite
    // Both calls pass the values already set, so the marker has to survive them.
    generator.setSize(320);
    generator.setBorderSize(0.0);
    EXPECT_EQ(generator.dotSpacing, -1.0);
    // A real change replaces the marker, and doubling the size doubles spacing and corner radius.
    generator.setSize(640);
    EXPECT_NEAR(generator.dotSpacing, 2 * 17.185185, 1e-5);
    EXPECT_NEAR(generator.cornerRadius, 102.4, 1e-9);
    EXPECT_EQ(QuorcodeGenerator::getIconBoxSize(320), 114.0);
}

TEST(GeneratorSizes, ColoursAndOwnershipAfterConstruction) {
    // Lives on the stack and is declared before the generators that borrow it, so it outlives
    // them; a generator that deleted it would crash here.
    Quorcode18x18 shared;
    QuorcodeSVGGenerator generator(320, &shared);
    // Compared as unsigned, because an opaque colour is negative when held in an int.
    EXPECT_EQ(static_cast<std::uint32_t>(generator.blackBoxColor), 0xFF000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(generator.backgroundColor), 0xFFFFFC00u);
    EXPECT_EQ(static_cast<std::uint32_t>(generator.ghostColor), 0xFFFFFFFFu);
    // Changed so that the check after the switch below can tell a reset to white from a colour
    // left alone.
    generator.ghostColor = 0;
    QuorcodeSVGGenerator owning(320, CodeTypes::CODE_10X10);
    generator.setReferenceQuorcodeAndSizes(200, &shared);
    EXPECT_EQ(static_cast<std::uint32_t>(generator.ghostColor), 0xFFFFFFFFu);
    EXPECT_EQ(generator.size, 200);
    owning.setReferenceQuorcodeAndSizes(320, &shared);  // releases its own variant (ASan checks)
    // The generator began with a 10x10 variant, so 18 shows that the borrowed one is in use.
    EXPECT_EQ(owning.getDotDensity(), 18);
}

// A refused instance leaves the generator on the variant it had, its own or
// its caller's.
TEST(GeneratorSizes, ARefusedInstanceLeavesTheGeneratorAsItWas) {
    const std::vector<unsigned char> bytes(16, 7);
    Quorcode18x18 shared;
    QuorcodeSVGGenerator owning(320, CodeTypes::CODE_18X18);
    QuorcodeSVGGenerator borrowing(320, &shared);
    for (QuorcodeSVGGenerator* generator : {&owning, &borrowing}) {
        // Kept as the reference: comparing the whole text later covers geometry, colours and dots
        // at once.
        const std::string picture = generator->generate(3, bytes);
        try {
            // Passes a new size along with the null instance, so the checks below also catch a
            // size stored before the refusal.
            generator->setReferenceQuorcodeAndSizes(200, nullptr);
            // Reached only if nothing was thrown; it records a failure without throwing, so the
            // handler does not hide it.
            ADD_FAILURE();
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), "Unknown code type");
        }
        EXPECT_EQ(generator->size, 320);
        EXPECT_EQ(generator->getDotDensity(), 18);
        EXPECT_EQ(generator->generate(3, bytes), picture);
        // Goes on using the old variant after the refusal: the new spacing and the 168 dots both
        // need it still alive and attached.
        generator->setSize(640);
        EXPECT_NEAR(generator->dotSpacing, 2 * 17.185185, 1e-5);
        EXPECT_EQ(generator->encodedDots(3, bytes).size(), 168u);
    }
}

TEST(GeneratorSizes, UnknownCodeTypeIsRefused) {
    // The constructor itself has to throw for each of these numbers; checking the message keeps a
    // refusal for another reason from passing.
    for (int type : {-1, 1, 2, 4, 5, 7}) {
        try {
            QuorcodeSVGGenerator generator(320, type);
            ADD_FAILURE() << type;
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), "Unknown code type") << type;
        }
    }
}

TEST(GeneratorSizes, EncodedDotsHaveOneEntryPerPositionAndPassRefusalsThrough) {
    const std::vector<unsigned char> sixteen(16, 7);
    // The counts are dot positions, not grid cells: 168 is well below 18 * 18 = 324. The 10x10
    // variant takes four bytes here, the other two sixteen.
    EXPECT_EQ(QuorcodeSVGGenerator(320, CodeTypes::CODE_18X18).encodedDots(3, sixteen).size(), 168u);
    EXPECT_EQ(QuorcodeSVGGenerator(320, CodeTypes::CODE_10X10).encodedDots(0, {1, 2, 3, 4}).size(), 60u);
    EXPECT_EQ(QuorcodeSVGGenerator(320, CodeTypes::CODE_AVATAR).encodedDots(15, sixteen).size(), 204u);
    try {
        // One above the version 15 accepted just before; the encoder's own message must arrive
        // unchanged through the generator.
        QuorcodeSVGGenerator(320, CodeTypes::CODE_18X18).encodedDots(16, sixteen);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid version number. Version is less than 16");
    }
}

// A lone 1 in the first byte stays there and also appears bit-reversed as 0x80 in the fourth, and
// the other way round. The 0x02 in the second byte is there even for zero input. A fifth byte is
// left alone, and a list shorter than four bytes comes back unchanged.
TEST(GeneratorSizes, MaskDataReversesTheWordIntoTheFirstFourBytes) {
    const struct {
        std::vector<unsigned char> in, out;
    } cases[] = {
        {{0, 0, 0, 0}, {0x00, 0x02, 0x00, 0x00}},
        {{1, 0, 0, 0}, {0x01, 0x02, 0x00, 0x80}},
        {{0, 0, 0, 1, 9}, {0x80, 0x02, 0x00, 0x01, 9}},
        {{1, 2}, {1, 2}},
    };
    // Taken by value because the mask is applied in place and the table is const.
    for (auto c : cases) {
        QuorcodeGenerator::maskData10by10Only(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

}  // namespace
}  // namespace quorscan::generator
