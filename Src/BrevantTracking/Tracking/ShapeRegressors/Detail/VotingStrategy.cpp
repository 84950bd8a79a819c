/*
 * Converts voting strategies to and from their names, which is also how they are stored; unknown
 * input is reported rather than thrown.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/VotingStrategy.h"

#include <string>
#include <string_view>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::Detail {

namespace {
// Indexed by the enum's value, so the order here must follow VotingStrategy.
constexpr std::string_view NAMES[] = {"Disable", "Simple", "PerChannel"};

bool isKnown(VotingStrategy strategy) {
    auto value = static_cast<std::int32_t>(strategy);
    return value >= 0 && value < static_cast<std::int32_t>(std::size(NAMES));
}
}  // namespace

VotingStrategy votingStrategyFromString(String const& text) {
    for (std::size_t i = 0; i < std::size(NAMES); ++i)
        if (text.view() == NAMES[i])
            return static_cast<VotingStrategy>(i);
    // The copy supplies the terminating zero that %s needs and a string_view does not promise.
    std::string copy(text.view());
    BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Invalid voting mode %s.", copy.c_str());
    return VotingStrategy::Disable;
}

String votingStrategyToString(VotingStrategy strategy) {
    if (isKnown(strategy))
        return String(NAMES[static_cast<std::size_t>(strategy)]);
    BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Invalid voting mode %d.", static_cast<int>(strategy));
    return String();
}

bool readVotingStrategy(IO::BinaryStream& stream, VotingStrategy& strategy) {
    String text;
    bool read = IO::deserialize(stream, text);
    // Drops whatever a failed read left in the text, so the strategy is still assigned, as
    // Disable.
    if (!read)
        text = String();
    strategy = votingStrategyFromString(text);
    return read;
}

}  // namespace BV::Detail
