// The CoreMedia subset: times, the simple queue, video format descriptions
// and sample buffers.
#pragma once
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/coremediaio/CoreVideo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gives C callers one vocabulary for media timing and frames. A CMTime holds an exact rational
// time; three of them form the timing of a sample, and a sample buffer ties that timing to an
// image buffer and a format description. The handles are pointers to structs left incomplete here,
// so callers reach the contents just through these functions. The simple queue passes bare
// pointers between threads and knows nothing about what they point to.
typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;
// Seconds are value divided by timescale: value 1001 with timescale 30000 is 1001/30000, about
// 0.0334 s. Keeping the two integers avoids the drift that adding up floating-point seconds would
// cause.
typedef struct {
    CMTimeValue value;
    CMTimeScale timescale;
    CMTimeFlags flags;
    CMTimeEpoch epoch;
} CMTime;

enum { kCMTimeFlags_Valid = 1 };
extern const CMTime kCMTimeInvalid;
// Tests just the valid bit, so other flags may be set as well. A zero-filled CMTime has flags 0
// and therefore counts as invalid, not as time zero.
#define CMTIME_IS_VALID(time) ((Boolean)(((time).flags & kCMTimeFlags_Valid) != 0))

CMTime CMTimeMake(int64_t value, int32_t timescale);
CMTime CMTimeMakeWithSeconds(Float64 seconds, int32_t preferredTimescale);
CMTime CMTimeAdd(CMTime lhs, CMTime rhs);
Float64 CMTimeGetSeconds(CMTime time);

typedef struct {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
} CMSampleTimingInfo;

enum {
    kCMSimpleQueueError_AllocationFailed = -12770,
    kCMSimpleQueueError_RequiredParameterMissing = -12771,
    kCMSimpleQueueError_ParameterOutOfRange = -12772,
    kCMSimpleQueueError_QueueIsFull = -12773,
};

// A bounded FIFO of pointers, safe for one producer and one consumer thread.
typedef struct CMSimpleQueueImpl* CMSimpleQueueRef;
OSStatus CMSimpleQueueCreate(CFAllocatorRef allocator, int32_t capacity, CMSimpleQueueRef* queueOut);
// The call takes no size, so the queue carries the pointer itself and never the data behind it;
// the element must stay alive until the consumer has finished with it.
OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef queue, const void* element);
const void* CMSimpleQueueDequeue(CMSimpleQueueRef queue);
int32_t CMSimpleQueueGetCount(CMSimpleQueueRef queue);
int32_t CMSimpleQueueGetCapacity(CMSimpleQueueRef queue);

typedef const struct CMFormatDescriptionImpl* CMFormatDescriptionRef;
// A plain alias, so a video description can go to the general CMFormatDescription calls without a
// cast.
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;
typedef struct {
    int32_t width;
    int32_t height;
} CMVideoDimensions;

enum { kCMFormatDescriptionError_InvalidParameter = -12710 };

OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef allocator, FourCharCode codecType, int32_t width, int32_t height,
                                        CFDictionaryRef extensions, CMVideoFormatDescriptionRef* formatDescriptionOut);
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                                      CMVideoFormatDescriptionRef* formatDescriptionOut);
FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc);
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef videoDesc);

typedef struct CMSampleBufferImpl* CMSampleBufferRef;
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf);

#ifdef __cplusplus
}
#endif
