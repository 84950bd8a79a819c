/*
 * Builds the code picture as SVG text. Each style hands document() a callback that encodes the
 * bytes into dot bits and then appends its layers to the root; later layers paint over earlier
 * ones, so the order of the draw calls matters. Most shapes are joined into a single path's data,
 * where an inner outline cuts a hole in the one around it and lets the layer below show through.
 * Positions and sizes come from the geometry fields of the base class, which must be up to date
 * before a style is generated.
 */
#include "quorscan/generator/QuorcodeSVGGenerator.h"

// A node's list end is read by append only once its first attribute set
// it; GCC cannot see that and warns of a read of it unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdio>
#include <iterator>
#include <sstream>

#include "Src/Common/NumberText.h"
#include "quorscan/generator/SVGPathParser.h"
#include "quorscan/generator/SVGShapes.h"
#include "quorscan/generator/Utils.h"

namespace quorscan::generator {

namespace {

constexpr const char* SVG_NAMESPACE = "http://www.w3.org/2000/svg";
// Colours are held as ARGB with the alpha in the top byte.
constexpr std::int32_t OPAQUE_BLACK = static_cast<std::int32_t>(0xFF000000u);
constexpr std::int32_t OPAQUE_WHITE = static_cast<std::int32_t>(0xFFFFFFFFu);

// The Vezoze emblem in its 130-unit box: a white disc, a black ring (the ring's
// inner circle against the disc under "evenodd") and our own "V" glyph.
constexpr const char* VEZOZE_DISC =
    "M64.7621,129.415C28.995,129.415,0,100.4445,0,64.7075C0,28.9705,28.995,0,64.7621,0C100.5292,0,129.5242,28.9705,"
    "129.5242,64.7075C129.5242,100.4445,100.5292,129.415,64.7621,129.415z";
constexpr const char* VEZOZE_RING_INNER =
    "M64.7621,9.5966C34.2993,9.5966,9.6044,34.2706,9.6044,64.7075C9.6044,95.1444,34.2993,119.8184,64.7621,119.8184C95."
    "2249,119.8184,119.9198,95.1444,119.9198,64.7075C119.9198,34.2706,95.2249,9.5966,64.7621,9.5966z";
constexpr const char* VEZOZE_GLYPH =
    "M23.4624,23.4313C33.8083,50.9449,44.1541,78.4585,54.5,105.9721C57.9207,105.9721,61.3414,105.9721,64.7621,105."
    "9721C68.1747,105.9721,71.5874,105.9721,75,105.9721C85.3539,78.4585,95.7079,50.9449,106.0618,23.4313C98.8745,23."
    "4313,91.6873,23.4313,84.5,23.4313C77.9207,41.6209,71.3414,59.8104,64.7621,78C58.1747,59.8104,51.5874,41.6209,45,"
    "23.4313C37.8208,23.4313,30.6416,23.4313,23.4624,23.4313z";

// Takes ownership of the command list and frees it once it is text, so pass only lists made for
// this call, never one the parser caches.
std::string textOf(std::vector<SVGPathCommand*>* commands) {
    std::string text = svgPathRenderer::svgPathString(commands);
    utils::freePathCommands(commands);
    return text;
}

// The value is copied into the document.
void appendAttribute(QuorcodeSVGGenerator::Document& document, QuorcodeSVGGenerator::Node* element, const char* name,
                     const std::string& value) {
    // RapidXML stores pointers, not copies. The value may be a temporary, so it is moved into the
    // document's pool; the name is not, and must be a literal or outlive the document. The same
    // rule lets literal values elsewhere skip this helper.
    element->append_attribute(document.allocate_attribute(name, document.allocate_string(value.c_str())));
}

}  // namespace

// The callback runs while the document is still alive and may throw, for example when encodedDots
// refuses the data; the exception then leaves through here and no text is returned.
template <typename Layers>
std::string QuorcodeSVGGenerator::document(Layers&& layers) {
    std::ostringstream sizeText;
    sizeText << size;
    const std::string s = sizeText.str();
    const std::string viewBox = "0 0 " + s + " " + s;
    Document doc;
    Node* root = doc.allocate_node(rapidxml::node_element, "svg");
    root->append_attribute(doc.allocate_attribute("xmlns", SVG_NAMESPACE));
    root->append_attribute(doc.allocate_attribute("version", "1.1"));
    appendAttribute(doc, root, "viewBox", viewBox);
    appendAttribute(doc, root, "width", s);
    appendAttribute(doc, root, "height", s);
    doc.append_node(root);
    layers(doc, root);  // a style encodes its data here, once the root exists, then draws
    std::ostringstream out;
    // Without indenting, the output carries no added line breaks or tabs.
    rapidxml::print(std::ostream_iterator<char>(out), doc, rapidxml::print_no_indenting);
    return out.str();
}

std::string QuorcodeSVGGenerator::generate(const std::vector<unsigned char>& bytes) { return generate(0, bytes); }

std::string QuorcodeSVGGenerator::generate(int version, const std::vector<unsigned char>& bytes) {
    return document([&](Document& doc, Node* root) {
        std::vector<bool> bits = encodedDots(version, bytes);
        // The black box goes first because the dots are holes in the layer above it: a dot looks
        // black only where this box lies beneath. The emblem's interior is filled last, on top of
        // both.
        drawBlackBoxLayer(doc, root);
        drawQuorcodeLayer(doc, root, bits);
        drawGhostInteriorLayer(doc, root);
    });
}

std::string QuorcodeSVGGenerator::generateAvatoonStyle(int version, const std::vector<unsigned char>& bytes) {
    return generateAvatoonStyle(version, bytes, true);
}

std::string QuorcodeSVGGenerator::generateAvatoonStyle(int version, const std::vector<unsigned char>& bytes,
                                                       bool cutCenterCircle) {
    return document([&](Document& doc, Node* root) {
        std::vector<bool> bits = encodedDots(version, bytes);
        drawBlackBoxAvatoonLayer(doc, root);
        drawQuorcodeDotsWithBackground(doc, root, bits, cutCenterCircle);
    });
}

std::string QuorcodeSVGGenerator::generateVezozeStyle(int version, const std::vector<unsigned char>& bytes) {
    return document([&](Document& doc, Node* root) {
        std::vector<bool> bits = encodedDots(version, bytes);
        // This black box has no centre opening and the dot layer is not cut either, since the
        // emblem is painted over them at the end.
        drawBlackBoxLayerEmpty(doc, root);
        drawQuorcodeDotsWithBackground(doc, root, bits, false);
        drawVezozeLayer(doc, root);
    });
}

std::string QuorcodeSVGGenerator::generateDotsOnly(const std::vector<unsigned char>& bytes) {
    return generateDotsOnly(0, bytes);
}

std::string QuorcodeSVGGenerator::generateDotsOnly(int version, const std::vector<unsigned char>& bytes) {
    return document([&](Document& doc, Node* root) {
        std::vector<bool> bits = encodedDots(version, bytes);
        drawQuorcodeLayerDotsOnly(doc, root, bits);
    });
}

std::string QuorcodeSVGGenerator::generateGhostOnly() {
    return document([&](Document& doc, Node* root) {
        // The exterior outline is filled first and the interior laid over it, which leaves a black
        // rim around a white shape. The colours are fixed; ghostColor plays no part.
        appendPath(doc, root, OPAQUE_BLACK, ghostOutline(false));
        appendPath(doc, root, OPAQUE_WHITE, ghostOutline(true));
    });
}

void QuorcodeSVGGenerator::appendPath(Document& doc, Node* root, int color, const std::string& data) {
    Node* path = doc.allocate_node(rapidxml::node_element, "path");
    setFillColor(doc, path, color);
    appendAttribute(doc, path, "d", data);
    // Appending at the end makes the order of calls the painting order.
    root->append_node(path);
}

void QuorcodeSVGGenerator::setFillColor(Document& doc, Node* element, int color) {
    appendAttribute(doc, element, "fill", utils::hexColor(color));
    const double opacity = utils::colorOpacity(color);
    // SVG takes a missing fill-opacity as 1, so the attribute is written only for translucent
    // colours.
    if (opacity < 1.0) {
        std::ostringstream text;
        text << opacity;
        appendAttribute(doc, element, "fill-opacity", text.str());
    }
}

std::string QuorcodeSVGGenerator::blackBoxSquare() const {
    if (borderSize > 0.0)
        return textOf(svgShapes::roundedRectSVGCommands(0.0, 0.0, size, size, cornerRadius, true));
    // Without a border the code layer spans the whole picture, so the black square is pulled in by
    // 1 on each side to stay under its edge: size 320 gives a square from 1 to 319.
    return textOf(svgShapes::roundedRectSVGCommands(1.0, 1.0, size - 2.0, size - 2.0, cornerRadius, true));
}

std::string QuorcodeSVGGenerator::codeLayerSquare() const {
    // Reducing the radius by the border keeps both corner arcs on one centre: with radius 40 and
    // border 10, the inner arc has radius 30 and starts at 10, so both centres lie at 40.
    return textOf(svgShapes::roundedRectSVGCommands(borderSize, borderSize, innerSize, innerSize,
                                                    cornerRadius - borderSize, false));
}

std::string QuorcodeSVGGenerator::ghostOutline(bool interior) const {
    SVGPathParser* parser = SVGPathParser::getInstance();
    // The commands are not freed here, unlike in textOf, because the parser caches them under the
    // reference name.
    return svgPathRenderer::svgPathString(parser->commandsFromSVGContent(
        interior ? ghostInteriorSVGReference : ghostExteriorSVGReference,
        interior ? ghostInteriorSVG : ghostExteriorSVG, ghostScale, ghostOffset, ghostOffset));
}

std::string QuorcodeSVGGenerator::centerCircle(double radius, bool counterClockwise) const {
    // The halving is in whole numbers, so size 321 gives a centre of 160.
    const double centre = static_cast<double>(size / 2);
    return textOf(svgShapes::circleSVGCommands(centre, centre, radius, counterClockwise));
}

void QuorcodeSVGGenerator::drawBlackBoxLayer(Document& doc, Node* root) {
    appendPath(doc, root, blackBoxColor, ghostOutline(true) + blackBoxSquare());
}

void QuorcodeSVGGenerator::drawQuorcodeLayer(Document& doc, Node* root, std::vector<bool>& bits) {
    // No fill rule is set, so SVG's default nonzero rule applies: a shape inside the square
    // becomes a hole only if it is wound the opposite way. This is why the dots are drawn
    // counter-clockwise; changing one direction alone would fill them in.
    appendPath(doc, root, backgroundColor, codeLayerSquare() + ghostOutline(false) + drawDotsAsHolesForPath(bits));
}

void QuorcodeSVGGenerator::drawGhostInteriorLayer(Document& doc, Node* root) {
    // A zero alpha byte means fully transparent, and no path is written. The unsigned cast
    // matters: opaque white is -1 as a signed number and would otherwise count as below the limit.
    if (static_cast<std::uint32_t>(ghostColor) < 0x01000000u)
        return;
    appendPath(doc, root, ghostColor, ghostOutline(true));
}

void QuorcodeSVGGenerator::drawBlackBoxAvatoonLayer(Document& doc, Node* root) {
    // The opening is a third of innerSize in radius, and its direction flag is the opposite of the
    // square's so that it cuts through.
    appendPath(doc, root, blackBoxColor, centerCircle(innerSize / 750.0 * 250.0, false) + blackBoxSquare());
}

void QuorcodeSVGGenerator::drawQuorcodeDotsWithBackground(Document& doc, Node* root, std::vector<bool>& bits,
                                                          bool cutCenterCircle) {
    std::string data = codeLayerSquare() + drawDotsAsHolesForPath(bits);
    // The radius is 245/750 of innerSize against 250/750 in the black box. At innerSize 750 the
    // background therefore reaches 5 units further inwards and covers the black edge around the
    // opening.
    if (cutCenterCircle)
        data += centerCircle(innerSize / 750.0 * -5.0 + 250.0 * (innerSize / 750.0), true);
    appendPath(doc, root, backgroundColor, data);
}

void QuorcodeSVGGenerator::drawBlackBoxLayerEmpty(Document& doc, Node* root) {
    appendPath(doc, root, blackBoxColor, blackBoxSquare());
}

void QuorcodeSVGGenerator::drawQuorcodeLayerDotsOnly(Document& doc, Node* root, std::vector<bool>& bits) {
    // With no square around them the same circles are filled shapes instead of holes, and their
    // direction makes no difference.
    appendPath(doc, root, OPAQUE_BLACK, drawDotsAsHolesForPath(bits));
}

void QuorcodeSVGGenerator::drawVezozeLayer(Document& doc, Node* root) {
    const double s = size;
    // The emblem's 130-unit box is scaled by size / 256 and centred. At size 512 the scale is 2,
    // the emblem is 260 wide and the shift is (512 - 260) / 2 = 126. The full size is used, so the
    // border does not move it.
    const double translate = (s + (-0.5078125 * s)) * 0.5;
    const double scale = s * 0.00390625;
    using BV::NumberText::fixed;
    // SVG applies the rightmost transform first, so the shift is in picture units and is not
    // scaled.
    const std::string transform =
        "translate(" + fixed(translate) + "," + fixed(translate) + ") scale(" + fixed(scale) + ")";
    Node* group = doc.allocate_node(rapidxml::node_element, "g");
    group->append_attribute(doc.allocate_attribute("fill", "none"));
    group->append_attribute(doc.allocate_attribute("stroke-width", "1"));
    // The paths inherit this rule. It leaves only the band between the two circles of the ring
    // path filled, whichever way they are wound.
    group->append_attribute(doc.allocate_attribute("fill-rule", "evenodd"));
    appendAttribute(doc, group, "transform", transform);
    const struct {
        std::string data;
        const char* fill;
    } paths[] = {
        {VEZOZE_DISC, "#FFFFFF"}, {std::string(VEZOZE_RING_INNER) + VEZOZE_DISC, "#000000"}, {VEZOZE_GLYPH, "#000000"}};
    for (const auto& p : paths) {
        Node* path = doc.allocate_node(rapidxml::node_element, "path");
        appendAttribute(doc, path, "d", p.data);
        path->append_attribute(doc.allocate_attribute("fill", p.fill));
        group->append_node(path);
    }
    root->append_node(group);
}

std::string QuorcodeSVGGenerator::drawDotsAsHolesForPath(std::vector<bool>& bits) {
    const int n = getDotDensity();
    const std::vector<int> map = quorcodeDataMap();
    std::string text;
    std::size_t k = 0;
    // dotScale changes only the radius; the centres stay on the grid.
    const double radius = utils::limitDecimals(dotSize * 0.5 * dotScale);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Zero marks a grid cell that holds no dot and uses up no bit. With a first row of 1,
            // 0, 1, bit 0 belongs to column 0 and bit 1 to column 2.
            if (map.at(static_cast<std::size_t>(r * n + c)) == 0)
                continue;
            if (bits.at(k))
                text += textOf(
                    svgShapes::circleSVGCommands(c * dotSpacing + dotOffset, r * dotSpacing + dotOffset, radius, true));
            // Advances for unset bits too, or the later dots would shift to wrong cells. The
            // checked at() calls throw if the map or the bits are shorter than the grid needs.
            ++k;
        }
    }
    return text;
}

// Matches the opening in the Avatoon black box; less getCenterCircleOffset it gives the smaller
// opening in the dot layer. For innerSize 300 these are 100 and 2, so 98.
double QuorcodeSVGGenerator::getCenterCircleRadius() const { return innerSize / 750.0 * 250.0; }

double QuorcodeSVGGenerator::getCenterCircleOffset() const { return innerSize / 750.0 * 5.0; }

}  // namespace quorscan::generator
