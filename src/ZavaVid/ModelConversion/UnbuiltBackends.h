#pragma once
// Layer records of the MACE and Hexagon back ends. Neither back end is built
// on this platform: the conversion slots that take these records exist so
// that every converter says what it would do for them, and nothing calls them.

namespace ZavaVid::ModelConversion {

struct MACELayer {};
struct HexagonLayer {};

}  // namespace ZavaVid::ModelConversion
