#pragma once
// One way to read and write a vertex attribute of any stored component type as a float
// vector of one to four components. Meshes make accessors (Mesh::createVertexAttributeAccessor);
// the type decision is made once, then every get and set is one virtual call without a test.
// An accessor points into the mesh's vertex bytes: it must not outlive them, and indices
// must be below size().

#include <cstdint>

namespace BV::Diorel::Primitives {

template <typename T>
class IVertexAttributeAccessor {
public:
    virtual ~IVertexAttributeAccessor() = default;
    virtual T get(uint64_t vertex) const = 0;
    // Does nothing on a read-only accessor.
    virtual void set(uint64_t vertex, const T& value) = 0;
    // Vertices the view reaches; 0 when the attribute has another component count than T.
    virtual uint64_t size() const = 0;
};

}  // namespace BV::Diorel::Primitives
