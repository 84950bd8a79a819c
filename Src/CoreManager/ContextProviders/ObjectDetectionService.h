#pragma once
// The object detector components' service over the engine's object-detection provider:
// each component gets a provider of its own, fed with the frames' tracking data.

namespace BV {

// Installs the maker object detector components take their service from.
void installObjectDetectionService();

}  // namespace BV
