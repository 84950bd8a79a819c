#pragma once
// One prototype object per native type, kept sorted in the heap stash array
// "dukglue_prototypes" and found by binary search. Each prototype carries its
// type record; a record may point at the record of a registered base class.
#include <cstdint>
#include <typeinfo>

#include <duktape.h>

namespace dukglue::detail {

struct TypeInfo {
    const std::type_info* type = nullptr;
    std::uint64_t key = 0;
    TypeInfo* base = nullptr;

    // Order by mangled name, then by key.
    int compare(const TypeInfo& other) const;
    // True when this record or one of its bases names the given type.
    bool isOrDerivesFrom(const std::type_info& wanted) const;
};

class ProtoManager {
public:
    // Pushes the prototype of the type, creating it on first use.
    static void push_prototype(duk_context* ctx, const TypeInfo& info);
    // The dynamic type's prototype if registered, else the static type's,
    // else a new one for the dynamic type.
    static void push_prototype(duk_context* ctx, const TypeInfo& dynamicInfo, const TypeInfo& staticInfo);
    static bool find_and_push_prototype(duk_context* ctx, const TypeInfo& info);
    // Inserts the prototype on top of the stack (it stays there).
    static void register_prototype(duk_context* ctx, const TypeInfo* info);
    // Creates and registers a prototype that owns the heap record.
    static void pushPrototype(duk_context* ctx, TypeInfo* info);
    static void push_prototypes_array(duk_context* ctx);
    static duk_ret_t type_info_finalizer(duk_context* ctx);

    template <typename T>
    static void push_prototype(duk_context* ctx) {
        push_prototype(ctx, TypeInfo{&typeid(T), 0, nullptr});
    }
};

// Links the derived type's prototype to the base's, so that base members
// work on derived objects and type checks accept them where a base is expected.
void dukglue_set_base_class(duk_context* ctx, const TypeInfo& base, const TypeInfo& derived);

template <typename Base, typename Derived>
void dukglue_set_base_class(duk_context* ctx) {
    dukglue_set_base_class(ctx, TypeInfo{&typeid(Base), 0, nullptr}, TypeInfo{&typeid(Derived), 0, nullptr});
}

// The type record of the prototype on top of the stack (null when none).
TypeInfo* typeInfoOfTop(duk_context* ctx);

}  // namespace dukglue::detail

using dukglue::detail::dukglue_set_base_class;
