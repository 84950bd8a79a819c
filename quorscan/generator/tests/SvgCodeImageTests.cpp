// The SVG code picture: its document frame, each style's layers in order, and
// the picture drawn by librsvg reading back as the encoded code.

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include <numeric>
#include <string>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/SVGPathParser.h"
#include "quorscan/generator/SVGShapes.h"
#include "quorscan/generator/Utils.h"
#include "quorscan/generator/raster/DotSampler.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan::generator {
namespace {

// The bytes 0, 1, ... 15, no two alike, so that a byte lost or moved on the way through encoding
// and decoding changes the result.
std::vector<unsigned char> counting16() {
    std::vector<unsigned char> bytes(16);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
    return bytes;
}

// An XML node copied into strings of its own, so a test can go on comparing it after the rapidxml
// document and its text buffer are gone.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;

    std::string get(const std::string& key) const {
        for (const auto& [k, v] : attributes) {
            if (k == key)
                return v;
        }
        return "<none>";
    }
};

// Copies the subtree by recursion, attributes and children in document order. The node must not be
// null. Text between tags would also become a child, with an empty name, so the tests that count
// children notice stray text too.
Element elementOf(rapidxml::xml_node<char>* node) {
    Element e{node->name(), {}, {}};
    for (auto* a = node->first_attribute(); a; a = a->next_attribute())
        e.attributes.emplace_back(a->name(), a->value());
    for (auto* c = node->first_node(); c; c = c->next_sibling())
        e.children.push_back(elementOf(c));
    return e;
}

// rapidxml parses in place: it writes into the text and its names and values point there. Hence
// the writable, zero-terminated copy, and hence elementOf must finish before buffer and document
// go out of scope. Malformed XML throws out of here and fails the test.
Element parse(const std::string& svg) {
    std::vector<char> buffer(svg.begin(), svg.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    document.parse<0>(buffer.data());
    return elementOf(document.first_node());
}

// Renders the list and then frees it, so it fits the fresh lists from svgShapes. A list from
// commandsFromSVGContent must not be passed, as the parser keeps it and hands the same pointer out
// again.
std::string shapeText(std::vector<SVGPathCommand*>* list) {
    std::string text = svgPathRenderer::svgPathString(list);
    utils::freePathCommands(list);
    return text;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// With a start position of 0, rfind can match at the very beginning and nowhere else, so the rest
// of the text is not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test comes first because the subtraction is unsigned: a suffix longer than the
    // text would wrap round to a huge position and make compare throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(SvgCodeImage, StandardStyleFrameAndLayers) {
    QuorcodeSVGGenerator generator(320, CodeTypes::CODE_18X18);
    const std::string svg = generator.generate(5, counting16());
    // Comparing raw text also pins what parsing would hide: the order of the attributes, the
    // spacing and the first layer's opening.
    EXPECT_TRUE(startsWith(svg,
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 320 320\" "
                           "width=\"320\" height=\"320\"><path fill=\"#000000\" d=\""));
    EXPECT_TRUE(endsWith(svg, "</svg>"));
    EXPECT_EQ(svg.find_first_of("\n\t"), std::string::npos);
    EXPECT_EQ(svg.find("<?xml"), std::string::npos);

    const Element root = parse(svg);
    // ASSERT rather than EXPECT, since the lines below index the children and would read past the
    // end of a shorter list.
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].get("fill"), "#000000");
    EXPECT_EQ(root.children[1].get("fill"), "#FFFC00");
    EXPECT_EQ(root.children[2].get("fill"), "#FFFFFF");
    // The three default colours are opaque, and full opacity is expressed by leaving the attribute
    // out.
    for (const Element& path : root.children)
        EXPECT_EQ(path.get("fill-opacity"), "<none>");

    SVGPathParser* parser = SVGPathParser::getInstance();
    // Both outlines come from the parser's cache with the scale and offsets the generator used.
    // They are rendered without shapeText because the cache still owns the lists.
    const std::string inner = svgPathRenderer::svgPathString(parser->commandsFromSVGContent(
        QuorcodeGenerator::ghostInteriorSVGReference, QuorcodeGenerator::ghostInteriorSVG, generator.ghostScale,
        generator.ghostOffset, generator.ghostOffset));
    const std::string outer = svgPathRenderer::svgPathString(parser->commandsFromSVGContent(
        QuorcodeGenerator::ghostExteriorSVGReference, QuorcodeGenerator::ghostExteriorSVG, generator.ghostScale,
        generator.ghostOffset, generator.ghostOffset));
    // Without a border size the black rectangle is inset by 1: it starts at 1 and spans 318,
    // ending at 319 of 320. The last argument, true, runs it against the direction of the inner
    // outline, which thereby cuts a hole in it.
    EXPECT_EQ(root.children[0].get("d"),
              inner + shapeText(svgShapes::roundedRectSVGCommands(1, 1, 318, 318, 51.2, true)));
    const std::string yellow = root.children[1].get("d");
    // The yellow square runs the other way round, with false, and the outer outline and the dots
    // run against it, so they become holes through which the black layer or the page shows.
    const std::string square = shapeText(svgShapes::roundedRectSVGCommands(0, 0, 320, 320, 51.2, false));
    EXPECT_TRUE(startsWith(yellow, square + outer + "M"));
    // Column 0 and row 0 of the dots lie at 13.93.
    EXPECT_NE(yellow.find("M13.93,"), std::string::npos);
    // The top of a dot in row 0: 13.93 less the radius 5.33 is 8.6. The sweep flag 0 makes the
    // dots run against the square.
    EXPECT_NE(yellow.find(",8.6A5.33,5.33,0,1,0,"), std::string::npos);
    EXPECT_EQ(root.children[2].get("d"), inner);
    const std::vector<bool> bits = generator.encodedDots(5, counting16());
    // A dot is drawn as two half-circle arcs, so there are twice as many arcs as set bits.
    EXPECT_EQ(countOf(yellow, "A5.33,5.33,0,1,0,"),
              2 * static_cast<std::size_t>(std::count(bits.begin(), bits.end(), true)));
}

