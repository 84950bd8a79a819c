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

// Null for no bytes. Bytes that are no launch message are refused whole, with a warning
// naming the lens: it starts without launch data rather than with a part of it.
std::shared_ptr<const velmo::lenses::LaunchData> parseLaunchData(const std::vector<std::uint8_t>& bytes,
                                                                 const std::string& lensId);

// Both absent, or both present and approximately equivalent (floating-point fields within
// the comparer's margin); one absent and one present differ.
bool isSameLaunchData(const velmo::lenses::LaunchData* first, const velmo::lenses::LaunchData* second);

}  // namespace BV
