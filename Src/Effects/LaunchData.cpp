/*
 * Parses launch bytes into a shared read-only message and compares two such messages.
 */
#include "Src/Effects/LaunchData.h"

#include <limits>

#include <google/protobuf/util/message_differencer.h>

#include "lenses/launchdata.pb.h"

namespace BV {

std::shared_ptr<const velmo::lenses::LaunchData> parseLaunchData(const std::vector<std::uint8_t>& bytes) {
    // Null lets a caller tell missing launch data from a message with no fields set.
    return bytes.empty() ? nullptr : parseLaunchDataAlways(bytes);
}

std::shared_ptr<const velmo::lenses::LaunchData> parseLaunchDataAlways(const std::vector<std::uint8_t>& bytes) {
    auto launch = std::make_shared<velmo::lenses::LaunchData>();
    // The parser's int length cannot describe more; such bytes give an empty message.
    if (bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        (void)launch->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    // The parse result is dropped above, so callers get a message, never an error, for damaged
    // bytes too.
    return launch;
}

bool isSameLaunchData(const velmo::lenses::LaunchData* first, const velmo::lenses::LaunchData* second) {
    // The comparer takes references, so nulls are settled before either pointer is dereferenced.
    if (!first || !second)
        return first == second;
    return google::protobuf::util::MessageDifferencer::ApproximatelyEquivalent(*first, *second);
}

}  // namespace BV
