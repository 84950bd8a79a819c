/*
 * Implements reference-counted strings, numbers, dictionaries, arrays and UUIDs behind a C
 * interface, plus an absolute clock and one process-wide run loop. Apart from the run loop, a
 * handle points to an object derived from CFObject; the Create functions return it with one
 * reference, and CFRelease deletes the object when the last one goes. Collections retain what they
 * are given and release it in their destructors, while their getters hand out borrowed pointers.
 * Constant strings and UUIDs are interned in mutex-guarded tables and never freed. CFEqual
 * dispatches to the virtual equals, on which dictionary lookup depends.
 */
#include "platform/coremediaio/CoreFoundation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/coremediaio/internal/CFTypes.h"

using Platform::CF::toObject;

// The creation functions below ignore these tables and retain regardless, so even a caller passing
// null callbacks may store only CF objects.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

bool CFStringImpl::equals(const CFObject& other) const {
    auto* o = dynamic_cast<const CFStringImpl*>(&other);
    return o && o->text == text;
}

bool CFNumberImpl::equals(const CFObject& other) const {
    auto* o = dynamic_cast<const CFNumberImpl*>(&other);
    if (!o)
        return false;
    // Mixed kinds compare as doubles, so integer 3 equals real 3.0; two integers skip the
    // conversion, which would round large values.
    if (isFloat || o->isFloat) {
        double a = isFloat ? real : double(integer), b = o->isFloat ? o->real : double(o->integer);
        return a == b;
    }
    return integer == o->integer;
}

bool CFUUIDImpl::equals(const CFObject& other) const {
    auto* o = dynamic_cast<const CFUUIDImpl*>(&other);
    return o && o->bytes == bytes;
}

CFDictionaryImpl::~CFDictionaryImpl() {
    for (auto& [k, v] : entries) {
        // Keys need no null test because CFDictionarySetValue refuses null keys.
        CFRelease(k);
        if (v)
            CFRelease(v);
    }
}

CFArrayImpl::~CFArrayImpl() {
    for (auto v : values)
        if (v)
            CFRelease(v);
}

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf)
        toObject(cf)->retain();
    return cf;
}

void CFRelease(CFTypeRef cf) {
    // Only the call that drops the last reference sees true, so one thread alone deletes. Immortal
    // objects never report true and thus survive unbalanced releases.
    if (cf && toObject(cf)->release())
        delete toObject(cf);
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? toObject(cf)->retainCount() : 0; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // Identity is settled before the virtual call, so a number holding NaN still equals itself
    // here, though its equals would say no.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return toObject(a)->equals(*toObject(b));
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? toObject(cf)->typeId() : 0; }
CFTypeID CFStringGetTypeID(void) { return Platform::CF::TypeIds::STRING; }
CFTypeID CFNumberGetTypeID(void) { return Platform::CF::TypeIds::NUMBER; }
CFTypeID CFDictionaryGetTypeID(void) { return Platform::CF::TypeIds::DICTIONARY; }
CFTypeID CFArrayGetTypeID(void) { return Platform::CF::TypeIds::ARRAY; }
CFTypeID CFUUIDGetTypeID(void) { return Platform::CF::TypeIds::UUID; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr || encoding != kCFStringEncodingUTF8)
        return nullptr;
    auto* s = new CFStringImpl;
    s->text = cStr;
    return s;
}

