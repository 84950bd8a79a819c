#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/VotingStrategy.h"

#include <string>
#include <string_view>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::Detail {

namespace {
constexpr std::string_view NAMES[] = {"Disable", "Simple", "PerChannel"};
}  // namespace

bool isKnownVotingStrategy(String const& text) {
    for (std::string_view name : NAMES)
        if (text.view() == name)
            return true;
    return false;
}

bool isKnownVotingStrategy(VotingStrategy strategy) {
    auto value = static_cast<std::int32_t>(strategy);
    return value >= 0 && value <= 2;
}

VotingStrategy votingStrategyFromString(String const& text) {
    for (std::size_t i = 0; i < std::size(NAMES); ++i)
        if (text.view() == NAMES[i])
            return static_cast<VotingStrategy>(i);
    std::string copy(text.view());
    BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Invalid voting mode %s.", copy.c_str());
    return VotingStrategy::Disable;
}

String votingStrategyToString(VotingStrategy strategy) {
    if (isKnownVotingStrategy(strategy))
        return String(NAMES[static_cast<std::size_t>(strategy)]);
    BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Invalid voting mode %d.", static_cast<int>(strategy));
    return String();
}

bool readVotingStrategy(IO::BinaryStream& stream, VotingStrategy& strategy, bool* known) {
    String text;
    bool read = IO::deserialize(stream, text);
    if (!read)
        text = String();
    if (known)
        *known = isKnownVotingStrategy(text);
    strategy = votingStrategyFromString(text);
    return read;
}

}  // namespace BV::Detail
