#pragma once
// The attention face mesh's constants file read from bytes: the loader's own reading,
// so that a fuzzer reaches it without the four networks.

#include <string>
#include <vector>

namespace BV::AttentionFaceMeshInternal {

// Parses `text` and checks every region's constants as the loader does; a refusal is a
// std::runtime_error naming `name` and the key.
void checkConstants(std::string const& text, std::string const& name);

// Reads the regions as checkConstants does, fits each region's window to `mesh`
// (MESH_POINTS x (x, y, z)) and samples a feature map of ones through it into `window`
// (one region after another), the arithmetic the runner does between the networks.
void sampleWindows(std::string const& text, std::string const& name, float const* mesh, std::vector<float>& window);

}  // namespace BV::AttentionFaceMeshInternal
