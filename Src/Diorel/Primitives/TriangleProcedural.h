#pragma once
// A mesh its owner rebuilds from a few settings: a dirty flag turns update() into a
// rebuild only when a setting changed.

#include <glm/vec3.hpp>

#include <string>

#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {

class TriangleProcedural : public Mesh, public ScriptObject {
public:
    TriangleProcedural() = default;
    // An empty layout becomes position, normal, tangent, texture0 and texture1; 16-bit
    // indices, triangles, dirty.
    virtual void init();
    // Rebuilds when forced or dirty; true when it rebuilt. A rebuild that throws leaves
    // the mesh dirty.
    bool update(bool force);
    virtual void rebuild() = 0;
    bool isDirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }

    glm::vec3 axisX{1.0f, 0.0f, 0.0f};
    glm::vec3 axisY{0.0f, 1.0f, 0.0f};

private:
    bool dirty_ = true;
};

}  // namespace BV::Diorel::Primitives
