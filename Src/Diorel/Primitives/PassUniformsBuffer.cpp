#include "Src/Diorel/Primitives/PassUniformsBuffer.h"

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace BV::Diorel::Primitives {

PassUniformsBuffer::PassUniformsBuffer(Scene* scene, std::vector<PooledString> names, std::vector<float> data)
    : names_(std::move(names)), data_(std::move(data)) {
    if (!scene || !servicesOf(scene)->getScriptManager())
        throw Exception("PassUniformsBuffer needs the script engine of a scene");
    duk_context* ctx = servicesOf(scene)->getScriptManager()->getBinder().getContext();
    const duk_size_t bytes = data_.size() * sizeof(float);
    duk_push_external_buffer(ctx);
    duk_config_buffer(ctx, -1, data_.data(), bytes);
    duk_dup_top(ctx);
    buffer_ = JsRef(ctx);
    duk_push_buffer_object(ctx, -1, 0, bytes, DUK_BUFOBJ_FLOAT32ARRAY);
    view_ = JsRef(ctx);
    duk_pop(ctx);
}

PassUniformsBuffer::~PassUniformsBuffer() {
    // A script may keep the array after the buffer is gone: detach it from the floats.
    if (buffer_.isLive()) {
        duk_context* ctx = buffer_.context();
        buffer_.push();
        duk_config_buffer(ctx, -1, nullptr, 0);
        duk_pop(ctx);
    }
}

std::string PassUniformsBuffer::toString() const {
    std::string text = "PassUniformsBuffer uniforms: ";
    for (const auto& name : names_)
        text += name.str() + ", ";
    return text + "Buffer size: " + std::to_string(data_.size());
}

std::vector<std::string> PassUniformsBuffer::getUniformNames() const {
    std::vector<std::string> names;
    names.reserve(names_.size());
    for (const auto& name : names_)
        names.push_back(name.str());
    return names;
}

std::shared_ptr<JsRef> PassUniformsBuffer::getDataArray() const {
    if (!view_.isLive())
        return nullptr;
    view_.push();
    return std::make_shared<JsRef>(view_.context());
}

void PassUniformsBuffer::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<PassUniformsBuffer, ScriptObject>("PassUniformsBuffer", INTERNAL);
    binder.addReadOnlyProperty([](PassUniformsBuffer& b) { return b.getDataArray(); }, "data", INTERNAL);
    binder.addReadOnlyProperty([](PassUniformsBuffer& b) { return b.getUniformNames(); }, "uniformNames", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
