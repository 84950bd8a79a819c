#pragma once
// Many uniforms of a pass as one float array: a script asks a pass for a buffer over a
// list of uniform names, writes the floats it wants through "data" (a Float32Array over
// the buffer's own storage, no copy) and hands the buffer back to the pass.

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Primitives {

class PassUniformsBuffer : public ScriptObject {
public:
    // The array is made in the scene's script engine; the scene is not kept.
    PassUniformsBuffer(Scene* scene, std::vector<PooledString> names, std::vector<float> data);
    ~PassUniformsBuffer() override;
    PassUniformsBuffer(const PassUniformsBuffer&) = delete;
    PassUniformsBuffer& operator=(const PassUniformsBuffer&) = delete;

    const std::vector<PooledString>& getNames() const { return names_; }
    const std::vector<float>& getValues() const { return values_; }
    std::vector<float>& getMutableValues() { return values_; }
    std::vector<std::string> getUniformNames() const;
    // The script Float32Array over the floats.
    const std::shared_ptr<Duk::DukTypedArray<float>>& getData() const { return data_; }
    // The same array as a script value, for the binding.
    std::shared_ptr<JsRef> getDataArray() const;

    std::string getTypeName() const override { return "ScriptObject.PassUniformsBuffer"; }
    // "PassUniformsBuffer uniforms: a, b, Buffer size: 5".
    std::string toString() const override;
    bool isOfType(const std::string& name) const override {
        return name == getTypeName() || ScriptObject::isOfType(name);
    }
    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<PooledString> names_;
    std::vector<float> values_;  // never resized: the script array points into it
    // Destroyed before the floats, and it detaches the script array from them, so a script
    // that keeps the array after the buffer is gone never reaches freed floats.
    std::shared_ptr<Duk::DukTypedArray<float>> data_;
};

}  // namespace BV::Diorel::Primitives
