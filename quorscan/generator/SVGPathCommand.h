#pragma once
// One SVG path command: a letter of a fixed table and its numbers, printed as
// path text with every number rounded to two decimals.

#include <cstdint>
#include <string>
#include <vector>

namespace quorscan::generator {

enum SVGCommandType : std::int32_t {
    MOVE_TO = 0,
    CURVE_TO = 1,
    CURVE_TO_RELATIVE = 2,
    LINE_TO = 3,
    LINE_TO_RELATIVE = 4,
    HORIZONTAL_RELATIVE = 5,
    CLOSE_PATH = 6,
    ARC_TO = 7,
    ARC_TO_RELATIVE = 8,
};

class SVGPathCommand {
public:
    // "Unrecognized path command: " plus the letter for any letter outside M C c L l h z A a.
    explicit SVGPathCommand(char letter);
    SVGPathCommand(char letter, std::vector<double>* parameters);
    SVGPathCommand(SVGCommandType type, std::vector<double>* parameters);
    ~SVGPathCommand();
    SVGPathCommand(const SVGPathCommand&) = delete;
    SVGPathCommand& operator=(const SVGPathCommand&) = delete;

    bool isAbsolute() const;
    // "" without a parameter list; otherwise the letter and the numbers.
    std::string getSVGInstruction() const;

    SVGCommandType type;
    std::vector<double>* parameters;  // owned; may be null
};

namespace svgPathRenderer {
// The commands' texts joined; "" for a null or empty list.
std::string svgPathString(const std::vector<SVGPathCommand*>* commands);
}  // namespace svgPathRenderer

}  // namespace quorscan::generator
