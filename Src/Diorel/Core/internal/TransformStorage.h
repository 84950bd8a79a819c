#pragma once
// Storage of the scene objects' transforms: slots in large blocks shared by
// every scene, so that transforms made one after another lie next to each
// other. A sync walks a parent's children in the order they were made; spread
// between their objects' other allocations, each child costs cache misses the
// hardware cannot foresee.

#include <memory>

namespace BV::Diorel {
class SceneObject;
class Transform;
}  // namespace BV::Diorel

namespace BV::Diorel::Detail {

std::shared_ptr<Transform> makeStoredTransform(SceneObject* owner);

}  // namespace BV::Diorel::Detail
