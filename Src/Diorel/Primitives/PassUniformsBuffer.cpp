/*
 * Wraps a vector of floats and its uniform names so that a script can edit the floats in place.
 * The constructor takes both vectors over and then lays a typed array on the float storage, and
 * the data property hands out that same array while its reference is live. Names come back as
 * fresh strings, so a script's changes to that list do not reach the buffer.
 */
#include "Src/Diorel/Primitives/PassUniformsBuffer.h"

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace BV::Diorel::Primitives {

PassUniformsBuffer::PassUniformsBuffer(Scene* scene, std::vector<PooledString> names, std::vector<float> values)
    : names_(std::move(names)), values_(std::move(values)) {
    // The scene is tested first because its services are looked up through it.
    if (!scene || !servicesOf(scene)->getScriptManager())
        throw Exception("PassUniformsBuffer needs the script engine of a scene");
    duk_context* ctx = servicesOf(scene)->getScriptManager()->getBinder().getContext();
    data_ = std::make_shared<Duk::DukTypedArray<float>>(ctx, values_.data(), values_.size());
}

PassUniformsBuffer::~PassUniformsBuffer() = default;

std::string PassUniformsBuffer::toString() const {
    std::string text = "PassUniformsBuffer uniforms: ";
    for (const auto& name : names_)
        text += name.str() + ", ";
    return text + "Buffer size: " + std::to_string(data_->count());
}

std::vector<std::string> PassUniformsBuffer::getUniformNames() const {
    std::vector<std::string> names;
    names.reserve(names_.size());
    for (const auto& name : names_)
        names.push_back(name.str());
    return names;
}

std::shared_ptr<JsRef> PassUniformsBuffer::getDataArray() const {
    if (!data_->reference.isLive())
        return nullptr;
    // JsRef is given only the context, so the array has to be on the script stack before it is
    // made.
    data_->reference.push();
    return std::make_shared<JsRef>(data_->reference.context());
}

void PassUniformsBuffer::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<PassUniformsBuffer, ScriptObject>("PassUniformsBuffer", INTERNAL);
    binder.addReadOnlyProperty([](PassUniformsBuffer& b) { return b.getDataArray(); }, "data", INTERNAL);
    binder.addReadOnlyProperty([](PassUniformsBuffer& b) { return b.getUniformNames(); }, "uniformNames", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
