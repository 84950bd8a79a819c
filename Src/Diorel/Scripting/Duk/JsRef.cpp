#include "Src/Diorel/Scripting/Duk/JsRef.h"

#include <duktape.h>

#include <utility>

#include "Src/Common/Exceptions.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace BV {
namespace {
constexpr const char* REFS_KEY = "refs";

// Leaves the reference table on top of the stack.
void pushTable(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, REFS_KEY);
    duk_remove(ctx, -2);
}
}  // namespace

JsRef::JsRef(duk_context* context) : context_(context), id_(createRef(context)) {
    if (auto* interrupt = dukglue::ExceptionContext::of(context)) {
        heap_ = interrupt->heapAlive;
        watched_ = true;
    }
}

JsRef::~JsRef() {
    if (isLive())
        unRef(context_, id_);
}

JsRef::JsRef(JsRef&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      id_(std::exchange(other.id_, 0)),
      heap_(std::move(other.heap_)),
      watched_(std::exchange(other.watched_, false)) {}

JsRef& JsRef::operator=(JsRef&& other) noexcept {
    if (this != &other) {
        if (isLive())
            unRef(context_, id_);
        context_ = std::exchange(other.context_, nullptr);
        id_ = std::exchange(other.id_, 0);
        heap_ = std::move(other.heap_);
        watched_ = std::exchange(other.watched_, false);
    }
    return *this;
}

void JsRef::setupDukRefs(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_push_array(ctx);
    duk_push_int(ctx, 0);
    duk_put_prop_index(ctx, -2, 0);
    duk_put_prop_string(ctx, -2, REFS_KEY);
    duk_pop(ctx);
}

std::int32_t JsRef::createRef(duk_context* ctx) {
    if (duk_get_top(ctx) == 0)
        duk_push_null(ctx);
    pushTable(ctx);
    duk_get_prop_index(ctx, -1, 0);
    const std::int32_t head = duk_get_int(ctx, -1);
    duk_pop(ctx);
    std::int32_t id;
    if (head != 0) {
        id = head;
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(head));
        duk_put_prop_index(ctx, -2, 0);
    } else {
        id = static_cast<std::int32_t>(duk_get_length(ctx, -1));
    }
    duk_swap_top(ctx, -2);  // table below, value on top
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
    duk_pop(ctx);
    return id;
}

void JsRef::pushRef(duk_context* ctx, std::int32_t id) {
    if (id == 0) {
        duk_push_undefined(ctx);
        return;
    }
    pushTable(ctx);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
    duk_remove(ctx, -2);
}

void JsRef::unRef(duk_context* ctx, std::int32_t id) {
    if (id == 0)
        return;
    pushTable(ctx);
    duk_get_prop_index(ctx, -1, 0);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
    duk_push_int(ctx, id);
    duk_put_prop_index(ctx, -2, 0);
    duk_pop(ctx);
}

void JsRef::push() const {
    if (isLive())
        pushRef(context_, id_);
}

JsRef JsRef::operator[](std::int32_t index) const {
    push();
    if (!duk_is_array(context_, -1)) {
        duk_pop(context_);
        throw JavascriptException("Javascript: Not an array.");
    }
    const auto length = Duk::readOrThrow(context_, 1, [&] { return Duk::getLengthProtected(context_, -1); });
    if (static_cast<std::size_t>(static_cast<std::uint32_t>(index)) >= length || index < 0) {
        duk_pop(context_);
        throw JavascriptException(string_format("Index = %d out of range = %d.", index, static_cast<int>(length)));
    }
    Duk::readOrThrow(context_, 1, [&] { Duk::getIndexProtected(context_, -1, static_cast<duk_uarridx_t>(index)); });
    JsRef element(context_);
    duk_pop(context_);
    return element;
}

std::size_t JsRef::getArrayLength() const {
    push();
    if (!duk_is_array(context_, -1)) {
        duk_pop(context_);
        throw JavascriptException("Javascript: Not an array.");
    }
    const auto length = Duk::readOrThrow(context_, 1, [&] { return Duk::getLengthProtected(context_, -1); });
    duk_pop(context_);
    return length;
}

bool JsRef::hasProperty(const std::string& name) const {
    push();
    if (!duk_is_object_coercible(context_, -1)) {
        duk_pop(context_);
        return false;
    }
    Duk::readOrThrow(context_, 1, [&] { Duk::getPropProtected(context_, -1, name.c_str()); });
    const bool defined = !duk_is_undefined(context_, -1);
    duk_pop_2(context_);
    return defined;
}

JsRef JsRef::getProperty(const std::string& name) const {
    push();
    // Reading a property of null or undefined would raise outside any
    // protected call and end the process; report it as a missing property.
    if (!duk_is_object_coercible(context_, -1)) {
        duk_pop(context_);
        throw JavascriptException(string_format("There is no such property %s", name.c_str()));
    }
    Duk::readOrThrow(context_, 1, [&] { Duk::getPropProtected(context_, -1, name.c_str()); });
    if (duk_is_undefined(context_, -1)) {
        duk_pop_2(context_);
        throw JavascriptException(string_format("There is no such property %s", name.c_str()));
    }
    JsRef property(context_);
    duk_pop(context_);
    return property;
}

}  // namespace BV
