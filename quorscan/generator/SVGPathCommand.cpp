/*
 * Maps a path letter to a command type and prints a command back as path text. The type's number
 * is the index into one letter table, so reading and printing depend on the same order. A command
 * owns its number list and frees it on destruction; joining a list of commands into one string
 * takes no ownership.
 */
#include "quorscan/generator/SVGPathCommand.h"

#include <array>
#include <sstream>

#include "quorscan/Exception.h"
#include "quorscan/generator/Utils.h"

namespace quorscan::generator {

namespace {

// Adding or moving a letter needs the same change in SVGCommandType: 'A' is found at index 7,
// which is ARC_TO.
constexpr std::array<char, 9> LETTERS = {'M', 'C', 'c', 'L', 'l', 'h', 'z', 'A', 'a'};

SVGCommandType typeOfLetter(char letter) {
    for (std::size_t i = 0; i < LETTERS.size(); ++i) {
        if (LETTERS[i] == letter)
            return static_cast<SVGCommandType>(i);
    }
    const std::string message = std::string("Unrecognized path command: ") + letter;
    throw IllegalArgumentException(message.c_str());
}

}  // namespace

SVGPathCommand::SVGPathCommand(char letter) : SVGPathCommand(letter, nullptr) {}

SVGPathCommand::SVGPathCommand(char letter, std::vector<double>* parameters) : type(MOVE_TO), parameters(parameters) {
    // No destructor runs for an object whose constructor throws, so the handler has to free the
    // list itself.
    try {
        type = typeOfLetter(letter);
    } catch (...) {
        // The list was handed over: a refused letter must not leak it.
        delete parameters;
        throw;
    }
}

SVGPathCommand::SVGPathCommand(SVGCommandType type, std::vector<double>* parameters)
    : type(type), parameters(parameters) {}

SVGPathCommand::~SVGPathCommand() { delete parameters; }

bool SVGPathCommand::isAbsolute() const {
    return type == MOVE_TO || type == CURVE_TO || type == LINE_TO || type == ARC_TO;
}

std::string SVGPathCommand::getSVGInstruction() const {
    if (!parameters)
        return {};
    std::ostringstream text;
    text << LETTERS.at(static_cast<std::size_t>(type));
    for (std::size_t i = 0; i < parameters->size(); ++i) {
        const double value = utils::limitDecimals((*parameters)[i]);
        // A minus sign separates numbers by itself: L with 10, -5 and 3 prints as L10-5,3. The
        // sign is tested on the rounded value, the one that gets printed.
        if (i > 0 && value >= 0.0)
            text << ',';
        text << value;
    }
    return text.str();
}

namespace svgPathRenderer {

std::string svgPathString(const std::vector<SVGPathCommand*>* commands) {
    std::string text;
    if (!commands)
        return text;
    for (const SVGPathCommand* command : *commands)
        text += command->getSVGInstruction();
    return text;
}

}  // namespace svgPathRenderer

}  // namespace quorscan::generator
