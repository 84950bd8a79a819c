// The attention face mesh's constants file over any bytes: the loader's reading and
// checks, then, for what they accept, each region's window fitted to a face-sized mesh
// and sampled, which must not fail on a file the checks let through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/internal/AttentionConstants.h"

namespace {

// Mesh points spread over the input's middle, no two of the first ones equal.
std::vector<float> spreadMesh() {
    using namespace BV::AttentionFaceMeshConstants;
    std::vector<float> mesh(static_cast<std::size_t>(MESH_POINTS) * 3);
    for (int k = 0; k < MESH_POINTS; ++k) {
        mesh[static_cast<std::size_t>(3 * k)] = 48.0f + static_cast<float>((k * 37) % 96);
        mesh[static_cast<std::size_t>(3 * k + 1)] = 48.0f + static_cast<float>((k * 53) % 96);
        mesh[static_cast<std::size_t>(3 * k + 2)] = static_cast<float>(k % 7);
    }
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static const std::vector<float> mesh = spreadMesh();
    const std::string text(reinterpret_cast<char const*>(data), size);
    try {
        BV::AttentionFaceMeshInternal::checkConstants(text, "fuzz.json");
    } catch (std::runtime_error const&) {
        return 0;
    }
    std::vector<float> window;
    try {
        BV::AttentionFaceMeshInternal::sampleWindows(text, "fuzz.json", mesh.data(), window);
    } catch (std::exception const&) {
        std::abort();
    }
    return 0;
}
