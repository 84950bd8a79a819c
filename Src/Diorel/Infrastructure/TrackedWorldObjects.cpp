/*
 * Exposes the two id-carrying tracked object types to scripts, each as a ScriptObject subclass
 * with a getId method added between beginClass and endClass; planes are bound as RESTRICTED,
 * meshes as PUBLIC.
 */
#include "Src/Diorel/Infrastructure/TrackedWorldObjects.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel {

void TrackedPlane::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::RESTRICTED;
    binder.beginClass<TrackedPlane, ScriptObject>("TrackedPlane", RESTRICTED);
    binder.addExternalMethod(
        "getId", [](TrackedPlane& p) { return p.getId(); }, RESTRICTED);
    binder.endClass();
}

void TrackedMesh::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<TrackedMesh, ScriptObject>("TrackedMesh", PUBLIC);
    binder.addExternalMethod(
        "getId", [](TrackedMesh& m) { return m.getId(); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel
