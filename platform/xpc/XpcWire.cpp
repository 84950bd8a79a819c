/*
 * Turns a message dictionary into flat bytes plus a list of descriptors, and back. A header with
 * magic, version, flags and reply token comes first, then one tagged value that nests recursively.
 * Numbers are copied in host byte order, so both ends must share it. The writer only borrows
 * descriptors, while the reader takes them over, and the reader checks each length and count
 * against the bytes left before using it.
 */
#include "platform/xpc/internal/XpcWire.h"

#include <unistd.h>

#include <cstring>

#include "platform/xpc/internal/XpcObject.h"

namespace Platform::Xpc::Wire {
namespace {

constexpr uint32_t MAGIC = 0x43505851;  // "QXPC"
constexpr uint8_t VERSION = 1;
constexpr uint8_t FLAG_EXPECTS_REPLY = 1;
constexpr uint8_t FLAG_IS_REPLY = 2;

// These numbers are part of the wire format, running from 1 to SURFACE at 7; reordering them would
// make peers misread each other. Zero is no tag and is rejected.
enum Tag : uint8_t { DICTIONARY = 1, ARRAY, INT64, UINT64, BOOL, STRING, SURFACE };

struct Writer {
    Encoded& out;
    template <typename T>
    void put(T v) {
        auto* p = reinterpret_cast<const uint8_t*>(&v);
        out.bytes.insert(out.bytes.end(), p, p + sizeof v);
    }
    // The length goes first and no terminator follows: "abc" takes 4 + 3 = 7 bytes.
    void putText(const std::string& s) {
        put(uint32_t(s.size()));
        out.bytes.insert(out.bytes.end(), s.begin(), s.end());
    }
    // Appends one value and, for containers, its children. The depth limit bounds the recursion.
    // After false, out may hold a partial message that must not be sent.
    bool value(xpc_object_t o, int depth) {
        if (!o || depth > MAX_DEPTH || out.bytes.size() > MAX_MESSAGE_BYTES)
            return false;
        xpc_type_t t = o->type;
        if (t == XPC_TYPE_DICTIONARY) {
            put(uint8_t(DICTIONARY));
            put(uint32_t(o->entries.size()));
            for (auto& [key, v] : o->entries) {
                if (key.size() > MAX_KEY_BYTES)
                    return false;
                putText(key);
                if (!value(v, depth + 1))
                    return false;
            }
        } else if (t == XPC_TYPE_ARRAY) {
            put(uint8_t(ARRAY));
            put(uint32_t(o->elements.size()));
            for (auto v : o->elements)
                if (!value(v, depth + 1))
                    return false;
        } else if (t == XPC_TYPE_INT64) {
            put(uint8_t(INT64));
            put(o->int64Value);
        } else if (t == XPC_TYPE_UINT64) {
            put(uint8_t(UINT64));
            put(o->uint64Value);
        } else if (t == XPC_TYPE_BOOL) {
            put(uint8_t(BOOL));
            put(uint8_t(o->boolValue ? 1 : 0));
        } else if (t == XPC_TYPE_STRING) {
            put(uint8_t(STRING));
            putText(o->stringValue);
        } else if (t == XPC_TYPE_SURFACE) {
            if (o->fd < 0 || out.fds.size() >= MAX_DESCRIPTORS)
                return false;
            put(uint8_t(SURFACE));
            // Only the position in the descriptor list goes into the bytes: the first surface
            // writes 0, the next 1. The list borrows o->fd without duplicating it, so the message
            // must stay alive until the descriptors have been sent.
            put(uint32_t(out.fds.size()));
            out.fds.push_back(o->fd);
            put(o->surface.width);
            put(o->surface.height);
            put(o->surface.pixelFormat);
            put(o->surface.allocSize);
        } else {
            return false;  // errors and connections do not travel
        }
        return true;
    }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    std::vector<int>& fds;
    std::vector<bool> used;

