#pragma once
// A flat grid mesh for lens scripts: width x height vertices at the centres of the cells
// of the unit square centred on the origin (plane z = 0), texture coordinates 0 to 1.

#include <cstdint>
#include <memory>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

class RenderMesh;

class GridMeshBuilder {
public:
    // The most vertices a grid may have: beyond it the buffers grow past what a lens needs.
    static constexpr uint64_t MAX_VERTICES = uint64_t(1) << 22;

    virtual ~GridMeshBuilder() = default;

    // "Width must be greater than zero", "Height must be greater than zero"; grids past
    // MAX_VERTICES are refused. 16-bit indices up to 65,536 vertices, 32-bit above.
    std::shared_ptr<RenderMesh> build(int32_t width, int32_t height) const;

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Primitives
