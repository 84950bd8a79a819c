#pragma once
// How a landmark network's output channels encode positions: heat maps alone, heat
// maps with one shared pair of offset maps, or a heat map and an offset pair each.

#include <cstdint>

#include "Src/BrevantTracking/Data/String.h"

namespace BV::IO {
class BinaryStream;
}

namespace BV::Detail {

enum class VotingStrategy : std::int32_t { Disable = 0, Simple = 1, PerChannel = 2 };

// "Disable", "Simple" or "PerChannel" (exact); anything else is reported ("Invalid voting
// mode %s.") and gives Disable.
VotingStrategy votingStrategyFromString(String const& text);
// The name; an unknown value is reported ("Invalid voting mode %d.") and gives "".
String votingStrategyToString(VotingStrategy strategy);
// One package string, then votingStrategyFromString of it (of "" on a short read).
// False only on a short read.
bool readVotingStrategy(IO::BinaryStream& stream, VotingStrategy& strategy);

}  // namespace BV::Detail
