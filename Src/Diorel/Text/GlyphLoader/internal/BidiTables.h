#pragma once
// Code-point ranges by bidirectional class, generated from the Unicode character data.

#include <cstdint>
#include <span>

namespace BV::Diorel::Infrastructure {

struct CodeRange {
    uint32_t first;
    uint32_t last;  // inclusive
};

// Classes ON, NSM, ET, ES and CS: characters that take the direction around them.
std::span<const CodeRange> neutralRanges();
// Classes R and AL.
std::span<const CodeRange> rightToLeftRanges();
bool inRanges(std::span<const CodeRange> ranges, uint32_t code);

}  // namespace BV::Diorel::Infrastructure
