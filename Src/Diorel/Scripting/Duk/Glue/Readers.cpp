/*
 * Checks script values and turns them into what native code can use, before a bound call runs.
 * Native objects are matched through a hidden type record and then give up their holder, while
 * typed arrays are matched by instanceof against a global constructor. The error paths here take
 * their temporary values off the stack before they throw, so the caller's stack positions stay
 * valid. Strings pass through joinSurrogates, because the engine may hold a character beyond
 * U+FFFF as two 3-byte halves.
 */
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace dukglue::types {

using detail::throwArgumentError;
using detail::TypeInfo;
using detail::HiddenName::OBJ_PTR;
using detail::HiddenName::TYPE_INFO;

bool is_type_impl(duk_context* ctx, duk_idx_t index, const std::type_info& expected) {
    // Asking undefined or null for a property would raise, so anything that is not an object is
    // turned away first.
    if (duk_get_type(ctx, index) != DUK_TYPE_OBJECT)
        return false;
    duk_get_prop_literal(ctx, index, TYPE_INFO);
    const void* info = duk_is_pointer(ctx, -1) ? duk_get_pointer(ctx, -1) : nullptr;
    duk_pop(ctx);
    return info != nullptr && static_cast<const TypeInfo*>(info)->isOrDerivesFrom(expected);
}

bool is_type_impl(duk_context* ctx, duk_idx_t index, const char* className) {
    if (!duk_is_buffer_data(ctx, index))
        return false;
    // Pushing the constructor shifts relative positions: an index of -1 would then name the
    // constructor, not the value under test.
    const duk_idx_t value = duk_normalize_index(ctx, index);
    duk_get_global_string(ctx, className);
    bool matches = false;
    if (duk_is_function(ctx, -1)) {
        try {
            matches = BV::Duk::instanceOfProtected(ctx, value, -1);
        } catch (const BV::Duk::ScriptErrorOnStack&) {
            duk_pop(ctx);  // the error; the constructor goes below
        }
    }
    duk_pop(ctx);
    return matches;
}

// Null is accepted before the object test, so it is no error here and the caller decides through
// isNull. Undefined fails as not being a native object. The type record is checked before the
// holder is fetched, so a holder is returned only for an object of the expected class or one
// derived from it.
NativeHolder* read_impl(duk_context* ctx, duk_idx_t index, int argIndex, const std::type_info& expected, bool& isNull) {
    const duk_int_t type = duk_get_type(ctx, index);
    isNull = type == DUK_TYPE_NULL;
    if (isNull)
        return nullptr;
    if (type != DUK_TYPE_OBJECT)
        throwArgumentError("Argument %d: Value is not a native object", argIndex);
    duk_get_prop_literal(ctx, index, TYPE_INFO);
    if (!duk_is_pointer(ctx, -1)) {
        duk_pop(ctx);
        throwArgumentError("Argument %d: Value is not a native object (missing type_info)", argIndex);
    }
    const auto* info = static_cast<const TypeInfo*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (info == nullptr || !info->isOrDerivesFrom(expected))
        throwArgumentError("Argument %d: Incorrect native object type", argIndex);
    duk_get_prop_literal(ctx, index, OBJ_PTR);
    if (!duk_is_pointer(ctx, -1)) {
        duk_pop(ctx);
        throwArgumentError("Argument %d: Invalid native object.", argIndex);
    }
    // The pointer can be null without isNull being set, as after finalization; callers must test
    // both.
    auto* holder = static_cast<NativeHolder*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return holder;
}

void* read_impl(duk_context* ctx, duk_idx_t index, int argIndex, const char* className, std::size_t& bytes) {
    if (!duk_is_buffer_data(ctx, index))
        throwArgumentError("Argument %d: Value is not an array", argIndex);
    const duk_idx_t value = duk_normalize_index(ctx, index);
    duk_get_global_string(ctx, className);
    bool matches = false;
    // Script can remove or replace the global constructor. Anything but a function counts as no
    // match, since instanceof would raise on it.
    if (duk_is_function(ctx, -1)) {
        try {
            matches = BV::Duk::instanceOfProtected(ctx, value, -1);
        } catch (const BV::Duk::ScriptErrorOnStack&) {
            // The error has to stay on top of the stack for whoever catches the exception, so only
            // the constructor beneath it is removed.
            duk_remove(ctx, -2);  // the constructor below the error
            throw;
        }
    }
    duk_pop(ctx);
    if (!matches)
        throwArgumentError("Argument %d: Wrong TypedArray type, expected %s", argIndex, className);
    duk_size_t size = 0;
    void* data = duk_get_buffer_data(ctx, value, &size);
    bytes = size;
    // The caller turns this copy into a reference that keeps the buffer alive for as long as the
    // returned pointer is used.
    duk_dup(ctx, value);
    return data;
}

}  // namespace dukglue::types

namespace dukglue::detail {

std::string joinSurrogates(const char* bytes, std::size_t length) {
    std::string out;
    // Joining shrinks six bytes to four and nothing else grows, so the output never needs more
    // than the input's length.
    out.reserve(length);
    unsigned held = 0;  // a high surrogate waiting for its low half
    std::size_t i = 0;
    while (i < length) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t size = 1;
        if (lead >= 0xF0)
            size = 4;
        else if (lead >= 0xE0)
            size = 3;
        else if (lead >= 0x80)
            size = 2;
        if (i + size > length)
            size = length - i;  // a truncated sequence is copied as it is
        if (size == 3) {
            const unsigned code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 6) |
                                  (static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu);
            if (code >= 0xD800 && code <= 0xDBFF && held == 0) {
                held = code;
            } else if (code >= 0xDC00 && code <= 0xDFFF && held != 0) {
                // Each half carries ten bits of the offset from 0x10000. For ED A0 BD ED B8 80 the
                // halves are 0xD83D and 0xDE00, giving 0x10000 + 0xF400 + 0x200 = 0x1F600, written
                // as F0 9F 98 80.
                const unsigned combined = 0x10000 + ((held & 0x3FFu) << 10) + (code & 0x3FFu);
                out.push_back(static_cast<char>(0xF0 | (combined >> 18)));
                out.push_back(static_cast<char>(0x80 | ((combined >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((combined >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (combined & 0x3F)));
                held = 0;
            } else {
                out.append(bytes + i, 3);
                held = 0;
            }
        } else {
            out.append(bytes + i, size);
        }
        i += size;
    }
    return out;
}

// Does not check the type: a value that is not a string has length 0 and gives an empty result.
// Use readStringArgument where that must be an error.
std::string readJoinedString(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(ctx, index, &length);
    return joinSurrogates(bytes, length);
}

// The stack index doubles as the argument number in the error text, so a negative index would be
// shown as it is.
std::string readStringArgument(duk_context* ctx, duk_idx_t index) {
    if (!duk_is_string(ctx, index))
        throwArgumentError("Argument %d: Value is not a string", static_cast<int>(index));
    return readJoinedString(ctx, index);
}

// Stops at the first value that is not a number and reports its zero-based position: a string in
// third place is named as argument 2.
std::array<float, 4> readFourNumberArguments(duk_context* ctx) {
    std::array<float, 4> numbers{};
    for (int i = 0; i < 4; ++i)
        numbers[static_cast<std::size_t>(i)] = ArgReader<float>::read(ctx, i, i);
    return numbers;
}

}  // namespace dukglue::detail
