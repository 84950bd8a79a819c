/*
 * Fills the four components from text or from a list, and prints them back. Both list constructors
 * share fillComponents, while the text constructor parses piece by piece. Components not given
 * keep the zero they are initialised with.
 */
#include "Src/Common/VersionNumber.h"

#include <sstream>
#include <stdexcept>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"

namespace BV {
namespace {

constexpr const char* BLANKS = " \t\r\n";

// A piece made only of blanks becomes empty, which the parser then skips.
std::string trimmed(const std::string& piece) {
    auto first = piece.find_first_not_of(BLANKS);
    if (first == std::string::npos)
        return {};
    auto last = piece.find_last_not_of(BLANKS);
    return piece.substr(first, last - first + 1);
}

void fillComponents(std::array<int, VersionNumber::MAX_COMPONENTS>& out, const std::vector<int>& components) {
    // Checked before copying, since out has room for just four.
    if (components.size() > VersionNumber::MAX_COMPONENTS)
        throw Exception("VersionNumber: too many arguments, maximum 4 allowed.");
    for (std::size_t i = 0; i < components.size(); ++i)
        out[i] = components[i];
}

}  // namespace

VersionNumber::VersionNumber(const std::string& text, char separator) {
    std::istringstream stream(text);
    std::string piece;
    std::size_t index = 0;
    // Skipped pieces use up no slot: "1..2" gives 1.2.0.0. Reading stops after four numbers, so in
    // "1.2.3.4.x" the last piece is never parsed and can't throw.
    while (index < MAX_COMPONENTS && std::getline(stream, piece, separator)) {
        piece = trimmed(piece);
        if (piece.empty())
            continue;
        try {
            components_[index++] = std::stoi(piece, nullptr, 10);
        } catch (const std::exception&) {  // std::invalid_argument or std::out_of_range
            BV_LOG_ERROR("Cannot parse version number %s\n", text.c_str());
            throw Exception("VersionNumber: cannot parse version number; version: " + text);
        }
    }
}

VersionNumber::VersionNumber(const std::vector<int>& components) { fillComponents(components_, components); }

VersionNumber::VersionNumber(std::initializer_list<int> components) {
    fillComponents(components_, std::vector<int>(components));
}

std::string VersionNumber::toString() const {
    return string_format("%d.%d.%d.%d", components_[0], components_[1], components_[2], components_[3]);
}

}  // namespace BV