// Encodes one code point, which the caller has already checked for range and surrogates. For
// example 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC.
static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
    if (numBytes < 0 || (numBytes > 0 && !bytes))
        return nullptr;
    // Owned by a unique_ptr until the end, so the early returns for malformed input free the
    // half-built string.
    auto s = std::make_unique<CFStringImpl>();
    if (encoding == kCFStringEncodingUTF8) {
        // The bytes are stored as they come, without validation, and embedded NULs are kept.
        s->text.assign(reinterpret_cast<const char*>(bytes), size_t(numBytes));
    } else if (encoding == kCFStringEncodingUTF32LE) {
        if (numBytes % 4)
            return nullptr;
        for (CFIndex i = 0; i < numBytes; i += 4) {
            uint32_t cp = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                          uint32_t(bytes[i + 3]) << 24;
            // Surrogates and values above 0x10FFFF are not code points; one of them rejects the
            // whole input.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return nullptr;
            appendUtf8(s->text, cp);
        }
    } else {
        return nullptr;
    }
    return s.release();
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!str || !buffer || encoding != kCFStringEncodingUTF8)
        return false;
    // The extra byte is the terminator: a text of 5 bytes needs a buffer of 6. On failure the
    // buffer is left untouched.
    if (CFIndex(str->text.size()) + 1 > bufferSize)
        return false;
    std::memcpy(buffer, str->text.c_str(), str->text.size() + 1);
    return true;
}

CFIndex CFStringGetLength(CFStringRef str) {
    if (!str)
        return 0;
    // Every lead byte starts one code point; those of four bytes lie outside
    // the basic plane and take two UTF-16 units.
    CFIndex units = 0;
    for (unsigned char c : str->text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0)
        return kCFNotFound;
    switch (encoding) {
        // A code point outside the basic plane takes four bytes but counts as two units, so three
        // bytes per unit covers it too.
        case kCFStringEncodingUTF8: return length * 3;  // a unit of the basic plane takes up to three bytes
        case kCFStringEncodingUTF32LE: return length * 4;
        default: return kCFNotFound;
    }
}

CFStringRef CFStringMakeConstantString(const char* cStr) {
    static std::mutex mutex;
    static auto* table = new std::map<std::string, CFStringImpl*>;  // immortal by design
    std::lock_guard lock(mutex);
    // operator[] inserts a null slot for new text, filled below while the lock is still held.
    // Equal texts therefore always yield the same pointer. cStr must not be null.
    auto& slot = (*table)[cStr];
    if (!slot) {
        slot = new CFStringImpl;
        slot->text = cStr;
        slot->makeImmortal();
    }
    return slot;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    if (!valuePtr)
        return nullptr;
    auto* n = new CFNumberImpl;
    switch (type) {
        case kCFNumberSInt32Type: {
            int32_t v;
            // memcpy lets the caller's pointer be unaligned.
            std::memcpy(&v, valuePtr, 4);
            n->integer = v;
            break;
        }
        case kCFNumberSInt64Type: {
            int64_t v;
            std::memcpy(&v, valuePtr, 8);
            n->integer = v;
            break;
        }
        case kCFNumberFloat64Type: {
            std::memcpy(&n->real, valuePtr, 8);
            n->isFloat = true;
            break;
        }
        default: delete n; return nullptr;
    }
    return n;
}

}  // extern "C"

// A real number's integer part, saturated to the 64-bit range (NaN reads 0):
// converting an out-of-range double directly is undefined.
static int64_t truncatedToInteger(double v) {
    if (std::isnan(v))
        return 0;
    // The bound is 2^63, because INT64_MAX itself has no exact double. -2^63 does have one, hence
    // the strict comparison for the lower limit.
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(v);
}

extern "C" {

// For the integer types the converted value is written even when the result is false, which marks
// a real source or a value that did not fit. Reading 4294967301 as 32 bits stores 5 and returns
// false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    if (!number || !valuePtr || CFGetTypeID(number) != Platform::CF::TypeIds::NUMBER)
        return false;
    switch (type) {
        case kCFNumberSInt32Type: {
            int64_t w = number->isFloat ? truncatedToInteger(number->real) : number->integer;
            int32_t v = int32_t(w);
            std::memcpy(valuePtr, &v, 4);
            return !number->isFloat && w == v;
        }
        case kCFNumberSInt64Type: {
            int64_t v = number->isFloat ? truncatedToInteger(number->real) : number->integer;
            std::memcpy(valuePtr, &v, 8);
            return !number->isFloat;
        }
        case kCFNumberFloat64Type: {
            double v = number->isFloat ? number->real : double(number->integer);
            std::memcpy(valuePtr, &v, 8);
            return true;
        }
    }
    return false;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks* kc, const CFDictionaryValueCallBacks* vc) {
    if (count < 0 || (count > 0 && (!keys || !values)))
        return nullptr;
    auto* d = CFDictionaryCreateMutable(alloc, count, kc, vc);
    // Going through CFDictionarySetValue means that a repeated key keeps its last value and a null
    // key is skipped, so the final count can be below the one passed.
    for (CFIndex i = 0; i < count; ++i)
        CFDictionarySetValue(d, keys[i], values[i]);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return new CFDictionaryImpl;
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    if (!dict || !key)
        return;
    // Retained before the old value is released: setting the same object again could otherwise
    // free it in between.
    CFRetain(value);
    for (auto& [k, v] : dict->entries) {
        if (CFEqual(k, key)) {
            if (v)
                CFRelease(v);
            // The stored key stays and the new, equal one is not retained.
            v = value;
            return;
        }
    }
    dict->entries.emplace_back(CFRetain(key), value);
}

