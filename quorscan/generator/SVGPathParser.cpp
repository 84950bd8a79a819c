/*
 * Turns the path data of an outline document into scaled and shifted commands and keeps the result
 * for later calls. A cache lookup comes first; on a miss rapidxml locates the path element, two
 * regular expressions split its data into commands and numbers, and the finished list enters the
 * cache. Cached lists die with the parser at process exit, so callers must neither free nor change
 * them.
 */
#include "quorscan/generator/SVGPathParser.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>

#include "Src/Common/NumberText.h"
#include "quorscan/Exception.h"
#include "quorscan/generator/Utils.h"

namespace quorscan::generator {

namespace {

// Built at program start; nothing parses before main.
const std::regex WHITE_SPACE("\\s+", std::regex::ECMAScript);
// At least one non-letter must follow the letter, so a bare z before another letter or at the end
// of the data yields no command; filling closes open subpaths anyway.
const std::regex COMMAND_PATTERN("[a-zA-Z][^a-zA-Z]+", std::regex::ECMAScript);
// A minus sign starts a new number, so "10-5" gives 10 and -5 without a comma.
const std::regex NUMBER_PATTERN("\\-?[\\d\\.]+", std::regex::ECMAScript);
constexpr char PATH_ELEMENT[] = "path";

// The vector holds raw pointers, so a plain delete would leak the commands in it.
struct ListDeleter {
    void operator()(std::vector<SVGPathCommand*>* list) const { utils::freePathCommands(list); }
};
using OwnedList = std::unique_ptr<std::vector<SVGPathCommand*>, ListDeleter>;

void appendCommands(const std::string& data, double scale, double offsetX, double offsetY,
                    std::vector<SVGPathCommand*>& out) {
    const std::string cleaned = std::regex_replace(data, WHITE_SPACE, "");
    for (std::sregex_iterator it(cleaned.begin(), cleaned.end(), COMMAND_PATTERN), end; it != end; ++it) {
        const std::string text = it->str();
        auto command = std::make_unique<SVGPathCommand>(text[0], new std::vector<double>());
        const std::string rest = text.substr(1);
        int index = 0;
        for (std::sregex_iterator n(rest.begin(), rest.end(), NUMBER_PATTERN); n != end; ++n, ++index) {
            // Scaling comes before the shift, so offsets are in output units: M10,20 with scale 2
            // and offsets 5 and 7 becomes 25 and 47. Relative commands are scaled only, since the
            // point they start from is already shifted.
            double value = BV::NumberText::parseDouble(n->str()) * scale;
            if (command->isAbsolute())
                value += index % 2 == 0 ? offsetX : offsetY;
            command->parameters->push_back(value);
        }
        out.push_back(command.release());
    }
}

}  // namespace

SVGPathParser* SVGPathParser::instance = nullptr;

SVGPathParser* SVGPathParser::getInstance() {
    if (!instance) {
        instance = new SVGPathParser();
        // Registered once per created instance, so the cached lists are freed at normal exit.
        std::atexit(&SVGPathParser::cleanup);
    }
    return instance;
}

void SVGPathParser::cleanup() {
    delete instance;
    instance = nullptr;
}

SVGPathParser::~SVGPathParser() {
    for (auto& [key, list] : commandCache)
        utils::freePathCommands(list);
}

std::vector<SVGPathCommand*>* SVGPathParser::commandsFromSVGContent(const std::string& reference,
                                                                    const std::string& svg, double scale,
                                                                    double offsetX, double offsetY) {
    // The document text is not part of the key, so one reference must stand for one document; a
    // different text under a known key gets the earlier list.
    std::ostringstream key;
    key << reference << ',' << scale << ',' << offsetX << ',' << offsetY;
    auto found = commandCache.find(key.str());
    if (found != commandCache.end())
        return found->second;
    // A parse that throws leaves the cache untouched, so the next call tries again.
    std::vector<SVGPathCommand*>* parsed = parseSVG(svg, scale, offsetX, offsetY);
    commandCache.emplace(key.str(), parsed);
    return parsed;
}

std::vector<SVGPathCommand*>* SVGPathParser::parseSVG(const std::string& svg, double scale, double offsetX,
                                                      double offsetY) {
    OwnedList result(new std::vector<SVGPathCommand*>());
    try {
        // rapidxml parses in place: it writes into the text, and its nodes point there. It
        // therefore gets a writable, zero-terminated copy, declared before the document so that it
        // outlives it.
        std::vector<char> buffer(svg.begin(), svg.end());
        buffer.push_back('\0');
        rapidxml::xml_document<char> document;
        document.parse<0>(buffer.data());
        rapidxml::xml_node<char>* root = document.first_node("svg", 0, true);
        rapidxml::xml_node<char>* path = root ? firstPathNode(root) : nullptr;
        rapidxml::xml_attribute<char>* data = path ? path->first_attribute("d", 0, true) : nullptr;
        if (data)
            appendCommands(std::string(data->value(), data->value_size()), scale, offsetX, offsetY, *result);
    } catch (...) {
        // Malformed XML and an unknown command letter end in the same message; the owner above
        // frees the commands read so far.
        throw IllegalArgumentException("Failed to parse SVG document");
    }
    return result.release();
}

// Depth-first search in document order that tests the node itself before its children, so a path
// nested in an early group wins over a later sibling of that group.
rapidxml::xml_node<char>* SVGPathParser::firstPathNode(rapidxml::xml_node<char>* node) {
    if (!node)
        return nullptr;
    if (node->type() == rapidxml::node_element && std::strcmp(node->name(), PATH_ELEMENT) == 0)
        return node;
    for (rapidxml::xml_node<char>* child = node->first_node(); child; child = child->next_sibling()) {
        if (rapidxml::xml_node<char>* found = firstPathNode(child))
            return found;
    }
    return nullptr;
}

}  // namespace quorscan::generator