TEST(SvgCodeImage, StandardStyleVariations) {
    QuorcodeSVGGenerator clearGhost(320, CodeTypes::CODE_18X18);
    // An alpha byte of 0 makes the emblem's filling fully transparent, and its layer is then left
    // out instead of being written with opacity 0.
    clearGhost.ghostColor = 0x00FFFFFF;
    EXPECT_EQ(parse(clearGhost.generate(counting16())).children.size(), 2u);

    QuorcodeSVGGenerator bordered(320, CodeTypes::CODE_18X18);
    // With a border of 10 the black rectangle fills the whole picture, no longer inset by 1. The
    // yellow one starts at 10, is 320 - 20 = 300 wide, and its corner radius drops from 51.2 to
    // 41.2, which keeps the two corners concentric.
    bordered.setBorderSize(10);
    const Element root = parse(bordered.generate(counting16()));
    EXPECT_TRUE(
        endsWith(root.children[0].get("d"), shapeText(svgShapes::roundedRectSVGCommands(0, 0, 320, 320, 51.2, true))));
    EXPECT_TRUE(startsWith(root.children[1].get("d"),
                           shapeText(svgShapes::roundedRectSVGCommands(10, 10, 300, 300, 41.2, false))));

    QuorcodeSVGGenerator translucent(320, CodeTypes::CODE_18X18);
    // Alpha 0x80 is 128 of 255, about 0.502, and is written as 0.5. The cast is needed because the
    // unsigned literal does not fit a signed 32-bit value.
    translucent.backgroundColor = static_cast<std::int32_t>(0x80FFFC00u);
    const std::string svg = translucent.generate(counting16());
    EXPECT_NE(svg.find("<path fill=\"#FFFC00\" fill-opacity=\"0.5\" d=\""), std::string::npos);
}

TEST(SvgCodeImage, AvatarStyleCutsTheCentre) {
    QuorcodeSVGGenerator generator(320, CodeTypes::CODE_AVATAR);
    Element root = parse(generator.generateAvatoonStyle(3, counting16()));
    ASSERT_EQ(root.children.size(), 2u);
    // The black layer opens with a disc a third of the picture in radius, 106.67, slightly larger
    // than the 104.53 hole in the yellow layer, so a black ring stays visible round the centre.
    EXPECT_TRUE(
        startsWith(root.children[0].get("d"), shapeText(svgShapes::circleSVGCommands(160, 160, 320.0 / 3, false))));
    // The hole starts at the top of its circle, 160 - 104.53 = 55.47, passes the bottom at 264.53
    // and returns. It comes last in the yellow path.
    EXPECT_TRUE(
        endsWith(root.children[1].get("d"), "M160,55.47A104.53,104.53,0,1,0,160,264.53A104.53,104.53,0,1,0,160,55.47"));
    // With the last argument false the yellow path no longer ends in that circle.
    root = parse(generator.generateAvatoonStyle(3, counting16(), false));
    EXPECT_FALSE(endsWith(root.children[1].get("d"), "A104.53,104.53,0,1,0,160,55.47"));

    // Half of 321 is taken as 160, not 160.5, so an odd size still gives a whole centre
    // coordinate.
    QuorcodeSVGGenerator odd(321, CodeTypes::CODE_AVATAR);
    root = parse(odd.generateAvatoonStyle(3, counting16()));
    EXPECT_TRUE(startsWith(root.children[0].get("d"), "M160,"));
}