    template <typename T>
    bool get(T& v) {
        // Comparing with the bytes left avoids forming a pointer past the end; memcpy copes with
        // unaligned positions.
        if (size_t(end - p) < sizeof v)
            return false;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return true;
    }
    bool getText(std::string& s, size_t limit) {
        uint32_t n;
        if (!get(n) || n > limit || size_t(end - p) < n)
            return false;
        if (std::memchr(p, 0, n))
            return false;  // texts are C strings on the reading side
        s.assign(reinterpret_cast<const char*>(p), n);
        p += n;
        return true;
    }
    // Returns a new reference, or null on bad input. Releasing a half-built container on failure
    // also frees the children read so far and closes the descriptors they adopted.
    xpc_object_t value(int depth) {
        uint8_t tag;
        if (depth > MAX_DEPTH || !get(tag))
            return nullptr;
        switch (tag) {
            case DICTIONARY: {
                uint32_t n;
                // Every entry takes at least one byte, so a count above the bytes left is false
                // and is refused before the loop starts.
                if (!get(n) || n > size_t(end - p))
                    return nullptr;
                auto* d = new XpcObjectImpl(XPC_TYPE_DICTIONARY);
                for (uint32_t i = 0; i < n; ++i) {
                    std::string key;
                    xpc_object_t v = nullptr;
                    // A repeated key is refused instead of replacing the earlier value. The key is
                    // read before the value, matching the writer's order.
                    if (!getText(key, MAX_KEY_BYTES) || d->entries.count(key) || !(v = value(depth + 1))) {
                        xpc_release(d);
                        return nullptr;
                    }
                    // The reference from value() moves straight into the container, so no retain
                    // is needed.
                    d->entries.emplace(std::move(key), v);
                }
                return d;
            }
            case ARRAY: {
                uint32_t n;
                if (!get(n) || n > size_t(end - p))
                    return nullptr;
                auto* a = new XpcObjectImpl(XPC_TYPE_ARRAY);
                for (uint32_t i = 0; i < n; ++i) {
                    xpc_object_t v = value(depth + 1);
                    if (!v) {
                        xpc_release(a);
                        return nullptr;
                    }
                    a->elements.push_back(v);
                }
                return a;
            }
            case INT64: {
                int64_t v;
                return get(v) ? xpc_int64_create(v) : nullptr;
            }
            case UINT64: {
                uint64_t v;
                return get(v) ? xpc_uint64_create(v) : nullptr;
            }
            case BOOL: {
                uint8_t v;
                return get(v) && v <= 1 ? xpc_bool_create(v == 1) : nullptr;
            }
            case STRING: {
                std::string s;
                if (!getText(s, MAX_MESSAGE_BYTES))
                    return nullptr;
                auto* o = new XpcObjectImpl(XPC_TYPE_STRING);
                o->stringValue = std::move(s);
                return o;
            }
            case SURFACE: {
                uint32_t index;
                SurfaceInfo info;
                if (!get(index) || !get(info.width) || !get(info.height) || !get(info.pixelFormat) ||
                    !get(info.allocSize))
                    return nullptr;
                if (index >= fds.size() || used[index])
                    return nullptr;  // each descriptor belongs to one value
                used[index] = true;
                int fd = fds[index];
                // Ownership passes to the surface; -1 makes closeAll skip this slot, which would
                // otherwise close the descriptor under the new value.
                fds[index] = -1;
                return surfaceAdopt(fd, info);
            }
            default: return nullptr;
        }
    }
};

void closeAll(std::vector<int>& fds) {
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

}  // namespace

// A sendable message is a dictionary at the top; the flags and token travel in the header, not as
// entries.
bool encode(xpc_object_t message, Encoded& out) {
    out.bytes.clear();
    out.fds.clear();
    if (!message || message->type != XPC_TYPE_DICTIONARY)
        return false;
    Writer w{out};
    w.put(MAGIC);
    w.put(VERSION);
    uint8_t flags = (message->expectsReply ? FLAG_EXPECTS_REPLY : 0) | (message->isReply ? FLAG_IS_REPLY : 0);
    w.put(flags);
    // Two reserved bytes bring the header to 4 + 1 + 1 + 2 = 8 bytes before the token.
    w.put(uint16_t(0));
    w.put(message->replyToken);
    // value() tests the size on entry only, so a last long string can still overshoot; the final
    // comparison catches that.
    return w.value(message, 0) && out.bytes.size() <= MAX_MESSAGE_BYTES;
}

// Takes over the descriptors on success and failure alike: afterwards each slot in fds is -1, and
// surviving descriptors belong to surfaces in the result.
xpc_object_t decode(const uint8_t* bytes, size_t size, std::vector<int>& fds) {
    Reader r{bytes, bytes + size, fds, std::vector<bool>(fds.size(), false)};
    uint32_t magic;
    uint8_t version, flags;
    uint16_t reserved;
    uint64_t token;
    xpc_object_t root = nullptr;
    // The chain stops at the first failed read, so flags and token are used only after they have
    // been filled; a non-null root proves that.
    if (r.get(magic) && magic == MAGIC && r.get(version) && version == VERSION && r.get(flags) && r.get(reserved) &&
        r.get(token) && (flags & ~(FLAG_EXPECTS_REPLY | FLAG_IS_REPLY)) == 0) {
        root = r.value(0);
        // Bytes left over after the root value make the whole message invalid.
        if (root && (root->type != XPC_TYPE_DICTIONARY || r.p != r.end)) {
            xpc_release(root);
            root = nullptr;
        }
    }
    closeAll(fds);  // the ones no value adopted
    if (!root)
        return nullptr;
    root->expectsReply = flags & FLAG_EXPECTS_REPLY;
    root->isReply = flags & FLAG_IS_REPLY;
    root->replyToken = token;
    return root;
}

}  // namespace Platform::Xpc::Wire
