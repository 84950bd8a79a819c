/*
 * Implements the calls a plug-in makes into the framework, plus host-side calls that observe their
 * effect. A single registry hands out object IDs, remembers their classes and holds the host's
 * callbacks; publication and property changes are forwarded to those callbacks at once, on the
 * caller's thread. Stream clocks are separate objects, each with its own lock, where the plug-in
 * posts timing events and the host reads back the latest. Callbacks have to be set before a
 * notification is sent, because one that finds none is dropped and still reports success.
 */
#include "platform/coremediaio/CoreMediaIO.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/coremediaio/CFObject.h"
#include "platform/coremediaio/internal/CFTypes.h"
#include "platform/coremediaio/CMIOHost.h"

namespace {

// Keeps just the latest event, each post overwriting the one before. The mutex guards the flags
// and event fields; the name is written before the handle is given out.
struct StreamClockImpl : Platform::CF::CFObject {
    std::mutex mutex;
    std::string name;
    // Tells "no event yet" apart from a posted event whose times happen to be zero.
    bool hasEvent = false;
    bool invalidated = false;
    CMTime lastEventTime{};
    UInt64 lastHostTime = 0;
    bool lastResync = false;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::STREAM_CLOCK; }
};

struct Registry {
    std::mutex mutex;
    // Only ever counts up, so the ID of a dead object is not handed out again by later creations.
    CMIOObjectID nextId = 2;  // 1 is the system object
    std::map<CMIOObjectID, CMIOClassID> classes;
    CMIOHostCallbacks callbacks{};
    void* context = nullptr;
};

Registry& registry() {
    // Built on first use, with thread-safe initialization guaranteed by the language, so calls
    // made during static start-up also find it ready.
    static Registry r;
    return r;
}

// The host's callbacks are called outside the lock: they may call back in.
std::pair<CMIOHostCallbacks, void*> hostCallbacks() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Both are copied under one lock, so a callback table is never paired with the context of
    // another registration.
    return {r.callbacks, r.context};
}

StreamClockImpl* asClock(CFTypeRef clock) {
    // The null test has to come first, and the type check must precede the downcast, since any
    // CFTypeRef can be passed in.
    if (!clock || CFGetTypeID(clock) != Platform::CF::TypeIds::STREAM_CLOCK)
        return nullptr;
    return static_cast<StreamClockImpl*>(Platform::CF::toObject(clock));
}

}  // namespace

extern "C" {

OSStatus CMIOObjectCreate(CMIOHardwarePlugInRef, CMIOObjectID, CMIOClassID classID, CMIOObjectID* objectID) {
    if (!objectID)
        return kCMIOHardwareIllegalOperationError;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    *objectID = r.nextId++;
    r.classes[*objectID] = classID;
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectsPublishedAndDied(CMIOHardwarePlugInRef plugIn, CMIOObjectID owner, UInt32 published,
                                     const CMIOObjectID publishedIds[], UInt32 dead, const CMIOObjectID deadIds[]) {
    auto [callbacks, context] = hostCallbacks();
    if (callbacks.objectsPublishedAndDied)
        callbacks.objectsPublishedAndDied(context, plugIn, owner, published, publishedIds, dead, deadIds);
    return kCMIOHardwareNoError;
}

OSStatus CMIOObjectPropertiesChanged(CMIOHardwarePlugInRef plugIn, CMIOObjectID objectID, UInt32 count,
                                     const CMIOObjectPropertyAddress addresses[]) {
    auto [callbacks, context] = hostCallbacks();
    if (callbacks.propertiesChanged)
        callbacks.propertiesChanged(context, plugIn, objectID, count, addresses);
    return kCMIOHardwareNoError;
}

void CMIOHostSetCallbacks(const CMIOHostCallbacks* callbacks, void* context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Null unregisters the host and drops its context too. A notification that already copied the
    // old pair may still be running after this returns, so the old context must outlive it.
    r.callbacks = callbacks ? *callbacks : CMIOHostCallbacks{};
    r.context = callbacks ? context : nullptr;
}

CMIOClassID CMIOHostGetObjectClass(CMIOObjectID objectID) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(objectID);
    // 0 means the ID was not created here. That includes the system object, 1, which is not
    // entered in the map.
    return it == r.classes.end() ? 0 : it->second;
}

OSStatus CMIOStreamClockCreate(CFAllocatorRef, CFStringRef clockName, const void*, CMTime, UInt32, UInt32,
                               CFTypeRef* clock) {
    if (!clock)
        return kCMIOHardwareIllegalOperationError;
    auto* c = new StreamClockImpl;
    // The text is copied, so the caller's string need not outlive the clock; a null name leaves it
    // empty.
    if (clockName)
        c->name = clockName->text;
    *clock = c;
    return kCMIOHardwareNoError;
}

OSStatus CMIOStreamClockPostTimingEvent(CMTime eventTime, UInt64 hostTime, Boolean resynchronize, CFTypeRef clock) {
    auto* c = asClock(clock);
    if (!c)
        return kCMIOHardwareBadObjectError;
    std::lock_guard lock(c->mutex);
    // Checked under the same lock that sets the flag, so once invalidation has returned, no post
    // can alter the last event.
    if (c->invalidated)
        return kCMIOHardwareIllegalOperationError;
    c->hasEvent = true;
    c->lastEventTime = eventTime;
    c->lastHostTime = hostTime;
    c->lastResync = resynchronize;
    return kCMIOHardwareNoError;
}

OSStatus CMIOStreamClockInvalidate(CFTypeRef clock) {
    auto* c = asClock(clock);
    if (!c)
        return kCMIOHardwareBadObjectError;
    std::lock_guard lock(c->mutex);
    // The last event is kept and stays readable. Invalidating again succeeds and changes nothing.
    c->invalidated = true;
    return kCMIOHardwareNoError;
}

Boolean CMIOHostGetClockLastEvent(CFTypeRef clock, CMTime* eventTime, UInt64* hostTime, Boolean* resynchronized) {
    auto* c = asClock(clock);
    if (!c)
        return false;
    std::lock_guard lock(c->mutex);
    // On a false result none of the outputs is written. On success, null outputs are skipped, so a
    // caller can ask for just the values it needs.
    if (!c->hasEvent)
        return false;
    if (eventTime)
        *eventTime = c->lastEventTime;
    if (hostTime)
        *hostTime = c->lastHostTime;
    if (resynchronized)
        *resynchronized = c->lastResync;
    return true;
}

Boolean CMIOHostIsClockInvalidated(CFTypeRef clock) {
    auto* c = asClock(clock);
    // False also covers a null or non-clock argument, so it does not prove that the clock is live.
    if (!c)
        return false;
    std::lock_guard lock(c->mutex);
    return c->invalidated;
}

}  // extern "C"
