#pragma once
// The host's launch message of a lens: read once per request, shared by the request's
// effect and its scene, and compared when the host asks for a lens again.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo::lenses {
class LaunchData;
}

namespace BV {

// Null for no bytes. Bytes that break off part way give the fields read before the
// break, as the host's message parser leaves them.
std::shared_ptr<const velmo::lenses::LaunchData> parseLaunchData(const std::vector<std::uint8_t>& bytes);
// The same, but a message also for no bytes (an empty one).
std::shared_ptr<const velmo::lenses::LaunchData> parseLaunchDataAlways(const std::vector<std::uint8_t>& bytes);

// Both absent, or both present and approximately equivalent (floating-point fields within
// the comparer's margin); one absent and one present differ.
bool isSameLaunchData(const velmo::lenses::LaunchData* first, const velmo::lenses::LaunchData* second);

}  // namespace BV
