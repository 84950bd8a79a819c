/*
 * Keeps the prototype objects in one array in the heap stash, sorted by TypeInfo::compare, so
 * lookups can halve the range. A push searches the array first and, on a miss, builds a prototype,
 * attaches a heap copy of the record and inserts it in order. Linking a base class sets both the
 * record's base pointer, which native type checks follow, and the script prototype, which property
 * lookup follows.
 */
#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"

#include <cstring>

#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

namespace dukglue::detail {
namespace {
constexpr const char* PROTOTYPES_KEY = "dukglue_prototypes";

// The lookup follows the prototype chain, so an object without its own record yields an inherited
// one; a value that is not a pointer gives null.
TypeInfo* typeInfoAt(duk_context* ctx, duk_idx_t index) {
    duk_get_prop_string(ctx, index, HiddenName::TYPE_INFO);
    auto* info = static_cast<TypeInfo*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return info;
}
}  // namespace

// Zero means the same entry to both search and insertion. The base link takes no part, so a
// temporary record with a null base still finds the registered one.
int TypeInfo::compare(const TypeInfo& other) const {
    if (type != other.type) {
        const int byName = std::strcmp(type->name(), other.type->name());
        if (byName != 0)
            return byName;
    }
    if (key != other.key)
        return key < other.key ? -1 : 1;
    return 0;
}

bool TypeInfo::isOrDerivesFrom(const std::type_info& wanted) const {
    for (const TypeInfo* record = this; record != nullptr; record = record->base) {
        if (*record->type == wanted)
            return true;
    }
    return false;
}

TypeInfo* typeInfoOfTop(duk_context* ctx) { return typeInfoAt(ctx, -1); }

void ProtoManager::push_prototypes_array(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, PROTOTYPES_KEY)) {
        duk_pop(ctx);
        duk_push_array(ctx);
        // Storing consumes one reference; the duplicate stays behind as the result.
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, PROTOTYPES_KEY);
    }
    duk_remove(ctx, -2);
}

bool ProtoManager::find_and_push_prototype(duk_context* ctx, const TypeInfo& info) {
    push_prototypes_array(ctx);
    duk_int_t low = 0;
    // An empty array gives high = -1, so the loop is skipped.
    duk_int_t high = static_cast<duk_int_t>(duk_get_length(ctx, -1)) - 1;
    while (low <= high) {
        const duk_int_t middle = low + (high - low) / 2;
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(middle));
        const TypeInfo* entry = typeInfoAt(ctx, -1);
        const int order = entry != nullptr ? entry->compare(info) : -1;
        if (order == 0) {
            // Drops the array from under the match, leaving just the prototype for the caller.
            duk_remove(ctx, -2);
            return true;
        }
        duk_pop(ctx);
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    duk_pop(ctx);
    return false;
}

void ProtoManager::register_prototype(duk_context* ctx, const TypeInfo* info) {
    push_prototypes_array(ctx);
    duk_int_t index = static_cast<duk_int_t>(duk_get_length(ctx, -1)) - 1;
    // Shifts greater entries up one slot from the end. With keys 3 and 7 of one type, inserting 5
    // moves 7 to slot 2, stops at 3 with index 0, and stores 5 in slot 1. If every entry is
    // greater, index ends at -1 and slot 0 is used.
    for (; index >= 0; --index) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(index));
        const TypeInfo* entry = typeInfoAt(ctx, -1);
        if (entry == nullptr || entry->compare(*info) <= 0) {
            duk_pop(ctx);
            break;
        }
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index + 1));
    }
    duk_dup(ctx, -2);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index + 1));
    duk_pop(ctx);
}

duk_ret_t ProtoManager::type_info_finalizer(duk_context* ctx) {
    delete static_cast<TypeInfo*>(takeHiddenPointer(ctx, HiddenName::TYPE_INFO));
    return 0;
}

void ProtoManager::pushPrototype(duk_context* ctx, TypeInfo* info) {
    duk_push_object(ctx);
    duk_push_pointer(ctx, info);
    duk_put_prop_string(ctx, -2, HiddenName::TYPE_INFO);
    // The record dies with this holder object, not with a wrapped object:
    // finalizers are inherited through the prototype chain.
    duk_push_object(ctx);
    duk_push_pointer(ctx, info);
    duk_put_prop_string(ctx, -2, HiddenName::TYPE_INFO);
    duk_push_c_function(ctx, &ProtoManager::type_info_finalizer, 1);
    duk_set_finalizer(ctx, -2);
    duk_put_prop_string(ctx, -2, HiddenName::TYPE_INFO_FINALIZER);
    register_prototype(ctx, info);
}

void ProtoManager::push_prototype(duk_context* ctx, const TypeInfo& info) {
    if (!find_and_push_prototype(ctx, info))
        pushPrototype(ctx, new TypeInfo{info.type, info.key, nullptr});
}

void ProtoManager::push_prototype(duk_context* ctx, const TypeInfo& dynamicInfo, const TypeInfo& staticInfo) {
    // When the static type matches, its prototype is used as it is and the dynamic type stays
    // unregistered.
    if (find_and_push_prototype(ctx, dynamicInfo) || find_and_push_prototype(ctx, staticInfo))
        return;
    pushPrototype(ctx, new TypeInfo{dynamicInfo.type, dynamicInfo.key, nullptr});
}

void dukglue_set_base_class(duk_context* ctx, const TypeInfo& base, const TypeInfo& derived) {
    // This first pass creates missing prototypes and fetches their registered records, since the
    // arguments may be temporaries and must not be linked.
    ProtoManager::push_prototype(ctx, derived);
    TypeInfo* derivedInfo = typeInfoOfTop(ctx);
    duk_pop(ctx);
    ProtoManager::push_prototype(ctx, base);
    TypeInfo* baseInfo = typeInfoOfTop(ctx);
    duk_pop(ctx);
    if (derivedInfo != nullptr)
        derivedInfo->base = baseInfo;
    ProtoManager::push_prototype(ctx, derived);
    ProtoManager::push_prototype(ctx, base);
    // Pops the base prototype and makes it the parent of the derived one below it.
    duk_set_prototype(ctx, -2);
    duk_pop(ctx);
}

}  // namespace dukglue::detail