TEST(SvgCodeImage, VezozeStyleAddsItsGroup) {
    // The group is laid out for a picture of 256, where the scale is 1 and the shift 63. At 320
    // the scale is 320 / 256 = 1.25 and the shift 63 * 1.25 = 78.75.
    const struct {
        int size;
        const char* transform;
    } cases[] = {{320, "translate(78.750000,78.750000) scale(1.250000)"},
                 {256, "translate(63.000000,63.000000) scale(1.000000)"}};
    for (const auto& c : cases) {
        QuorcodeSVGGenerator generator(c.size, CodeTypes::CODE_10X10);
        const Element root = parse(generator.generateVezozeStyle(0, {1, 2, 3, 4}));
        ASSERT_EQ(root.children.size(), 3u);
        EXPECT_EQ(root.children[0].get("fill"), "#000000");
        EXPECT_EQ(root.children[1].get("fill"), "#FFFC00");
        const Element& group = root.children[2];
        EXPECT_EQ(group.name, "g");
        // Comparing the whole vector checks the order of the attributes and that there are no
        // others.
        EXPECT_EQ(group.attributes,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"fill", "none"}, {"stroke-width", "1"}, {"fill-rule", "evenodd"}, {"transform", c.transform}}));
        ASSERT_EQ(group.children.size(), 3u);
        EXPECT_EQ(group.children[0].get("fill"), "#FFFFFF");
        // The path data stands first, so the fill was added after it.
        EXPECT_EQ(group.children[0].attributes[0].first, "d");
        EXPECT_EQ(group.children[1].get("fill"), "#000000");
        EXPECT_EQ(group.children[2].get("fill"), "#000000");
    }
}

// The fill attributes go after those an element already has, fill-opacity
// only below an opacity of 1.
TEST(SvgCodeImage, FillColourIsAppended) {
    const struct {
        int color;
        std::vector<std::pair<std::string, std::string>> attributes;
    } cases[] = {
        {static_cast<int>(0xFF000000U), {{"id", "a"}, {"fill", "#000000"}}},
        {static_cast<int>(0x80FFFC00U), {{"id", "a"}, {"fill", "#FFFC00"}, {"fill-opacity", "0.5"}}},
    };
    for (const auto& c : cases) {
        // The document's pool owns the node and the attribute, so nothing is deleted here. The
        // node is not linked into the tree; elementOf reads it directly.
        rapidxml::xml_document<char> doc;
        rapidxml::xml_node<char>* path = doc.allocate_node(rapidxml::node_element, "path");
        path->prepend_attribute(doc.allocate_attribute("id", "a"));
        QuorcodeSVGGenerator::setFillColor(doc, path, c.color);
        EXPECT_EQ(elementOf(path).attributes, c.attributes) << c.color;
    }
}

TEST(SvgCodeImage, DotsOnlyGhostOnlyAndRefusedData) {
    QuorcodeSVGGenerator generator(320, CodeTypes::CODE_18X18);
    // generateDotsOnly takes no version, and its picture is compared with the bits of version 0.
    const std::vector<bool> bits = generator.encodedDots(0, counting16());
    Element root = parse(generator.generateDotsOnly(counting16()));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].get("fill"), "#000000");
    // A dot opens with one move command, so the number of M letters is the number of set bits.
    EXPECT_EQ(countOf(root.children[0].get("d"), "M"),
              static_cast<std::size_t>(std::count(bits.begin(), bits.end(), true)));
    // Zero bytes at version 0 set no dot. The path is still written, with an empty d rather than
    // none.
    root = parse(generator.generateDotsOnly(std::vector<unsigned char>(16, 0)));
    EXPECT_EQ(root.children[0].get("d"), "");

    root = parse(generator.generateGhostOnly());
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].get("fill"), "#000000");
    EXPECT_EQ(root.children[1].get("fill"), "#FFFFFF");

    // Version 16 is refused, while 15 is drawn and read back in the last test. The next line
    // passes three bytes where this type takes sixteen.
    EXPECT_THROW(generator.generate(16, counting16()), IllegalArgumentException);
    EXPECT_THROW(generator.generate(0, {1, 2, 3}), IllegalArgumentException);
}

