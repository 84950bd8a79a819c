#pragma once
// The debug-drawing object scripts draw lines and shapes with. Least form: its
// drawing switches; the shapes and their meshes come with the debug-drawing system.

#include <string>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {

class DebugRender : public ScriptObject {
public:
    DebugRender() = default;
    bool isOfType(const std::string& name) const override {
        return name == "DebugRender" || ScriptObject::isOfType(name);
    }
    std::string toString() const override { return "DebugRender"; }

    bool getAutoClear() const { return autoClear_; }
    void setAutoClear(bool value) { autoClear_ = value; }
    bool getDepthTest() const { return depthTest_; }
    void setDepthTest(bool value) { depthTest_ = value; }
    bool getDepthWrite() const { return depthWrite_; }
    void setDepthWrite(bool value) { depthWrite_ = value; }

private:
    bool autoClear_ = false;
    bool depthTest_ = false;
    bool depthWrite_ = false;
};

}  // namespace BV::Diorel::Primitives
