#pragma once
// One row of table look-ups, as plain loop and in 128-bit lanes; both give
// the same bytes for every input.

#include <cstdint>

namespace ORV_STEREO::LogSobelRows {

void mapScalar(const std::int16_t* source, std::uint8_t* destination, int count, const std::uint8_t* table);
void mapVector(const std::int16_t* source, std::uint8_t* destination, int count, const std::uint8_t* table);

}  // namespace ORV_STEREO::LogSobelRows
