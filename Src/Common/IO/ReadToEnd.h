#pragma once
// Reading a C stream from its current position to its real end (the size a
// stream reports may be older than its content).

#include <cstdint>
#include <cstdio>
#include <vector>

namespace BV::IO {

std::vector<std::uint8_t> readToEnd(FILE* stream);

}  // namespace BV::IO
