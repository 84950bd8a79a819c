// Path commands as text, the shapes, the outline parser and the small utilities.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/generator/SVGPathCommand.h"
#include "quorscan/generator/SVGPathParser.h"
#include "quorscan/generator/SVGShapes.h"
#include "quorscan/generator/Utils.h"

namespace quorscan::generator {
namespace {

std::string commandText(char letter, std::vector<double> values) {
    return SVGPathCommand(letter, new std::vector<double>(std::move(values))).getSVGInstruction();
}

// Frees the list after printing it, so a list held by the parser's cache must not be given to it.
std::string listText(std::vector<SVGPathCommand*>* list) {
    std::string text = svgPathRenderer::svgPathString(list);
    utils::freePathCommands(list);
    return text;
}

// The path sits inside a group, so the parser has to look deeper than the children of the svg
// element.
std::string docWithPath(const std::string& d) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"><g><path d=\"" + d + "\"/></g></svg>";
}

// An exception becomes text, which lets one table column hold both results and refusals. A
// document without a usable path gives an empty string.
std::string parseText(const std::string& svg, double scale = 1, double dx = 0, double dy = 0) {
    try {
        return listText(SVGPathParser::getInstance()->parseSVG(svg, scale, dx, dy));
    } catch (const IllegalArgumentException& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(SvgPath, CommandsPrintTheirNumbersRoundedAndSeparated) {
    EXPECT_EQ(commandText('M', {10, 15}), "M10,15");
    // A minus sign already separates two numbers, so no comma stands before -4.
    EXPECT_EQ(commandText('c', {-1.5, 2, 3, -4, 5, 6}), "c-1.5,2,3-4,5,6");
    // Rounding to two decimals keeps the sign of a tiny negative number, hence -0. In the next
    // line a large number falls back to six significant digits with an exponent.
    EXPECT_EQ(commandText('M', {1, -0.004}), "M1,-0");
    EXPECT_EQ(commandText('L', {5.333333, 1234567}), "L5.33,1.23457e+06");
    // A command built without a number list prints nothing, whereas one with an empty list prints
    // its letter.
    EXPECT_EQ(SVGPathCommand('z').getSVGInstruction(), "");
    EXPECT_EQ(commandText('z', {}), "z");
    EXPECT_EQ(svgPathRenderer::svgPathString(nullptr), "");
    EXPECT_TRUE(SVGPathCommand('A').isAbsolute());
    EXPECT_FALSE(SVGPathCommand('z').isAbsolute());
    // The letters are case-sensitive: z is accepted and Z is not, M is and m is not.
    for (char letter : {'Z', 'H', 'm', 'Q', 'e'}) {
        try {
            SVGPathCommand command(letter);
            ADD_FAILURE() << letter;
        } catch (const IllegalArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unrecognized path command: ") + letter);
        }
    }
}

TEST(SvgPath, RoundedRectanglesAndCirclesInBothDirections) {
    // Forward means clockwise on screen, starting on the left edge below the top corner. The
    // control points lie 0.552 of the radius from the corner's start: 10 - 5.52 = 4.48.
    EXPECT_EQ(
        listText(svgShapes::roundedRectSVGCommands(0, 0, 100, 50, 10, false)),
        "M0,10C0,4.48,4.48,0,10,0L90,0C95.52,0,100,4.48,100,10L100,40C100,45.52,95.52,50,90,50L10,50C4.48,50,0,45."
        "52,0,40L0,10");
    // Reversed, the path starts at the lower end of the left edge, 50 - 10 = 40, and goes down
    // first.
    EXPECT_EQ(
        listText(svgShapes::roundedRectSVGCommands(0, 0, 100, 50, 10, true)),
        "M0,40C0,45.52,4.48,50,10,50L90,50C95.52,50,100,45.52,100,40L100,10C100,4.48,95.52,0,90,0L10,0C4.48,0,0,4."
        "48,0,10L0,40");
    // A circle starts at its top, 20 - 5 = 15, and goes by way of the bottom at 25. The direction
    // shows in the sweep flag alone.
    EXPECT_EQ(listText(svgShapes::circleSVGCommands(10, 20, 5, false)), "M10,15A5,5,0,1,1,10,25A5,5,0,1,1,10,15");
    EXPECT_EQ(listText(svgShapes::circleSVGCommands(10, 20, 5, true)), "M10,15A5,5,0,1,0,10,25A5,5,0,1,0,10,15");
    EXPECT_EQ(listText(svgShapes::circleSVGCommands(13.925926, 13.925926, 5.33, true)),
              "M13.93,8.6A5.33,5.33,0,1,0,13.93,19.26A5.33,5.33,0,1,0,13.93,8.6");
}

TEST(SvgPath, ParserReadsOurOutlineDialect) {
    // Absolute numbers are scaled and then shifted: 10 * 2 + 1 = 21 and 20 * 2 + 3 = 43. White
    // space is dropped and does not separate, so "10 20" becomes 1020. A closing z leaves no
    // command. The first path found decides: if it has no d, a later path is not tried.
    const struct {
        const char* what;
        std::string svg;
        double scale, dx, dy;
        std::string expected;
    } cases[] = {
        {"scaled and shifted", docWithPath("M10,20L30,40"), 2, 1, 3, "M21,43L61,83"},
        {"relative commands are only scaled", docWithPath("M1,1c2,2,3,3,4,4z"), 2, 10, 10, "M12,12c4,4,6,6,8,8"},
        {"white space joins numbers", docWithPath("M10 20"), 1, 0, 0, "M1020"},
        {"minus separates", docWithPath("M1-2"), 1, 0, 0, "M1-2"},
        {"no m", docWithPath("m10,20"), 1, 0, 0, "error: Failed to parse SVG document"},
        {"no exponents", docWithPath("M1e-5,2"), 1, 0, 0, "error: Failed to parse SVG document"},
        {"a lone dot", docWithPath("M.,2"), 1, 0, 0, "error: Failed to parse SVG document"},
        {"broken XML", "<svg><path d=\"M1,1\"></svg>", 1, 0, 0, "error: Failed to parse SVG document"},
        {"no svg element", "<html><path d=\"M1,1\"/></html>", 1, 0, 0, ""},
        {"no path", "<svg><g/></svg>", 1, 0, 0, ""},
        {"path without d", "<svg><path fill=\"#000\"/><path d=\"M1,1\"/></svg>", 1, 0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseText(c.svg, c.scale, c.dx, c.dy), c.expected) << c.what;
}

// The parser is one shared instance whose cache outlives a test, so names used here must not be
// reused elsewhere with other content. The lists stay with it and are not freed.
TEST(SvgPath, ParserCachesByNameScaleAndOffsets) {
    SVGPathParser* parser = SVGPathParser::getInstance();
    EXPECT_EQ(SVGPathParser::instance, parser);
    EXPECT_EQ(SVGPathParser::getInstance(), parser);
    std::vector<SVGPathCommand*>* first =
        parser->commandsFromSVGContent("cacheTest", docWithPath("M1,1"), 1.0, 2.0, 3.0);
    EXPECT_EQ(svgPathRenderer::svgPathString(first), "M3,4");
    // The same pointer comes back although the content differs: the content is not part of the
    // key, and a scale off by 0.0000001 counts as equal.
    EXPECT_EQ(parser->commandsFromSVGContent("cacheTest", docWithPath("M9,9"), 1.0000001, 2.0, 3.0), first);
    EXPECT_NE(parser->commandsFromSVGContent("cacheTest", docWithPath("M9,9"), 2.0, 2.0, 3.0), first);
    // A failed parse must leave no entry behind, or the next call under this name could not
    // succeed.
    EXPECT_THROW(parser->commandsFromSVGContent("cacheBroken", "<svg", 1.0, 0.0, 0.0), IllegalArgumentException);
    EXPECT_EQ(svgPathRenderer::svgPathString(
                  parser->commandsFromSVGContent("cacheBroken", docWithPath("M5,5"), 1.0, 0.0, 0.0)),
              "M5,5");
}

TEST(SvgPath, Utilities) {
    // Fixed point with 8 fractional bits: 1.5 * 256 = 384 and -0.25 * 256 = -64.
    EXPECT_EQ(utils::fixBits(1.5), 384);
    EXPECT_EQ(utils::fixBits(-0.25), -64);
    EXPECT_EQ(utils::limitDecimals(5.333333), 5.33);
    // The alpha byte is left out of the colour text; colorOpacity reports it separately.
    EXPECT_EQ(utils::hexColor(static_cast<int>(0xFFFFFC00u)), "#FFFC00");
    EXPECT_EQ(utils::hexColor(static_cast<int>(0xFF000000u)), "#000000");
    EXPECT_EQ(utils::colorOpacity(static_cast<int>(0xFF000000u)), 1.0);
    EXPECT_EQ(utils::colorOpacity(static_cast<int>(0x80FFFFFFu)), 0.5);
    EXPECT_EQ(utils::colorOpacity(0x00FFFFFF), 0.0);
    utils::freePathCommands(nullptr);
}

}  // namespace
}  // namespace quorscan::generator
