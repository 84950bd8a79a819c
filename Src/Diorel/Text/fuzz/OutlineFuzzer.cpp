// Feeds arbitrary bytes as a FreeType outline to the outline tracer and the extrusion: a
// parameter byte (hole mode, precision, start angle), then contour ends and points with
// their tags. Refusals are FreeType errors, the tracer's own errors or the mesh builder's;
// crashes, hangs and undefined behaviour are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"

namespace {
using namespace BV::Diorel::Primitives;

struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const uint8_t settings = in.byte();
    ExtrudeParameters parameters;
    parameters.holeMode = static_cast<ExtrudeParameters::HoleMode>(settings & 3);
    // From the builder's finest (0.001) up to 4 units; every value a script can set.
    parameters.curveSegmentPrecision = ExtrudedMeshBuilder::clampPrecision(((settings >> 2) & 7) * 0.5);
    parameters.textureStartAngle = (settings >> 5) * 0.7853981633974483;
    parameters.boundingBoxMax = {100.0, 100.0};

    const std::size_t contours = in.byte() % 9;
    std::vector<short> ends;
    for (std::size_t i = 0; i < contours; ++i)
        ends.push_back(static_cast<short>(in.byte() % 72) - 4);  // some out of range
    const std::size_t count = in.byte() % 65;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t tag = in.byte();
        // Coordinates of a few hundred units, or (high bit) anywhere in 16 bits times 1024.
        const long scale = (tag & 0x80) ? 1024 : 4;
        points.push_back({in.word() * scale, in.word() * scale});
        tags.push_back(static_cast<char>(tag & 3));
    }
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(ends.size());
    outline.n_points = static_cast<short>(points.size());
    outline.contours = ends.data();
    outline.points = points.data();
    outline.tags = tags.data();
    try {
        ExtrudedMeshBuilder builder;
        builder.buildRenderMeshFromOBJMesh(extrude(outline, parameters));
    } catch (const std::exception&) {
        // refused: a FreeType, tracing or mesh error
    }
    return 0;
}
