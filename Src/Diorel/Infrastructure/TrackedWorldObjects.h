/*
 * Defines two script objects that carry nothing but an id fixed at construction, and the type
 * names and bindings scripts see them by.
 */
#pragma once
// The world planes and meshes the world tracker reports, as scripts hold them.

#include <cstdint>
#include <string>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

class TrackedPlane : public ScriptObject {
public:
    explicit TrackedPlane(uint32_t id) : id_(id) {}
    uint32_t getId() const { return id_; }
    std::string getTypeName() const override { return "TrackedPlane"; }
    // Compares exact names, its own and its base's; a change to the base class or to the bound
    // name has to be repeated here.
    bool isOfType(const std::string& name) const override { return name == "TrackedPlane" || name == "ScriptObject"; }
    static void bindScript(Scripting::Binder& binder);

private:
    uint32_t id_;
};

class TrackedMesh : public ScriptObject {
public:
    explicit TrackedMesh(uint32_t id) : id_(id) {}
    uint32_t getId() const { return id_; }
    std::string getTypeName() const override { return "TrackedMesh"; }
    bool isOfType(const std::string& name) const override { return name == "TrackedMesh" || name == "ScriptObject"; }
    static void bindScript(Scripting::Binder& binder);

private:
    uint32_t id_;
};

}  // namespace BV::Diorel
