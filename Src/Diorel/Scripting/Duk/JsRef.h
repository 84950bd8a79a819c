#pragma once
// A native handle to a script value: the value sits in the heap stash's
// reference table "refs" while the handle lives, so the collector keeps it.
// Freed slots are recycled through a free list threaded through the table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"

namespace BV {

class JsRef {
public:
    JsRef() = default;
    // Takes the value on top of the context's value stack (pops it).
    explicit JsRef(duk_context* context);
    ~JsRef();
    JsRef(const JsRef&) = delete;
    JsRef& operator=(const JsRef&) = delete;
    JsRef(JsRef&& other) noexcept;
    JsRef& operator=(JsRef&& other) noexcept;

    static void setupDukRefs(duk_context* context);
    // Pops the top value into a free or new slot; an empty stack stores null.
    static std::int32_t createRef(duk_context* context);
    // Pushes the slot's value; id 0 pushes undefined.
    static void pushRef(duk_context* context, std::int32_t id);
    static void unRef(duk_context* context, std::int32_t id);

    // Pushes the value; does nothing once the engine's heap is gone.
    void push() const;
    // Whether the value can still be reached: false for an empty handle and
    // once the engine that owned the heap has started destroying it.
    bool isLive() const { return context_ != nullptr && heapIsAlive(); }
    duk_context* context() const { return context_; }
    std::int32_t id() const { return id_; }

    JsRef operator[](std::int32_t index) const;
    std::size_t getArrayLength() const;
    bool hasProperty(const std::string& name) const;
    JsRef getProperty(const std::string& name) const;

private:
    bool heapIsAlive() const { return !watched_ || !heap_.expired(); }

    duk_context* context_ = nullptr;
    std::int32_t id_ = 0;
    std::weak_ptr<const char> heap_;
    bool watched_ = false;
};

}  // namespace BV
