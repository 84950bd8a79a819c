/*
 * Moves and resizes a rectangle by its four edges, saves and loads them, and exposes the class to
 * scripts. Size and centre are not stored: the setters compare the wanted value with the one
 * derived from the edges and shift the edges by the difference. Scripts reach the same methods
 * through bindScript and make rectangles through createFromScript.
 */
#include "Src/Diorel/Core/Rect.h"

#include <sstream>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Callables.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel {

namespace {
namespace Keys {
// These names are part of the saved form and shared by read and write. After a rename, data
// written earlier would no longer match, and read would leave the edge as it was.
constexpr Serialization::Key LEFT("left");
constexpr Serialization::Key RIGHT("right");
constexpr Serialization::Key BOTTOM("bottom");
constexpr Serialization::Key TOP("top");
}  // namespace Keys

// Rect.create(left, right, bottom, top): exactly four numbers.
duk_ret_t createFromScript(duk_context* ctx) {
    return dukglue::detail::guardedCall(ctx, [ctx]() -> duk_ret_t {
        dukglue::detail::checkArgumentCount(ctx, 4);
        const auto [left, right, bottom, top] = dukglue::detail::readFourNumberArguments(ctx);
        // Scripts pass both x edges before both y edges: Rect.create(0, 4, 1, 3) has left 0, right
        // 4, bottom 1 and top 3, so its size is (4, 2) and its centre (2, 2).
        dukglue::detail::PusherFor<std::shared_ptr<Rect>>::push(ctx, Rect::create(left, right, bottom, top));
        return 1;
    });
}

}  // namespace

void Rect::setSize(const glm::vec2& size) {
    // Half the change goes to each side, worked out before an edge moves because getSize reads the
    // edges. Growing x edges 0 and 4 to width 6 gives d.x = 1 and edges -1 and 5. A negative size
    // crosses the edges over.
    const glm::vec2 d = (size - getSize()) * 0.5f;
    left -= d.x;
    bottom -= d.y;
    right += d.x;
    top += d.y;
}

void Rect::setCenter(const glm::vec2& center) {
    // A plain shift of opposite edges by the same amount: x edges 0 and 4 moved to centre 5 get
    // d.x = 3 and become 3 and 7.
    const glm::vec2 d = center - getCenter();
    left += d.x;
    right += d.x;
    bottom += d.y;
    top += d.y;
}

std::string Rect::toString() const {
    std::ostringstream text;
    // Streams print six significant digits by default, so 0.12345678 reads 0.123457; use write to
    // keep the edges themselves.
    text << "Rect with edges Left: " << left << " Right: " << right << " Bottom: " << bottom << " Top: " << top;
    return text.str();
}

void Rect::read(Serialization::IDeserializationContext* context) {
    left = context->readFloat(Keys::LEFT, left);
    right = context->readFloat(Keys::RIGHT, right);
    bottom = context->readFloat(Keys::BOTTOM, bottom);
    top = context->readFloat(Keys::TOP, top);
}

void Rect::write(Serialization::ISerializationContext* context) {
    context->writeFloat(Keys::LEFT, left);
    context->writeFloat(Keys::RIGHT, right);
    context->writeFloat(Keys::BOTTOM, bottom);
    context->writeFloat(Keys::TOP, top);
}

void Rect::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<Rect, ScriptObject>("Rect", PUBLIC);
    binder.addProperty(
        "left", [](Rect& r) { return r.getLeft(); }, [](Rect& r, float v) { r.setLeft(v); }, PUBLIC);
    binder.addProperty(
        "right", [](Rect& r) { return r.getRight(); }, [](Rect& r, float v) { r.setRight(v); }, PUBLIC);
    binder.addProperty(
        "top", [](Rect& r) { return r.getTop(); }, [](Rect& r, float v) { r.setTop(v); }, PUBLIC);
    binder.addProperty(
        "bottom", [](Rect& r) { return r.getBottom(); }, [](Rect& r, float v) { r.setBottom(v); }, PUBLIC);
    // Size and centre are computed values returned by copy; changing one leaves the rectangle
    // alone until it is passed to the setter.
    binder.addExternalMethod(
        "getSize", [](Rect& r) { return r.getSize(); }, PUBLIC);
    binder.addExternalMethod(
        "getCenter", [](Rect& r) { return r.getCenter(); }, PUBLIC);
    binder.addExternalMethod(
        "setSize", [](Rect& r, glm::vec2 size) { r.setSize(size); }, PUBLIC);
    binder.addExternalMethod(
        "setCenter", [](Rect& r, glm::vec2 center) { r.setCenter(center); }, PUBLIC);
    binder.addExternalMethod(
        "toString", [](Rect& r) { return r.toString(); }, PUBLIC);
    binder.endClass();
    // The class is closed before a scope of the same name opens; create sits in that scope because
    // it needs no existing rectangle.
    binder.beginScope("Rect", PUBLIC);
    binder.addFunction("create", &createFromScript, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel
