/*
 * Implements media times, format descriptions, sample buffers, a bounded queue and pixel buffers,
 * along with a lookup of the executable's path. The objects derive from CFObject, are handed out
 * with one reference and die through CFRelease. A pixel buffer owns or borrows its memory; a
 * sample buffer retains a pixel buffer and a format description and adds timing to them. Locking a
 * pixel buffer calls its registered mirrors before the caller touches the bytes, and unlocking
 * calls them afterwards. Getters accept a null handle and answer with zero, null or an invalid
 * time.
 */
#include "platform/coremediaio/CoreMedia.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/coremediaio/CFObject.h"
#include "platform/coremediaio/CoreMediaIO.h"
#include "platform/coremediaio/Dyld.h"
#include "platform/coremediaio/PixelBufferMirror.h"

namespace {

// For the bi-planar formats this is the size of a luma sample; the chroma plane is laid out
// separately. Zero marks an unsupported format, which both creation functions turn into
// kCVReturnInvalidPixelFormat.
size_t bytesPerPixel(OSType format) {
    switch (format) {
        case kCVPixelFormatType_24RGB: return 3;
        case kCVPixelFormatType_32ARGB:
        case kCVPixelFormatType_32BGRA: return 4;
        case kCVPixelFormatType_OneComponent8:
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: return 1;
        case kCVPixelFormatType_TwoComponent8:
        case kCVPixelFormatType_DepthFloat16:
        case kCVPixelFormatType_DisparityFloat16: return 2;
        default: return 0;
    }
}

bool isBiPlanar420(OSType format) {
    return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
           format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

// Bounds the layout arithmetic: at 4 bytes per pixel the largest buffer is 16384 * 4 * 16384 =
// 2^30 bytes, and both sides fit in an int32_t.
constexpr size_t MAX_PIXEL_BUFFER_SIDE = 16384;
constexpr size_t ROW_ALIGNMENT = 16;

}  // namespace

// Exactly one of bytes and borrowed is set once creation succeeds. Planes then holds at least one
// entry, the first repeating the buffer's own size and stride, so code may use planes.back()
// without a test.
struct CVPixelBufferImpl : Platform::CF::CFObject {
    // Width and height count the plane's own samples, a chroma pair being one; offset is in bytes
    // from base().
    struct Plane {
        size_t width = 0, height = 0, bytesPerRow = 0, offset = 0;
    };
    size_t width = 0, height = 0, bytesPerRow = 0;
    OSType format = 0;
    std::vector<Plane> planes;  // more than one for bi-planar formats
    std::mutex mirrorsLock;
    // Not owned: a mirror must be removed before it is destroyed. mirrorsLock guards the list and
    // is also held while the mirrors are called.
    std::vector<Platform::CF::IPixelBufferMirror*> mirrors;
    std::unique_ptr<uint8_t[]> bytes;  // own bytes, or
    void* borrowed = nullptr;          // the caller's, given back through the callback
    CVPixelBufferReleaseBytesCallback releaseBytes = nullptr;
    void* releaseRefCon = nullptr;
    ~CVPixelBufferImpl() override {
        // Only buffers made from caller memory with a callback have one. It runs on whichever
        // thread drops the last reference.
        if (releaseBytes)
            releaseBytes(releaseRefCon, borrowed);
    }
    uint8_t* base() const { return bytes ? bytes.get() : static_cast<uint8_t*>(borrowed); }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::PIXEL_BUFFER; }
};

struct CMFormatDescriptionImpl : Platform::CF::CFObject {
    FourCharCode subType = 0;
    CMVideoDimensions dimensions{};
    CFTypeID typeId() const override { return Platform::CF::TypeIds::FORMAT_DESCRIPTION; }
};

// Holds one reference each to image and format, so both outlive the sample whatever the creator
// does with its own references.
struct CMSampleBufferImpl : Platform::CF::CFObject {
    CVImageBufferRef image = nullptr;
    CMFormatDescriptionRef format = nullptr;
    CMSampleTimingInfo timing{};
    UInt64 sequenceNumber = 0;
    UInt32 discontinuityFlags = 0;
    ~CMSampleBufferImpl() override {
        CFRelease(image);
        CFRelease(format);
    }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::SAMPLE_BUFFER; }
};

// Elements are plain pointers that the queue neither retains nor releases, not even when it is
// destroyed with some left. Capacity is fixed at creation, so it is read without the mutex.
struct CMSimpleQueueImpl : Platform::CF::CFObject {
    std::mutex mutex;
    std::deque<const void*> elements;
    int32_t capacity = 0;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::SIMPLE_QUEUE; }
};

extern "C" {

const CMTime kCMTimeInvalid = {0, 0, 0, 0};

// Refusing timescales of zero and below means that a valid time made here can be divided by its
// timescale, as CMTimeAdd and CMTimeGetSeconds do.
CMTime CMTimeMake(int64_t value, int32_t timescale) {
    if (timescale <= 0)
        return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(Float64 seconds, int32_t preferredTimescale) {
    if (preferredTimescale <= 0 || !std::isfinite(seconds))
        return kCMTimeInvalid;
    // Rounds to the nearest tick: 0.0333 s at 600 ticks per second is 19.98 and becomes 20, where
    // truncation would give 19.
    double value = std::round(seconds * preferredTimescale);
    if (value > double(INT64_MAX) || value < double(INT64_MIN))
        return kCMTimeInvalid;
    return CMTimeMake(int64_t(value), preferredTimescale);
}

CMTime CMTimeAdd(CMTime lhs, CMTime rhs) {
    if (!CMTIME_IS_VALID(lhs) || !CMTIME_IS_VALID(rhs))
        return kCMTimeInvalid;
    // Exact in the finer of the two timescales when one divides the other
    // (the usual case: 1/30 s steps on a nanosecond clock).
    int32_t scale = std::max(lhs.timescale, rhs.timescale);
    auto convert = [scale](CMTime t) -> long double { return (long double)t.value * scale / t.timescale; };
    // The terms are added unrounded and the sum is rounded once. 1/30 + 1/600 becomes 20 + 1 =
    // 21/600 exactly; 1/2 + 1/3 becomes 1.5 + 1 = 2.5 ticks of a third and rounds to 3/3.
    long double sum = convert(lhs) + convert(rhs);
    return CMTimeMake(int64_t(std::llround(sum)), scale);
}

Float64 CMTimeGetSeconds(CMTime time) {
    // NaN compares false with everything, so callers have to test for it explicitly.
    if (!CMTIME_IS_VALID(time))
        return NAN;
    return double(time.value) / double(time.timescale);
}

OSStatus CMSimpleQueueCreate(CFAllocatorRef, int32_t capacity, CMSimpleQueueRef* queueOut) {
    if (!queueOut)
        return kCMSimpleQueueError_RequiredParameterMissing;
    if (capacity <= 0)
        return kCMSimpleQueueError_ParameterOutOfRange;
    auto* q = new (std::nothrow) CMSimpleQueueImpl;
    if (!q)
        return kCMSimpleQueueError_AllocationFailed;
    q->capacity = capacity;
    *queueOut = q;
    return 0;
}

// Null elements are refused because CMSimpleQueueDequeue returns null to say that the queue is
// empty. When the queue is full the element is not taken and stays the caller's to dispose of.
OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef queue, const void* element) {
    if (!queue || !element)
        return kCMSimpleQueueError_RequiredParameterMissing;
    std::lock_guard lock(queue->mutex);
    if (int32_t(queue->elements.size()) >= queue->capacity)
        return kCMSimpleQueueError_QueueIsFull;
    queue->elements.push_back(element);
    return 0;
}

const void* CMSimpleQueueDequeue(CMSimpleQueueRef queue) {
    if (!queue)
        return nullptr;
    std::lock_guard lock(queue->mutex);
    if (queue->elements.empty())
        return nullptr;
    const void* e = queue->elements.front();
    queue->elements.pop_front();
    return e;
}

// The count is a snapshot: another thread may change it as soon as the lock is gone.
int32_t CMSimpleQueueGetCount(CMSimpleQueueRef queue) {
    if (!queue)
        return 0;
    std::lock_guard lock(queue->mutex);
    return int32_t(queue->elements.size());
}

int32_t CMSimpleQueueGetCapacity(CMSimpleQueueRef queue) { return queue ? queue->capacity : 0; }

// The extensions dictionary is ignored. On failure the output is left unwritten; on success the
// caller owns the reference.
OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef, FourCharCode codecType, int32_t width, int32_t height,
                                        CFDictionaryRef, CMVideoFormatDescriptionRef* out) {
    if (!out || width <= 0 || height <= 0)
        return kCMFormatDescriptionError_InvalidParameter;
    auto* d = new CMFormatDescriptionImpl;
    d->subType = codecType;
    d->dimensions = {width, height};
    *out = d;
    return 0;
}

OSStatus CMVideoFormatDescriptionCreateForImageBuffer(CFAllocatorRef alloc, CVImageBufferRef imageBuffer,
                                                      CMVideoFormatDescriptionRef* out) {
    if (!imageBuffer)
        return kCMFormatDescriptionError_InvalidParameter;
    // The casts cannot truncate, as pixel buffers are created with sides of at most
    // MAX_PIXEL_BUFFER_SIDE. The pixel format serves as the subtype.
    return CMVideoFormatDescriptionCreate(alloc, imageBuffer->format, int32_t(imageBuffer->width),
                                          int32_t(imageBuffer->height), nullptr, out);
}

FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc) { return desc ? desc->subType : 0; }

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef desc) {
    return desc ? desc->dimensions : CMVideoDimensions{0, 0};
}

CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf) { return sbuf ? sbuf->image : nullptr; }
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf) {
    return sbuf ? sbuf->format : nullptr;
}
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf) {
    return sbuf ? sbuf->timing.presentationTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf) {
    return sbuf ? sbuf->timing.decodeTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf) { return sbuf ? sbuf->timing.duration : kCMTimeInvalid; }

// Nothing checks that the description matches the image; that is up to the caller. The timing is
// copied, so the caller's structure may go away after the call.
OSStatus CMIOSampleBufferCreateForImageBuffer(CFAllocatorRef, CVImageBufferRef imageBuffer,
                                              CMFormatDescriptionRef formatDescription,
                                              const CMSampleTimingInfo* sampleTiming, UInt64 sequenceNumber,
                                              UInt32 discontinuityFlags, CMSampleBufferRef* sBufOut) {
    if (!imageBuffer || !formatDescription || !sampleTiming || !sBufOut)
        return kCMIOHardwareIllegalOperationError;
    auto* s = new CMSampleBufferImpl;
    // CFRetain returns a const pointer while image buffer handles are mutable, hence the
    // const_cast.
    s->image = static_cast<CVImageBufferRef>(const_cast<void*>(CFRetain(imageBuffer)));
    s->format = static_cast<CMFormatDescriptionRef>(CFRetain(formatDescription));
    s->timing = *sampleTiming;
    s->sequenceNumber = sequenceNumber;
    s->discontinuityFlags = discontinuityFlags;
    *sBufOut = s;
    return 0;
}

UInt64 CMIOSampleBufferGetSequenceNumber(CMSampleBufferRef sbuf) { return sbuf ? sbuf->sequenceNumber : 0; }
UInt32 CMIOSampleBufferGetDiscontinuityFlags(CMSampleBufferRef sbuf) { return sbuf ? sbuf->discontinuityFlags : 0; }

