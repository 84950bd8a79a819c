#pragma once
// The scenes' segmentation service over the engine's segmentation provider: each scene
// gets a provider of its own, fed with the frames' tracking data.

namespace BV {

// Installs the maker scenes take their segmentation service from.
void installSegmentationService();

}  // namespace BV
