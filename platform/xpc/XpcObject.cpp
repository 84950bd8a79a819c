/*
 * Implements the reference-counted values that messages are made of. One struct stands for every
 * kind of value, and its type pointer says which of its fields counts. A create call hands its
 * caller one reference, containers take their own reference on what is put in, and lookups lend a
 * pointer without adding one. The last release runs the destructor, which lets go of the children
 * in turn. Reading with the wrong type yields zero, false or null.
 */
#include "platform/xpc/internal/XpcObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Types are compared by address, so each kind needs exactly one of these objects; the name feeds
// xpc_copy_description.
const XpcTypeImpl xpcTypeDictionary{"dictionary"}, xpcTypeArray{"array"}, xpcTypeInt64{"int64"},
    xpcTypeUint64{"uint64"}, xpcTypeBool{"bool"}, xpcTypeString{"string"}, xpcTypeError{"error"},
    xpcTypeConnection{"connection"}, xpcTypeSurface{"surface"};

namespace {

// Static storage (not the heap): the layer may live inside a plug-in that is
// unloaded again.
struct ImmortalError : XpcObjectImpl {
    // The immortal flag turns retain and release into no-ops, so neither tries to delete a static
    // object. The text is an ordinary heap value owned by the entries and released by the base
    // destructor when the statics are destroyed.
    explicit ImmortalError(const char* description) : XpcObjectImpl(XPC_TYPE_ERROR) {
        immortal = true;
        auto* text = new XpcObjectImpl(XPC_TYPE_STRING);
        text->stringValue = description;
        entries[XPC_ERROR_KEY_DESCRIPTION] = text;
    }
};

ImmortalError invalidError("Connection invalid");
ImmortalError interruptedError("Connection interrupted");

// Errors keep their description in entries too, so lookups accept both types, while
// xpc_dictionary_set_value takes real dictionaries only and leaves the shared errors unchanged.
bool isDictionaryLike(xpc_object_t o) { return o && (o->type == XPC_TYPE_DICTIONARY || o->type == XPC_TYPE_ERROR); }

// No conversion takes place: an int64 entry asked for as uint64 gives null here, which the scalar
// getter turns into 0, the same as for a missing key.
xpc_object_t typedValue(xpc_object_t dictionary, const char* key, xpc_type_t type) {
    xpc_object_t v = xpc_dictionary_get_value(dictionary, key);
    return v && v->type == type ? v : nullptr;
}

}  // namespace

XpcObjectImpl* const xpcErrorConnectionInvalid = &invalidError;
XpcObjectImpl* const xpcErrorConnectionInterrupted = &interruptedError;

// A container holds one reference on each child, so a tree is freed recursively, except for parts
// that someone else still retains.
XpcObjectImpl::~XpcObjectImpl() {
    for (auto& [key, value] : entries)
        xpc_release(value);
    for (auto value : elements)
        xpc_release(value);
    if (fd >= 0)
        ::close(fd);
    if (remote)
        xpc_release(remote);
}