// The result is borrowed and lives only as long as the dictionary holds it. Null means either an
// absent key or a stored null value.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    if (!dict || !key)
        return nullptr;
    for (auto& [k, v] : dict->entries)
        if (CFEqual(k, key))
            return v;
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) { return dict ? CFIndex(dict->entries.size()) : 0; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*) {
    if (count < 0 || (count > 0 && !values))
        return nullptr;
    auto* a = new CFArrayImpl;
    // CFRetain passes null through, so null elements keep their positions.
    for (CFIndex i = 0; i < count; ++i)
        a->values.push_back(CFRetain(values[i]));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array ? CFIndex(array->values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    if (!array || index < 0 || size_t(index) >= array->values.size())
        return nullptr;
    return array->values[size_t(index)];
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5,
                                         UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12,
                                         UInt8 b13, UInt8 b14, UInt8 b15) {
    static std::mutex mutex;
    static auto* table = new std::map<std::array<uint8_t, 16>, CFUUIDImpl*>;  // immortal by design
    std::array<uint8_t, 16> key{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
    std::lock_guard lock(mutex);
    auto& slot = (*table)[key];
    if (!slot) {
        slot = new CFUUIDImpl;
        slot->bytes = key;
        slot->makeImmortal();
    }
    return slot;
}

// Unlike the constant form, this makes a new object each time, owned by the caller; it still
// compares equal to a constant with the same bytes.
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
    auto* u = new CFUUIDImpl;
    std::memcpy(u->bytes.data(), &bytes, 16);
    return u;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    CFUUIDBytes out{};
    if (uuid)
        std::memcpy(&out, uuid->bytes.data(), 16);
    return out;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    // 31 years with 8 leap days are 11323 days, times 86400 seconds.
    constexpr double SECONDS_1970_TO_2001 = 978307200.0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - SECONDS_1970_TO_2001;
}

}  // extern "C"

// This is not a CFObject, so a run loop handle must never be passed to CFRetain or CFRelease.
struct CFRunLoopImpl {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
};

static CFRunLoopImpl& mainLoop() {
    static CFRunLoopImpl loop;
    return loop;
}

extern "C" {

CFRunLoopRef CFRunLoopGetMain(void) { return &mainLoop(); }
// Each thread gets the main loop here, not one of its own.
CFRunLoopRef CFRunLoopGetCurrent(void) { return &mainLoop(); }

void CFRunLoopRun(void) {
    auto& loop = mainLoop();
    std::unique_lock lock(loop.mutex);
    // The flag is tested before sleeping, so a stop requested before the run makes it return at
    // once. It is then cleared so that the next run blocks again.
    loop.wake.wait(lock, [&] { return loop.stopRequested; });
    loop.stopRequested = false;
}

void CFRunLoopStop(CFRunLoopRef loop) {
    if (!loop)
        return;
    {
        // Setting the flag under the mutex keeps it from falling between the waiter's test and its
        // sleep, where the wake-up would be lost.
        std::lock_guard lock(loop->mutex);
        loop->stopRequested = true;
    }
    loop->wake.notify_all();
}

}  // extern "C"