CVReturn CVPixelBufferCreate(CFAllocatorRef, size_t width, size_t height, OSType format, CFDictionaryRef,
                             CVPixelBufferRef* out) {
    if (!out || width == 0 || height == 0 || width > MAX_PIXEL_BUFFER_SIDE || height > MAX_PIXEL_BUFFER_SIDE)
        return kCVReturnInvalidArgument;
    size_t bpp = bytesPerPixel(format);
    if (!bpp)
        return kCVReturnInvalidPixelFormat;
    auto* b = new (std::nothrow) CVPixelBufferImpl;
    if (!b)
        return kCVReturnAllocationFailed;
    b->width = width;
    b->height = height;
    b->format = format;
    // Rounds the row up to a multiple of 16: 641 pixels of 3 bytes are 1923 bytes, and (1923 + 15)
    // / 16 * 16 = 1936. Readers must step by this stride, not by width times pixel size.
    b->bytesPerRow = (width * bpp + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
    b->planes.push_back({width, height, b->bytesPerRow, 0});
    size_t size = b->bytesPerRow * height;
    if (isBiPlanar420(format)) {
        // The chroma plane: (width + 1) / 2 pairs of bytes per row, rows as long as the luma's.
        const size_t chromaHeight = (height + 1) / 2;
        // The chroma plane follows the luma rows directly. For 1279x719 the stride is 1280 and the
        // luma takes 920320 bytes, which is the chroma offset; 640 pairs by 360 rows add 460800,
        // for 1381120 in all. Rounding up keeps the last column and row of odd sizes covered.
        b->planes.push_back({(width + 1) / 2, chromaHeight, b->bytesPerRow, size});
        size += b->bytesPerRow * chromaHeight;
    }
    // The pixels are left uninitialised, so a producer must fill them before anyone reads.
    b->bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!b->bytes) {
        // No release callback is set on this path, so the destructor only frees the object.
        delete b;
        return kCVReturnAllocationFailed;
    }
    *out = b;
    return kCVReturnSuccess;
}

// Wraps the caller's memory without copying, so it must stay valid until the buffer dies. On any
// failure the callback is not called and the caller still has to free the memory.
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef, size_t width, size_t height, OSType format, void* baseAddress,
                                      size_t bytesPerRow, CVPixelBufferReleaseBytesCallback releaseCallback,
                                      void* releaseRefCon, CFDictionaryRef, CVPixelBufferRef* out) {
    if (!out || !baseAddress || width == 0 || height == 0 || width > MAX_PIXEL_BUFFER_SIDE ||
        height > MAX_PIXEL_BUFFER_SIDE)
        return kCVReturnInvalidArgument;
    size_t bpp = bytesPerPixel(format);
    if (!bpp)
        return kCVReturnInvalidPixelFormat;
    // One base address and one stride cannot describe two planes, so bi-planar formats are
    // refused. The stride may exceed the row's pixels and is kept as given, without alignment.
    if (bytesPerRow < width * bpp || isBiPlanar420(format))
        return kCVReturnInvalidArgument;
    auto* b = new (std::nothrow) CVPixelBufferImpl;
    if (!b)
        return kCVReturnAllocationFailed;
    b->width = width;
    b->height = height;
    b->format = format;
    b->bytesPerRow = bytesPerRow;
    b->planes.push_back({width, height, bytesPerRow, 0});
    b->borrowed = baseAddress;
    b->releaseBytes = releaseCallback;
    b->releaseRefCon = releaseRefCon;
    *out = b;
    return kCVReturnSuccess;
}

