#pragma once
// Reads the first "path" element of one of our embedded outline documents,
// scales and shifts its numbers, and caches the result per name, scale and
// offsets for the rest of the process. One instance for the process, used
// from one thread at a time: pictures are generated one after another.
//
// It reads the small path dialect of those documents only (M C c L l h z A a,
// numbers separated by commas or minus signs, no exponents): white space is
// dropped, so "M10 20" reads as 1020. Never hand it lens-supplied SVG.

#include <map>
#include <string>
#include <vector>

#include "quorscan/generator/SVGPathCommand.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace quorscan::generator {

class SVGPathParser {
public:
    // The process's parser: set by the first getInstance, cleared by cleanup.
    static SVGPathParser* instance;

    static SVGPathParser* getInstance();
    static void cleanup();

    // The cached list (owned by the parser); the document is read only on the
    // first call with this name, scale and offsets.
    std::vector<SVGPathCommand*>* commandsFromSVGContent(const std::string& reference, const std::string& svg,
                                                         double scale, double offsetX, double offsetY);
    // A new list owned by the caller; "Failed to parse SVG document" on any
    // error. No svg element, no path in it, or a path without "d": an empty list.
    std::vector<SVGPathCommand*>* parseSVG(const std::string& svg, double scale, double offsetX, double offsetY);
    static rapidxml::xml_node<char>* firstPathNode(rapidxml::xml_node<char>* node);

    ~SVGPathParser();

private:
    SVGPathParser() = default;

    std::map<std::string, std::vector<SVGPathCommand*>*> commandCache;
};

}  // namespace quorscan::generator