xpc_object_t xpc_retain(xpc_object_t object) {
    // Relaxed order is enough because the caller already holds a reference that keeps the object
    // alive.
    if (object && !object->immortal)
        object->refs.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void xpc_release(xpc_object_t object) {
    if (!object || object->immortal)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release order makes other threads' earlier writes visible before the delete.
    if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

xpc_type_t xpc_get_type(xpc_object_t object) { return object ? object->type : nullptr; }

// The text comes from strdup, so the caller must free() it. A dictionary with two entries reads
// "dictionary: 2 entries" in angle brackets, an int64 shows its type name alone.
char* xpc_copy_description(xpc_object_t object) {
    std::string text = "<null>";
    if (object) {
        text = std::string("<") + object->type->name;
        if (object->type == XPC_TYPE_ERROR) {
            if (const char* d = xpc_dictionary_get_string(object, XPC_ERROR_KEY_DESCRIPTION))
                text += std::string(": ") + d;
        } else if (object->type == XPC_TYPE_STRING) {
            text += ": " + object->stringValue;
        } else if (object->type == XPC_TYPE_DICTIONARY) {
            text += ": " + std::to_string(object->entries.size()) + " entries";
        }
        text += ">";
    }
    return ::strdup(text.c_str());
}

xpc_object_t xpc_dictionary_create(const char* const* keys, const xpc_object_t* values, size_t count) {
    auto* d = new XpcObjectImpl(XPC_TYPE_DICTIONARY);
    for (size_t i = 0; i < count; ++i)
        xpc_dictionary_set_value(d, keys[i], values[i]);
    return d;
}

// Gives null unless the message asks for a reply. Copying the token ties the reply to its request,
// and the retained connection stays alive even if the original is released first.
xpc_object_t xpc_dictionary_create_reply(xpc_object_t original) {
    if (!original || original->type != XPC_TYPE_DICTIONARY || !original->expectsReply)
        return nullptr;
    auto* reply = new XpcObjectImpl(XPC_TYPE_DICTIONARY);
    reply->isReply = true;
    reply->replyToken = original->replyToken;
    reply->remote = xpc_retain(original->remote);
    return reply;
}

void xpc_dictionary_set_value(xpc_object_t dictionary, const char* key, xpc_object_t value) {
    if (!dictionary || dictionary->type != XPC_TYPE_DICTIONARY || !key)
        return;
    auto it = dictionary->entries.find(key);
    if (it != dictionary->entries.end()) {
        xpc_release(it->second);
        dictionary->entries.erase(it);
    }
    if (value)
        dictionary->entries.emplace(key, xpc_retain(value));
}

// Hands a fresh value over: the dictionary takes its own reference and the release drops the
// creating one. If the dictionary is refused, that same release frees the value.
static void setOwned(xpc_object_t dictionary, const char* key, xpc_object_t value) {
    xpc_dictionary_set_value(dictionary, key, value);
    xpc_release(value);
}

void xpc_dictionary_set_int64(xpc_object_t d, const char* key, int64_t v) { setOwned(d, key, xpc_int64_create(v)); }
void xpc_dictionary_set_uint64(xpc_object_t d, const char* key, uint64_t v) { setOwned(d, key, xpc_uint64_create(v)); }
void xpc_dictionary_set_bool(xpc_object_t d, const char* key, bool v) { setOwned(d, key, xpc_bool_create(v)); }
void xpc_dictionary_set_string(xpc_object_t d, const char* key, const char* v) {
    setOwned(d, key, v ? xpc_string_create(v) : nullptr);
}

// The pointer is borrowed and is good only while the entry holds it; retain it to keep it longer.
xpc_object_t xpc_dictionary_get_value(xpc_object_t dictionary, const char* key) {
    if (!isDictionaryLike(dictionary) || !key)
        return nullptr;
    auto it = dictionary->entries.find(key);
    return it == dictionary->entries.end() ? nullptr : it->second;
}

int64_t xpc_dictionary_get_int64(xpc_object_t d, const char* key) {
    return xpc_int64_get_value(typedValue(d, key, XPC_TYPE_INT64));
}
uint64_t xpc_dictionary_get_uint64(xpc_object_t d, const char* key) {
    return xpc_uint64_get_value(typedValue(d, key, XPC_TYPE_UINT64));
}
bool xpc_dictionary_get_bool(xpc_object_t d, const char* key) {
    return xpc_bool_get_value(typedValue(d, key, XPC_TYPE_BOOL));
}
const char* xpc_dictionary_get_string(xpc_object_t d, const char* key) {
    return xpc_string_get_string_ptr(typedValue(d, key, XPC_TYPE_STRING));
}
size_t xpc_dictionary_get_count(xpc_object_t d) { return isDictionaryLike(d) ? d->entries.size() : 0; }

xpc_connection_t xpc_dictionary_get_remote_connection(xpc_object_t d) {
    return d && d->type == XPC_TYPE_DICTIONARY ? d->remote : nullptr;
}

xpc_object_t xpc_array_create(const xpc_object_t* objects, size_t count) {
    auto* a = new XpcObjectImpl(XPC_TYPE_ARRAY);
    for (size_t i = 0; i < count; ++i)
        xpc_array_append_value(a, objects[i]);
    return a;
}

// Nulls are skipped, so building an array from a, null, b gives a count of 2 with b at index 1.
void xpc_array_append_value(xpc_object_t array, xpc_object_t value) {
    if (!array || array->type != XPC_TYPE_ARRAY || !value)
        return;
    array->elements.push_back(xpc_retain(value));
}

size_t xpc_array_get_count(xpc_object_t array) {
    return array && array->type == XPC_TYPE_ARRAY ? array->elements.size() : 0;
}

xpc_object_t xpc_array_get_value(xpc_object_t array, size_t index) {
    if (!array || array->type != XPC_TYPE_ARRAY || index >= array->elements.size())
        return nullptr;
    return array->elements[index];
}

xpc_object_t xpc_int64_create(int64_t value) {
    auto* o = new XpcObjectImpl(XPC_TYPE_INT64);
    o->int64Value = value;
    return o;
}
xpc_object_t xpc_uint64_create(uint64_t value) {
    auto* o = new XpcObjectImpl(XPC_TYPE_UINT64);
    o->uint64Value = value;
    return o;
}
xpc_object_t xpc_bool_create(bool value) {
    auto* o = new XpcObjectImpl(XPC_TYPE_BOOL);
    o->boolValue = value;
    return o;
}
xpc_object_t xpc_string_create(const char* value) {
    if (!value)
        return nullptr;
    auto* o = new XpcObjectImpl(XPC_TYPE_STRING);
    o->stringValue = value;
    return o;
}

int64_t xpc_int64_get_value(xpc_object_t o) { return o && o->type == XPC_TYPE_INT64 ? o->int64Value : 0; }
uint64_t xpc_uint64_get_value(xpc_object_t o) { return o && o->type == XPC_TYPE_UINT64 ? o->uint64Value : 0; }
bool xpc_bool_get_value(xpc_object_t o) { return o && o->type == XPC_TYPE_BOOL && o->boolValue; }
const char* xpc_string_get_string_ptr(xpc_object_t o) {
    return o && o->type == XPC_TYPE_STRING ? o->stringValue.c_str() : nullptr;
}

namespace Platform::Xpc {

// Takes ownership of fd without duplicating it; the destructor closes it. The wire decoder uses
// this for received descriptors.
xpc_object_t surfaceAdopt(int fd, const SurfaceInfo& info) {
    auto* s = new XpcObjectImpl(XPC_TYPE_SURFACE);
    s->fd = fd;
    s->surface = info;
    return s;
}

xpc_object_t surfaceCreate(int fd, const SurfaceInfo& info) {
    // Close-on-exec keeps the duplicate from leaking into programs this process starts.
    int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0)
        return nullptr;
    return surfaceAdopt(copy, info);
}

int surfaceGetFd(xpc_object_t surface) { return surface && surface->type == XPC_TYPE_SURFACE ? surface->fd : -1; }

SurfaceInfo surfaceGetInfo(xpc_object_t surface) {
    return surface && surface->type == XPC_TYPE_SURFACE ? surface->surface : SurfaceInfo{};
}

}  // namespace Platform::Xpc
