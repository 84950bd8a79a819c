// The host side of the plug-in interface: what the camera framework (here
// our camera host program) learns of the calls a plug-in makes back into it.
#pragma once
#include "platform/coremediaio/CoreMediaIO.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*objectsPublishedAndDied)(void* context, CMIOHardwarePlugInRef plugIn, CMIOObjectID owner, UInt32 published,
                                    const CMIOObjectID publishedIds[], UInt32 dead, const CMIOObjectID deadIds[]);
    void (*propertiesChanged)(void* context, CMIOHardwarePlugInRef plugIn, CMIOObjectID objectID, UInt32 count,
                              const CMIOObjectPropertyAddress addresses[]);
} CMIOHostCallbacks;

// Installs (or, with NULL, removes) the host's observer of plug-in calls.
void CMIOHostSetCallbacks(const CMIOHostCallbacks* callbacks, void* context);

// The class an object was created with; 0 for an unknown id.
CMIOClassID CMIOHostGetObjectClass(CMIOObjectID objectID);

// The last timing event posted on a stream clock; false when none was posted.
Boolean CMIOHostGetClockLastEvent(CFTypeRef clock, CMTime* eventTime, UInt64* hostTime, Boolean* resynchronized);
Boolean CMIOHostIsClockInvalidated(CFTypeRef clock);

#ifdef __cplusplus
}
#endif