// The two emblem outlines: inside the 224-unit box, the inner within the
// outer, and wound against the squares they cut holes in.
TEST(SvgCodeImage, EmblemOutlinesFitTheirBoxAndWindings) {
    struct Polygon {
        std::vector<std::pair<double, double>> points;
        // The shoelace sum. The unit square (0,0), (1,0), (1,1), (0,1) gives terms 0, 0, 1, 1,
        // hence an area of 1, and that order is clockwise when y points down.
        double signedArea() const {  // positive: clockwise on screen (y down)
            double a = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                // Pairs a point with the one before it; for i = 0 that is the last point, which
                // closes the polygon.
                const auto& p = points[(i + points.size() - 1) % points.size()];
                const auto& q = points[i];
                a += p.first * q.second - q.first * p.second;
            }
            return a / 2;
        }
    };
    // Joins the end points of the curves by straight lines and ignores the control points. The
    // area is therefore approximate, good enough for its sign and a comparison of sizes, and the
    // box check covers the end points alone. parseSVG returns a list outside the cache, so it is
    // freed here.
    auto endpoints = [](const std::string& svg) {
        std::vector<SVGPathCommand*>* list = SVGPathParser::getInstance()->parseSVG(svg, 1, 0, 0);
        Polygon polygon;
        double x = 0;
        double y = 0;
        for (SVGPathCommand* command : *list) {
            const std::vector<double>& v = *command->parameters;
            if (command->type == MOVE_TO || command->type == CURVE_TO) {
                // The end point is the last pair of numbers: positions 0 and 1 for a move, 4 and 5
                // for a curve.
                x = v[v.size() - 2];
                y = v[v.size() - 1];
            } else if (command->type == CURVE_TO_RELATIVE) {
                // A relative curve counts from the current point, so x and y must carry over
                // between commands: from (12,12), an end of 8,8 leads to (20,20).
                x += v[4];
                y += v[5];
            }
            polygon.points.emplace_back(x, y);
        }
        utils::freePathCommands(list);
        return polygon;
    };
    const Polygon inner = endpoints(QuorcodeGenerator::ghostInteriorSVG);
    const Polygon outer = endpoints(QuorcodeGenerator::ghostExteriorSVG);
    // The inner outline runs clockwise, against the black rectangle, and the outer one
    // anticlockwise, against the yellow square. If either were turned round, its hole would fill
    // up under the default nonzero fill rule.
    EXPECT_GT(inner.signedArea(), 0.0);
    EXPECT_LT(outer.signedArea(), 0.0);
    EXPECT_GT(-outer.signedArea(), inner.signedArea());
    for (const Polygon* p : {&inner, &outer}) {
        for (const auto& [x, y] : p->points) {
            EXPECT_GE(x, 0.0);
            EXPECT_LE(x, 224.0);
            EXPECT_GE(y, 0.0);
            EXPECT_LE(y, 224.0);
        }
    }
}

// Every type and its style, drawn by librsvg and sampled at the dot centres,
// reads back as the code that was drawn.
TEST(SvgCodeImage, RasterisedPicturesDecodeBack) {
    // The cases hold plain pointers to these three objects, which must outlive the loops; both
    // 18x18 cases share one.
    Quorcode18x18 large;
    Quorcode10x10 small;
    QuorcodeAvatoon avatar;
    const struct {
        const char* name;
        Quorcode* code;
        int version;
        std::vector<unsigned char> bytes;
        int style;  // 0 standard, 1 Vezoze, 2 avatar
    } cases[] = {
        {"18x18 standard", &large, 5, counting16(), 0},
        {"18x18 standard v15", &large, 15, {0xFF, 0, 0xAA, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x80}, 0},
        {"10x10 Vezoze", &small, 0, {0x12, 0x34, 0x56, 0x78}, 1},
        {"10x10 standard", &small, 0, {0xDE, 0xAD, 0xBE, 0xEF}, 0},
        {"avatar", &avatar, 3, counting16(), 2},
    };
    for (const auto& c : cases) {
        // Two sizes show that the sampling follows the generator's geometry and not fixed pixel
        // positions.
        for (int size : {320, 200}) {
            QuorcodeSVGGenerator generator(size, c.code);
            const std::string svg = c.style == 0   ? generator.generate(c.version, c.bytes)
                                    : c.style == 1 ? generator.generateVezozeStyle(c.version, c.bytes)
                                                   : generator.generateAvatoonStyle(c.version, c.bytes);
            const raster::RgbaImage image = raster::rasteriseSvg(svg);
            ASSERT_EQ(image.width, size);
            const std::vector<bool> bits = raster::sampleDots(image, generator);
            // Comparing the dots before decoding tells a fault in drawing or sampling from one in
            // the decoder.
            EXPECT_EQ(bits, generator.encodedDots(c.version, c.bytes)) << c.name << " at " << size;
            // A value no case uses, so a decode that leaves the version unset is noticed.
            int version = -1;
            std::vector<std::uint8_t> bytes;
            EXPECT_TRUE(c.code->decode(bits, version, bytes)) << c.name;
            EXPECT_EQ(version, c.version) << c.name;
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorscan::generator