// Gives no exclusive access to the pixels: mirrorsLock is held only during the calls to the
// mirrors. Since that mutex is not recursive, a mirror must not lock, unlock, add or remove
// mirrors on the same buffer from inside its callback.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pb, CVOptionFlags flags) {
    if (!pb)
        return kCVReturnInvalidArgument;
    std::lock_guard<std::mutex> hold(pb->mirrorsLock);
    for (Platform::CF::IPixelBufferMirror* mirror : pb->mirrors)
        mirror->willLockBaseAddress(pb, flags);
    return kCVReturnSuccess;
}
// Calls are not counted or paired with a lock; each one notifies every mirror, in the order of
// registration.
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pb, CVOptionFlags flags) {
    if (!pb)
        return kCVReturnInvalidArgument;
    std::lock_guard<std::mutex> hold(pb->mirrorsLock);
    for (Platform::CF::IPixelBufferMirror* mirror : pb->mirrors)
        mirror->didUnlockBaseAddress(pb, flags);
    return kCVReturnSuccess;
}
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pb) {
    if (pb)
        pb->retain();
    return pb;
}
void CVPixelBufferRelease(CVPixelBufferRef pb) { CFRelease(pb); }

Boolean CVPixelBufferIsPlanar(CVPixelBufferRef pb) { return pb && pb->planes.size() > 1; }
// A single-plane buffer reports 0 planes although one entry is stored, so the OfPlane getters
// still answer for index 0.
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef pb) { return pb && pb->planes.size() > 1 ? pb->planes.size() : 0; }

namespace {
const CVPixelBufferImpl::Plane* planeOf(CVPixelBufferRef pb, size_t index) {
    return pb && index < pb->planes.size() ? &pb->planes[index] : nullptr;
}
}  // namespace

size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef pb, size_t i) {
    const auto* plane = planeOf(pb, i);
    return plane ? plane->width : 0;
}
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef pb, size_t i) {
    const auto* plane = planeOf(pb, i);
    return plane ? plane->height : 0;
}
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pb, size_t i) {
    const auto* plane = planeOf(pb, i);
    return plane ? plane->bytesPerRow : 0;
}
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pb, size_t i) {
    const auto* plane = planeOf(pb, i);
    // base() is a byte pointer, so the plane's offset is added in bytes.
    return plane && pb->base() ? pb->base() + plane->offset : nullptr;
}

void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pb) { return pb ? pb->base() : nullptr; }
size_t CVPixelBufferGetWidth(CVPixelBufferRef pb) { return pb ? pb->width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef pb) { return pb ? pb->height : 0; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pb) { return pb ? pb->bytesPerRow : 0; }
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pb) {
    if (!pb)
        return 0;
    // Planes are stored in rising offset order, so the end of the last one is the size of the
    // whole buffer, row padding included.
    const CVPixelBufferImpl::Plane& last = pb->planes.back();
    return last.offset + last.bytesPerRow * last.height;
}
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pb) { return pb ? pb->format : 0; }

int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
    if (!buf || !bufsize)
        return -1;
    std::vector<char> path(PATH_MAX + 1);
    // readlink adds no terminator, so it is added by hand after the copy.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n < 0)
        return -1;
    // When the buffer is too small the needed size is reported through bufsize, so the caller can
    // retry: a path of 12 characters asks for 13.
    if (uint32_t(n) + 1 > *bufsize) {
        *bufsize = uint32_t(n) + 1;
        return -1;
    }
    std::memcpy(buf, path.data(), size_t(n));
    buf[n] = '\0';
    return 0;
}

}  // extern "C"

namespace Platform::CF {
void addPixelBufferMirror(CVPixelBufferRef pb, IPixelBufferMirror* mirror) {
    if (!pb || !mirror)
        return;
    std::lock_guard<std::mutex> hold(pb->mirrorsLock);
    // Duplicates are not filtered: a mirror added twice is called twice per lock.
    pb->mirrors.push_back(mirror);
}
void removePixelBufferMirror(CVPixelBufferRef pb, IPixelBufferMirror* mirror) {
    if (!pb)
        return;
    std::lock_guard<std::mutex> hold(pb->mirrorsLock);
    // Removes every entry for this mirror. Taking the lock waits for a notification in progress,
    // so after the return this buffer no longer calls the mirror and it may be destroyed.
    std::erase(pb->mirrors, mirror);
}
}  // namespace Platform::CF
